import { observable, runInAction } from "mobx";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { logger } from "../kernel/logger";
import {
  createAlarmPort,
  LONGEST_TIMER_DELAY_MS,
  nativeAlarmPort,
  runAlarmGroup,
  startAlarmRunner,
  timerAlarmPort,
  type AlarmPort,
  type CommandBridge,
} from "./alarmRunner";
import type { ScheduleAlarm } from "./scheduleAlarm";

const NOW = Date.UTC(2025, 5, 1, 8, 0);
const DAY = 86_400_000;
const alarm = (id: string, fireAtMs: number): ScheduleAlarm => ({ id, fireAtMs, title: "t", body: "b" });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function recordingPort() {
  const sent: ScheduleAlarm[][] = [];
  let fire: (() => void) | undefined;
  const stopListening = vi.fn();
  const port: AlarmPort = {
    setAlarms: async (list) => void sent.push(list),
    onAlarm: async (callback) => {
      fire = callback;
      return stopListening;
    },
  };
  return { port, sent, fire: () => fire?.(), stopListening };
}

describe("startAlarmRunner", () => {
  it("checks before the first list, follows the stores, rechecks on an alarm, and sends [] when stopped", async () => {
    const state = observable({ pending: [alarm("a", NOW + 1000)] });
    const order: string[] = [];
    const { port, sent, fire, stopListening } = recordingPort();
    const stop = startAlarmRunner({
      port,
      check: () => order.push(`check after ${sent.length} lists`),
      alarms: () => state.pending.slice(),
    });
    expect(order).toEqual(["check after 0 lists"]);
    expect(sent).toEqual([[alarm("a", NOW + 1000)]]);

    runInAction(() => state.pending.push(alarm("b", NOW + 2000)));
    expect(sent).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(0);
    fire();
    expect(order).toEqual(["check after 0 lists", "check after 2 lists"]);
    expect(sent).toHaveLength(3);

    stop();
    expect(sent.at(-1)).toEqual([]);
    expect(stopListening).toHaveBeenCalled();
    fire();
    runInAction(() => state.pending.push(alarm("c", NOW)));
    expect(sent).toHaveLength(4);
  });

  it("logs a failed hand-over and a failed listening, and keeps sending lists", async () => {
    const warn = vi.spyOn(logger, "warn").mockImplementation(() => undefined);
    const state = observable({ count: 1 });
    const setAlarms = vi.fn(async () => {
      throw "Command set_schedule_alarms not allowed";
    });
    startAlarmRunner({
      port: { setAlarms, onAlarm: async () => Promise.reject(new Error("no events")) },
      check: () => undefined,
      alarms: () => Array.from({ length: state.count }, (_, i) => alarm(String(i), NOW)),
    });
    await vi.advanceTimersByTimeAsync(0);
    runInAction(() => (state.count = 2));
    await vi.advanceTimersByTimeAsync(0);
    expect(setAlarms).toHaveBeenCalledTimes(2);
    expect(warn).toHaveBeenCalledWith("alarmRunner: syncing native alarms failed", {
      error: "Command set_schedule_alarms not allowed",
    });
    expect(warn).toHaveBeenCalledWith("alarmRunner: listening for native alarms failed", { error: "no events" });
  });

  it("ends a listening that starts only after the stop", async () => {
    let settle: (stop: () => void) => void = () => undefined;
    const stopListening = vi.fn();
    const stop = startAlarmRunner({
      port: { setAlarms: async () => undefined, onAlarm: () => new Promise((resolve) => (settle = resolve)) },
      check: () => undefined,
      alarms: () => [],
    });
    stop();
    settle(stopListening);
    await vi.advanceTimersByTimeAsync(0);
    expect(stopListening).toHaveBeenCalled();
  });
});

describe("timerAlarmPort", () => {
  it("clamps a 30-day delay, runs the check when it expires, and arms the remainder", async () => {
    const due = NOW + 30 * DAY;
    const checks: number[] = [];
    const setTimer = vi.spyOn(globalThis, "setTimeout");
    startAlarmRunner({
      port: timerAlarmPort(),
      check: (now) => checks.push(now.getTime()),
      alarms: () => [alarm("far", due)],
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(setTimer).toHaveBeenLastCalledWith(expect.any(Function), LONGEST_TIMER_DELAY_MS);
    await vi.advanceTimersByTimeAsync(LONGEST_TIMER_DELAY_MS);
    expect(checks).toEqual([NOW, NOW + LONGEST_TIMER_DELAY_MS]);
    expect(setTimer).toHaveBeenLastCalledWith(expect.any(Function), due - NOW - LONGEST_TIMER_DELAY_MS);
    await vi.advanceTimersByTimeAsync(due - NOW - LONGEST_TIMER_DELAY_MS);
    expect(checks).toHaveLength(3);
  });

  it("fires a past alarm at once, and an empty list cancels the timer", async () => {
    const port = timerAlarmPort();
    const fired = vi.fn();
    await port.onAlarm(fired);
    await port.setAlarms([alarm("late", NOW - 5000), alarm("later", NOW + 5000)]);
    await vi.advanceTimersByTimeAsync(0);
    expect(fired).toHaveBeenCalledTimes(1);
    await port.setAlarms([alarm("soon", NOW + 1000)]);
    await port.setAlarms([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(fired).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("nativeAlarmPort", () => {
  function fakeBridge() {
    const handlers: Array<(event: { payload: unknown }) => void> = [];
    const invoke = vi.fn(async () => null);
    const bridge: CommandBridge = {
      invoke,
      listen: (_event, handler) => {
        handlers.push(handler);
        return Promise.resolve(() => undefined);
      },
    };
    return { bridge, invoke, emit: (payload: unknown) => handlers.forEach((handler) => handler({ payload })) };
  }

  it("sends the group's list and reacts only to its own group, whatever the id", async () => {
    const { bridge, invoke, emit } = fakeBridge();
    const port = nativeAlarmPort(bridge, "session-deadline");
    await port.setAlarms([alarm("a:end", NOW)]);
    expect(invoke).toHaveBeenCalledWith("set_schedule_alarms", {
      group: "session-deadline",
      alarms: [alarm("a:end", NOW)],
    });
    const callback = vi.fn();
    void port.onAlarm(callback);
    emit({ group: "schedule-start", id: "s1" });
    emit(null);
    emit({ group: 7 });
    emit({ group: "session-deadline", id: "withdrawn" });
    expect(callback).toHaveBeenCalledTimes(1);
  });

  it("listens before the first list's answer comes back", () => {
    const { bridge, emit } = fakeBridge();
    bridge.invoke = () => new Promise(() => undefined);
    const check = vi.fn();
    startAlarmRunner({ port: nativeAlarmPort(bridge, "schedule-start"), check, alarms: () => [alarm("s1", NOW)] });
    emit({ group: "schedule-start", id: "s1" });
    expect(check).toHaveBeenCalledTimes(2);
  });

  it("is made inside the shell, and a timer port outside it", async () => {
    const { bridge, invoke } = fakeBridge();
    await (
      await createAlarmPort("schedule-start", { inShell: () => true, loadBridge: async () => bridge })
    ).setAlarms([]);
    expect(invoke).toHaveBeenCalledWith("set_schedule_alarms", { group: "schedule-start", alarms: [] });
    const load = vi.fn();
    await createAlarmPort("schedule-start", { inShell: () => false, loadBridge: load });
    expect(load).not.toHaveBeenCalled();
  });
});

describe("runAlarmGroup", () => {
  it("logs a port that cannot be made and stays inert", async () => {
    const error = vi.spyOn(logger, "error").mockImplementation(() => undefined);
    const check = vi.fn();
    runAlarmGroup("schedule-start", { check, alarms: () => [] }, async () =>
      Promise.reject(new Error("bridge missing")),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(error).toHaveBeenCalledWith("alarmRunner: native alarms unavailable", {
      group: "schedule-start",
      error: "bridge missing",
    });
    expect(check).not.toHaveBeenCalled();
  });

  it("a cancel before the port exists prevents the start", async () => {
    const { port, sent } = recordingPort();
    const check = vi.fn();
    const cancel = runAlarmGroup("schedule-start", { check, alarms: () => [] }, async () => port);
    cancel();
    await vi.advanceTimersByTimeAsync(0);
    expect(check).not.toHaveBeenCalled();
    expect(sent).toEqual([]);
  });

  it("a cancel after the start stops the runner and clears the group", async () => {
    const { port, sent } = recordingPort();
    const cancel = runAlarmGroup(
      "schedule-start",
      { check: () => undefined, alarms: () => [alarm("s1", NOW)] },
      async () => port,
    );
    await vi.advanceTimersByTimeAsync(0);
    cancel();
    expect(sent).toEqual([[alarm("s1", NOW)], []]);
  });
});
