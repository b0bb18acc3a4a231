import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import "../../testing/componentTestSetup";
import { AutoTurnOffPanel, ExtendPicker, TurnOffPicker } from "./DeadlineControls";
import { DeadlineDialog, deadlineDialogActions } from "./DeadlineDialog";
import { ClockFormatStore } from "../clock/clockFormatStore";
import { createSessionDeadline } from "./sessionDeadline";
import { SessionDeadlineStore } from "./sessionDeadlineStore";

// Rendering the panels is heavy on a busy machine; a test that fails never leaves its fake clock behind.
afterEach(() => vi.useRealTimers());

process.env.TZ = "Europe/Berlin";

const scope = { environment: "prod", region: "eu", userId: "host-1" };
const berlin = (date: string, hhmm: string) => Date.parse(`${date}T${hhmm}:00+02:00`);
/** The web view's own clock format, as a window starts with before the system's is read. */
const clock = new ClockFormatStore();

describe("the minute pickers", { timeout: 30_000 }, () => {
  it.each(["0", "241", "2.5", "", "  "])("keep the button disabled for %j", (text) => {
    render(<ExtendPicker onExtend={vi.fn()} />);
    fireEvent.change(screen.getByRole("spinbutton", { name: "Other (minutes)" }), { target: { value: text } });
    expect((screen.getByRole("button", { name: "Add time" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("accept 240 and empty the field; presets extend at once", () => {
    const onExtend = vi.fn();
    render(<ExtendPicker onExtend={onExtend} />);
    const field = screen.getByRole("spinbutton", { name: "Other (minutes)" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "240" } });
    fireEvent.click(screen.getByRole("button", { name: "Add time" }));
    fireEvent.click(screen.getByRole("button", { name: "+30 min" }));
    expect(onExtend.mock.calls).toEqual([[240], [30]]);
    expect(field.value).toBe("");
  });

  it("turn off at 08:00 chosen at 09:30 means tomorrow; in 15 minutes means from now", () => {
    const onSet = vi.fn();
    const now = berlin("2025-06-01", "09:30");
    render(<TurnOffPicker onSet={onSet} now={() => now} timeZone={() => "Europe/Berlin"} />);
    expect((screen.getByRole("button", { name: "Turn off at" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("At a time"), { target: { value: "08:00" } });
    fireEvent.click(screen.getByRole("button", { name: "Turn off at" }));
    fireEvent.click(screen.getByRole("button", { name: "In 15 min" }));
    expect(onSet.mock.calls).toEqual([[berlin("2025-06-02", "08:00")], [now + 15 * 60_000]]);
  });
});

describe("AutoTurnOffPanel", { timeout: 30_000 }, () => {
  it("offers to set a deadline without one, and shows, extends and cancels one that is set", () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
    vi.setSystemTime(berlin("2025-06-01", "10:00"));
    const handlers = { onSet: vi.fn(), onExtend: vi.fn(), onCancel: vi.fn() };
    const view = render(<AutoTurnOffPanel deadline={null} clock={clock} {...handlers} />);
    expect(screen.getByText("Close this session automatically, with a warning 15 minutes before.")).toBeTruthy();
    const deadline = {
      ...createSessionDeadline({ sessionId: "a", sessionName: "Evening" }, scope, berlin("2025-06-01", "10:20") + 1000),
      scheduleId: "s1",
      startsAt: berlin("2025-06-01", "09:00"),
    };
    view.rerender(<AutoTurnOffPanel deadline={deadline} clock={clock} {...handlers} />);
    expect(screen.getByText("Scheduled session")).toBeTruthy();
    expect(screen.getByText(/21 min left/)).toBeTruthy();
    act(() => void vi.advanceTimersByTime(2000));
    expect(screen.getByText(/20 min left/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "+15 min" }));
    fireEvent.click(screen.getByRole("button", { name: "Don't turn off automatically" }));
    expect(handlers.onExtend).toHaveBeenCalledWith(15);
    expect(handlers.onCancel).toHaveBeenCalled();
  });
});

describe("DeadlineDialog", { timeout: 30_000 }, () => {
  it("extends with an alert of the new end in the clock format, and dismisses", () => {
    const store = new SessionDeadlineStore({ storage: null, now: () => berlin("2025-06-01", "10:00") });
    store.track(
      createSessionDeadline({ sessionId: "a", sessionName: "Evening" }, scope, berlin("2025-06-01", "10:10")),
    );
    store.openWarning("a");
    const announce = vi.fn();
    const t = (key: string, values?: Record<string, unknown>) => `${key} ${JSON.stringify(values)}`;
    const actions = deadlineDialogActions(store, store.warning!, announce, t, clock);
    render(<DeadlineDialog deadline={store.warning!} clock={clock} {...actions} />);
    expect(screen.getByRole("dialog", { name: "Session ending soon" })).toBeTruthy();
    expect(screen.getByText(/^Evening will close automatically at/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "+15 min" }));
    expect(store.get("a")!.endsAt).toBe(berlin("2025-06-01", "10:25"));
    expect(store.warning).toBeNull();
    expect(announce).toHaveBeenCalledWith(expect.stringMatching(/^deadline\.extended .*"name":"Evening".*10:25/));
    actions.onExtend(0);
    expect(announce).toHaveBeenCalledTimes(1);
    store.openWarning("a");
    fireEvent.click(screen.getByRole("button", { name: /^Close at/ }));
    expect(store.get("a")!.warningDismissedFor).toBe(berlin("2025-06-01", "10:25"));
  });
});
