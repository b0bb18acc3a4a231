import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import "../../../testing/componentTestSetup";
import { QuitProtectionChain } from "../../live/audio/quitProtectionChain";
import { quitAfterEndingSessions, releaseEachOwner, type Invoke } from "./quitCommands";
import { QuitPrompt } from "./QuitPrompt";
import type { QuitFlowOptions } from "./useQuitFlow";

function setup(over: Partial<QuitFlowOptions> = {}) {
  let requestQuit: () => void = () => undefined;
  const events = vi.fn(async (handler: () => void) => {
    requestQuit = handler;
    return () => undefined;
  });
  const invoke = vi.fn<Invoke>(async () => null);
  const hideWindow = vi.fn(async () => undefined);
  const protection = new QuitProtectionChain();
  const props: QuitFlowOptions = { protection, events, invoke, hideWindow, liveSessionCount: () => 0, ...over };
  const view = render(<QuitPrompt {...props} />);
  return { ...view, props, protection, invoke, hideWindow, quitRequested: () => act(async () => requestQuit()) };
}

/** The dialog's action buttons in order (the dialog's own close button aside). */
const buttonNames = (dialog: HTMLElement) =>
  [...dialog.querySelectorAll("button")]
    .map((button) => button.textContent)
    .filter((name) => name !== "" && name !== "Close");

const exits = (invoke: ReturnType<typeof vi.fn>) =>
  invoke.mock.calls.filter(([command]) => command === "exit_app").length;

describe("quit flow", () => {
  it("with no owner sends exit_app once; a refusal of it opens the dialog and sends nothing more", async () => {
    const flow = setup();
    await act(async () => undefined);
    await flow.quitRequested();
    expect(exits(flow.invoke)).toBe(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    await flow.quitRequested();
    const dialog = screen.getByRole("dialog");
    expect(exits(flow.invoke)).toBe(1);
    // Nothing is live: no count and no session choices, but what holds the quit is told and the way out offered.
    expect(screen.getByRole("heading", { name: "Quit?" })).toBeTruthy();
    expect(dialog.textContent).not.toMatch(/live sessions\?|session\(s\) are live/);
    expect(dialog.textContent).toMatch(/No session is live, but something in the app still asks to stay open/);
    expect(buttonNames(dialog)).toEqual(["Minimize to tray", "Quit anyway", "Cancel"]);

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Quit anyway" })));
    expect(flow.invoke.mock.calls.slice(1)).toEqual([
      ["set_quit_protection", { protected: false }],
      ["exit_app", undefined],
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("two owners give a count of 2 and every choice", async () => {
    const flow = setup({ liveSessionCount: () => 2 });
    await act(async () => undefined);
    await flow.quitRequested();
    expect(screen.getByText(/^2 session\(s\) are live\./)).toBeTruthy();
    expect(buttonNames(screen.getByRole("dialog"))).toEqual([
      "Minimize to tray",
      "Exit hosting & quit",
      "End sessions & quit",
      "Cancel",
    ]);
    expect(exits(flow.invoke)).toBe(0);
  });

  it("stops at an owner that still owns after its end: no exit, the dialog stays", async () => {
    const owners = [
      { hasHostOwnership: true, endSession: vi.fn(async () => undefined) },
      { hasHostOwnership: true, endSession: vi.fn(async () => undefined) },
    ];
    const step = releaseEachOwner(
      () => owners,
      (owner) => owner.endSession(),
    );
    const flow = setup({ liveSessionCount: () => 2, endAllAndQuit: (invoke) => quitAfterEndingSessions(step, invoke) });
    await act(async () => undefined);
    await flow.quitRequested();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "End sessions & quit" })));
    expect(owners[0].endSession).toHaveBeenCalled();
    expect(owners[1].endSession).not.toHaveBeenCalled();
    expect(exits(flow.invoke)).toBe(0);
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it.each(["End sessions & quit", "Exit hosting & quit"])(
    "after %s could not release a session, quitting anyway says what stays open, lets protection go and exits",
    async (choice) => {
      const owner = { hasHostOwnership: true, release: vi.fn(async () => undefined) };
      const step = releaseEachOwner(
        () => [owner],
        (held) => held.release(),
      );
      const flow = setup({
        liveSessionCount: () => 1,
        endAllAndQuit: (invoke) => quitAfterEndingSessions(step, invoke),
        exitHostingAndQuit: (invoke) => quitAfterEndingSessions(step, invoke),
      });
      // The session's pipeline holds protection, as a hosted session's does.
      await flow.protection.setOwning({ invoke: flow.invoke }, true);
      await act(async () => undefined);
      await flow.quitRequested();
      expect(screen.queryByRole("button", { name: "Quit anyway" })).toBeNull();
      await act(async () => fireEvent.click(screen.getByRole("button", { name: choice })));
      expect(screen.getByRole("alert").textContent).toBe(
        "This computer could not release its sessions. If you quit anyway, they stay open at the service until they time out.",
      );
      expect(buttonNames(screen.getByRole("dialog"))).toEqual([
        "Minimize to tray",
        "Exit hosting & quit",
        "End sessions & quit",
        "Quit anyway",
        "Cancel",
      ]);
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Quit anyway" })));
      expect(flow.invoke.mock.calls.map(([command, args]) => [command, args])).toEqual([
        ["set_quit_protection", { protected: true }],
        ["set_quit_protection", { protected: false }],
        ["exit_app", undefined],
      ]);
      expect(screen.queryByRole("dialog")).toBeNull();
      // Asked again, the dialog starts without the offer.
      await flow.quitRequested();
      expect(screen.queryByRole("button", { name: "Quit anyway" })).toBeNull();
    },
  );

  it("while End sessions & quit waits for the service it says so, and then offers to quit anyway", async () => {
    let answer: () => void = () => undefined;
    const owner = { hasHostOwnership: true };
    const step = releaseEachOwner(
      () => [owner],
      () => new Promise<void>((resolve) => (answer = resolve)),
    );
    const flow = setup({ liveSessionCount: () => 1, endAllAndQuit: (invoke) => quitAfterEndingSessions(step, invoke) });
    await act(async () => undefined);
    await flow.quitRequested();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "End sessions & quit" })));
    expect(screen.getByRole("status").textContent?.trim()).toBe(
      "Releasing this computer's sessions: waiting for the service to answer…",
    );
    const disabled = (name: string) => (screen.getByRole("button", { name }) as HTMLButtonElement).disabled;
    expect([disabled("End sessions & quit"), disabled("Exit hosting & quit"), disabled("Minimize to tray")]).toEqual([
      true,
      true,
      false,
    ]);
    // The release ended unconfirmed (within its time limit): the session is still this computer's.
    await act(async () => answer());
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("alert")).toBeTruthy();
    expect(disabled("End sessions & quit")).toBe(false);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Quit anyway" })));
    expect(exits(flow.invoke)).toBe(1);
  });

  it("ends each owner in turn, then exits once and closes", async () => {
    const order: string[] = [];
    const owners = ["a", "b"].map((id) => {
      const owner = {
        hasHostOwnership: true,
        exitSession: vi.fn(async () => {
          order.push(id);
          owner.hasHostOwnership = false;
        }),
      };
      return owner;
    });
    const step = releaseEachOwner(
      () => owners,
      (owner) => owner.exitSession(),
    );
    const flow = setup({
      liveSessionCount: () => 2,
      exitHostingAndQuit: (invoke) => quitAfterEndingSessions(step, invoke),
    });
    await act(async () => undefined);
    await flow.quitRequested();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Exit hosting & quit" })));
    expect(order).toEqual(["a", "b"]);
    expect(exits(flow.invoke)).toBe(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("Enter while End sessions & quit has the focus minimises; Escape cancels", async () => {
    const flow = setup({ liveSessionCount: () => 1 });
    await act(async () => undefined);
    await flow.quitRequested();
    expect(document.activeElement?.textContent).toBe("Minimize to tray");
    const end = screen.getByRole("button", { name: "End sessions & quit" });
    end.focus();
    await act(async () => fireEvent.keyDown(end, { key: "Enter" }));
    expect(flow.hideWindow).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(exits(flow.invoke)).toBe(0);
    await flow.quitRequested();
    await act(async () => fireEvent.keyDown(document.activeElement!, { key: "Escape" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(flow.hideWindow).toHaveBeenCalledTimes(1);
  });

  it("a listener that attaches after the flow went away is undone at once", async () => {
    let attach: (stop: () => void) => void = () => undefined;
    const stop = vi.fn();
    const flow = setup({ events: () => new Promise((resolve) => (attach = resolve)) });
    flow.unmount();
    await act(async () => attach(stop));
    expect(stop).toHaveBeenCalled();
  });
});
