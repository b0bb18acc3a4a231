import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ClockFormatStore } from "../clock/clockFormatStore";
import { ConnectionHeartbeatStore } from "../live/heartbeat/connectionHeartbeatStore";
import { HostStore } from "../live/host/hostStore";
import { AlertsStore } from "../service/alertsStore";
import { fakeHostGateway } from "../../testing/fakeHostGateway";
import { i18n } from "../../testing/componentTestSetup";
import type { AlarmPort } from "./alarmRunner";
import { DeadlineWarning } from "./DeadlineDialog";
import { SessionAutoTurnOff } from "./SessionAutoTurnOff";
import { createSessionDeadline } from "./sessionDeadline";
import { SessionDeadlineStore } from "./sessionDeadlineStore";
import { ScheduleStore } from "./scheduleStore";
import { useScheduleAlarmGroups, type ScheduleAlarmGroupsOptions } from "./useScheduleAlarmGroups";

// Rendering the panels is heavy on a busy machine; a test that fails never leaves its fake clock behind.
afterEach(() => vi.useRealTimers());

const scope = { environment: "prod", region: "eu", userId: "host-1" };
const clock = new ClockFormatStore();

describe("SessionAutoTurnOff", { timeout: 30_000 }, () => {
  it("is absent without a scope or a deadline; with a scope it sets, extends and cancels", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.UTC(2025, 5, 1, 8));
    const deadlines = new SessionDeadlineStore({ storage: null });
    const view = render(
      <SessionAutoTurnOff sessionId="a" sessionName="Evening" scope={null} deadlines={deadlines} clock={clock} />,
    );
    expect(view.container.textContent).toBe("");
    view.rerender(
      <SessionAutoTurnOff sessionId="a" sessionName="Evening" scope={scope} deadlines={deadlines} clock={clock} />,
    );
    fireEvent.click(screen.getByRole("button", { name: "In 30 min" }));
    expect(deadlines.get("a")).toEqual(
      createSessionDeadline({ sessionId: "a", sessionName: "Evening" }, scope, Date.now() + 30 * 60_000),
    );
    fireEvent.click(screen.getByRole("button", { name: "+15 min" }));
    expect(deadlines.get("a")!.endsAt).toBe(Date.now() + 45 * 60_000);
    fireEvent.click(screen.getByRole("button", { name: "Don't turn off automatically" }));
    expect(deadlines.deadlines).toEqual([]);
  });
});

describe("DeadlineWarning", { timeout: 30_000 }, () => {
  it("shows the open warning, and an extension alerts the new end", () => {
    const deadlines = new SessionDeadlineStore({ storage: null });
    const alerts = new AlertsStore();
    deadlines.track(createSessionDeadline({ sessionId: "a", sessionName: "Evening" }, scope, Date.now() + 10 * 60_000));
    render(<DeadlineWarning deadlines={deadlines} alerts={alerts} clock={clock} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => deadlines.openWarning("a"));
    fireEvent.click(screen.getByRole("button", { name: "+60 min" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(alerts.items[0].message).toMatch(/^Evening now closes at .+\.$/);
  });
});

describe("useScheduleAlarmGroups", { timeout: 30_000 }, () => {
  it("runs the groups only with a user name and starts them anew when the language changes", async () => {
    const sent: string[] = [];
    const makePort = async (group: string): Promise<AlarmPort> => ({
      setAlarms: async (list) => void sent.push(`${group}:${list.length}`),
      onAlarm: async () => () => undefined,
    });
    const host = new HostStore({ api: fakeHostGateway().gateway, live: { applySessionStart: () => undefined } });
    const options = (userId: string): ScheduleAlarmGroupsOptions => ({
      scope: userId ? { ...scope, userId } : null,
      host,
      hasLocalSession: () => false,
      lifecycles: () => [],
      openSession: () => undefined,
      makePort,
      closesInFlight: new Set(),
      schedules: new ScheduleStore({ storage: null }),
      deadlines: new SessionDeadlineStore({ storage: null }),
      alerts: new AlertsStore(),
      heartbeat: new ConnectionHeartbeatStore(),
      clock,
    });
    const hook = renderHook((props: { userId: string }) => useScheduleAlarmGroups(options(props.userId)), {
      initialProps: { userId: "" },
    });
    await act(async () => undefined);
    expect(sent).toEqual([]);
    hook.rerender({ userId: "host-1" });
    await act(async () => undefined);
    expect(sent).toEqual(["session-deadline:0"]);
    await act(async () => void (await i18n.changeLanguage("ar")));
    await act(async () => undefined);
    expect(sent).toEqual(["session-deadline:0", "session-deadline:0", "session-deadline:0"]);
    await act(async () => void (await i18n.changeLanguage("en")));
    hook.unmount();
  });
});
