import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ClockFormatStore } from "../../clock/clockFormatStore";
import { HostStore } from "../../live/host/hostStore";
import type { SessionDraft } from "../../live/host/sessionDraft";
import type { HostedSessionsPage } from "../../service/graphqlTypes";
import { fakeHostGateway, session, venue } from "../../../testing/fakeHostGateway";
import "../../../testing/componentTestSetup";
import { HostedSessionList } from "./HostedSessionList";
import { NewSessionDialog } from "./NewSessionDialog";
import { SessionPresetStore } from "../sessionForm/sessionPresetStore";

function setup(props: Partial<Parameters<typeof HostedSessionList>[0]> = {}) {
  const fake = fakeHostGateway();
  const host = new HostStore({ api: fake.gateway, live: { applySessionStart: () => undefined } });
  render(<HostedSessionList host={host} {...props} />);
  const answer = async (index: number, sessions: ReturnType<typeof session>[], hasMore = false) => {
    await act(async () => fake.sessionReplies[index].resolve({ sessions, hasMore } as HostedSessionsPage));
  };
  return { ...fake, host, answer };
}

const rowNames = () =>
  screen.queryAllByRole("listitem").map((row) => row.querySelector(".ui-list-title span")?.textContent);

describe("HostedSessionList", { timeout: 30_000 }, () => {
  it("asks for active sessions of this week first, no status for All, and 40 rows on the first Load more", async () => {
    const { sessionReplies, answer } = setup();
    expect(sessionReplies.map((reply) => reply.args)).toEqual([["ACTIVE", "THIS_WEEK", 20]]);
    fireEvent.click(screen.getByRole("button", { name: "All" }));
    expect(sessionReplies[1].args).toEqual([null, "THIS_WEEK", 20]);
    expect(screen.getByRole("button", { name: "All" }).getAttribute("aria-pressed")).toBe("true");
    const first = Array.from({ length: 20 }, (_, index) => session(`s${index + 1}`, "CREATED"));
    await answer(1, first, true);
    fireEvent.click(screen.getByRole("button", { name: "Load more" }));
    expect(sessionReplies[2].args).toEqual([null, "THIS_WEEK", 40]);
    await answer(2, [...first.slice(0, 5).reverse(), session("s21", "CREATED"), ...first.slice(5)], false);
    const names = rowNames();
    expect(names).toHaveLength(21);
    expect(names.slice(0, 3)).toEqual(["Session s1", "Session s2", "Session s3"]);
    expect(names.at(-1)).toBe("Session s21");
    expect(screen.queryByRole("button", { name: "Load more" })).toBeNull();
  });

  it("never lets a late reply to an earlier filter replace the rows of the filter now chosen", async () => {
    const { answer } = setup();
    fireEvent.click(screen.getByRole("button", { name: "Terminated" }));
    await answer(1, [session("ended", "TERMINATED")]);
    await answer(0, [session("late", "ACTIVE")]);
    expect(rowNames()).toEqual(["Session ended"]);
  });

  it("shows the host store's failure text instead of the empty state", async () => {
    const { sessionReplies } = setup();
    await act(async () => sessionReplies[0].reject(new Error("Network error")));
    expect(screen.getByRole("alert").textContent).toBe("Network error");
    expect(screen.queryByText("No sessions yet")).toBeNull();
  });

  it("shows the empty state for an empty reply", async () => {
    const { answer } = setup();
    await answer(0, []);
    expect(screen.getByText("No sessions yet")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["TERMINATED", { onTakeOver: true, onJoin: true }, true, []],
    ["ACTIVE", { onTakeOver: true, onJoin: true }, true, ["Take over Session s1", "Join as Host Viewer Session s1"]],
    ["ACTIVE", { onTakeOver: false, onJoin: true }, true, ["Open Session s1"]],
    ["ACTIVE", { onTakeOver: true, onJoin: false }, true, ["Take over Session s1"]],
    ["CREATED", { onTakeOver: true, onJoin: true }, true, ["Open Session s1"]],
    ["PAUSED", { onTakeOver: true, onJoin: true }, true, ["Open Session s1"]],
  ])("a %s row with %j offers %j", async (status, handlers, available, actions) => {
    const { answer } = setup({
      onOpen: vi.fn(),
      onTakeOver: handlers.onTakeOver ? vi.fn() : undefined,
      onJoinAsHostViewer: handlers.onJoin ? vi.fn() : undefined,
      hostViewerAvailable: available,
    });
    await answer(0, [session("s1", status)]);
    const row = screen.getByRole("listitem");
    expect(
      within(row)
        .queryAllByRole("button")
        .map((button) => button.getAttribute("aria-label")),
    ).toEqual(actions);
    if (status === "PAUSED") expect(within(row).getByText("PAUSED")).toBeTruthy();
  });

  it("disables joining as host viewer without the capability and says why", async () => {
    const onJoin = vi.fn();
    const { answer } = setup({ onTakeOver: vi.fn(), onJoinAsHostViewer: onJoin, hostViewerAvailable: false });
    await answer(0, [session("s1")]);
    const join = screen.getByRole("button", { name: "Join as Host Viewer Session s1" });
    expect(join).toHaveProperty("disabled", true);
    expect(document.getElementById(join.getAttribute("aria-describedby") ?? "")?.textContent).toBe(
      "Not available in this environment",
    );
  });
});

describe("NewSessionDialog", { timeout: 30_000 }, () => {
  const presets = new SessionPresetStore<SessionDraft>(null);
  const clock = new ClockFormatStore();
  function dialog(venues: ReturnType<typeof venue>[]) {
    const fake = fakeHostGateway();
    fake.gateway.getMyHostVenues.mockResolvedValue(venues);
    const host = new HostStore({ api: fake.gateway, live: { applySessionStart: () => undefined } });
    return { host, fake };
  }

  it("goes straight to the form for a host with one venue", async () => {
    const { host } = dialog([venue("v1")]);
    await act(() => host.fetchMyVenues());
    render(
      <NewSessionDialog
        host={host}
        presets={presets}
        clock={clock}
        open
        onClose={() => undefined}
        onCreated={() => undefined}
      />,
    );
    expect(screen.getByRole("dialog", { name: "Create session" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Back to venues" })).toBeNull();
  });

  it("starts at the venues for two and reopens on the venue chosen last", async () => {
    const { host } = dialog([venue("v2"), venue("v1")]);
    await act(() => host.fetchMyVenues());
    const view = render(
      <NewSessionDialog
        host={host}
        presets={presets}
        clock={clock}
        open
        onClose={() => undefined}
        onCreated={() => undefined}
      />,
    );
    expect(screen.getByRole("dialog", { name: "Your venues" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Venue v2" }));
    expect(screen.getByRole("dialog", { name: "Create session" }).textContent).toContain("Venue v2");
    view.rerender(
      <NewSessionDialog
        host={host}
        presets={presets}
        clock={clock}
        open={false}
        onClose={() => undefined}
        onCreated={() => undefined}
      />,
    );
    view.rerender(
      <NewSessionDialog
        host={host}
        presets={presets}
        clock={clock}
        open
        onClose={() => undefined}
        onCreated={() => undefined}
      />,
    );
    expect(screen.getByRole("dialog", { name: "Create session" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Back to venues" }));
    await waitFor(() => expect(screen.getByRole("dialog", { name: "Your venues" })).toBeTruthy());
  });
});
