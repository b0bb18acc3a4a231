// Keeps one native alarm group in step with the interface's stores: the group's whole alarm list goes to the
// native side whenever the stores change, and each alarm of the group runs the group's check. Outside the
// desktop shell an in-page timer stands in for the native alarm thread.
import { autorun } from "mobx";
import { isDesktopShell } from "../kernel/bridge";
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import { clearTimeoutFn, setTimeoutFn, type TimerHandle } from "../kernel/timers";
import type { ScheduleAlarm } from "./scheduleAlarm";

export const SET_ALARMS_COMMAND = "set_schedule_alarms";
export const ALARM_EVENT = "schedule-alarm";
export const LONGEST_TIMER_DELAY_MS = 2_147_483_647;

export interface AlarmPort {
  setAlarms(alarms: ScheduleAlarm[]): Promise<void>;
  onAlarm(callback: () => void): Promise<() => void>;
}

export interface AlarmRunnerOptions {
  alarms(now: Date): ScheduleAlarm[];
  check(now: Date): void;
  now?: () => Date;
}

export interface CommandBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: { payload: unknown }) => void): Promise<() => void>;
}

export function alarmEventGroup(payload: unknown): string | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const group = (payload as { group?: unknown }).group;
  return typeof group === "string" ? group : undefined;
}

export function nativeAlarmPort(bridge: CommandBridge, group: string): AlarmPort {
  return {
    async setAlarms(alarms) {
      await bridge.invoke(SET_ALARMS_COMMAND, { group, alarms });
    },
    onAlarm(callback) {
      // The bridge registers the page's listener as this is called, before the promise settles.
      return bridge.listen(ALARM_EVENT, (event) => {
        if (alarmEventGroup(event.payload) === group) callback();
      });
    },
  };
}

export interface TimerPortOptions {
  setTimer?: (callback: () => void, delayMs: number) => TimerHandle;
  clearTimer?: (handle: TimerHandle) => void;
  now?: () => number;
}

export function timerAlarmPort({
  setTimer = setTimeoutFn,
  clearTimer = clearTimeoutFn,
  now = Date.now,
}: TimerPortOptions = {}): AlarmPort {
  let pending: TimerHandle | undefined;
  let callback: (() => void) | undefined;
  const cancel = () => {
    if (pending !== undefined) clearTimer(pending);
    pending = undefined;
  };
  return {
    async setAlarms(alarms) {
      cancel();
      if (alarms.length === 0) return;
      const earliest = Math.min(...alarms.map((alarm) => alarm.fireAtMs));
      const delay = Math.min(Math.max(earliest - now(), 0), LONGEST_TIMER_DELAY_MS);
      pending = setTimer(() => {
        pending = undefined;
        callback?.();
      }, delay);
    },
    async onAlarm(next) {
      callback = next;
      return () => {
        callback = undefined;
        cancel();
      };
    },
  };
}

export async function createAlarmPort(
  group: string,
  {
    inShell = isDesktopShell,
    loadBridge = () => import("../kernel/commands"),
  }: { inShell?: () => boolean; loadBridge?: () => Promise<CommandBridge> } = {},
): Promise<AlarmPort> {
  if (!inShell()) return timerAlarmPort();
  return nativeAlarmPort(await loadBridge(), group);
}

/** Starts the runner on a port; answers the function that stops it and clears the group. */
export function startAlarmRunner({
  port,
  alarms,
  check,
  now = () => new Date(),
}: AlarmRunnerOptions & { port: AlarmPort }): () => void {
  let running = true;
  let stopListening: (() => void) | undefined;
  const send = (list: ScheduleAlarm[]) =>
    port.setAlarms(list).catch((error: unknown) => {
      logger.warn("alarmRunner: syncing native alarms failed", { error: errorText(error) });
    });

  check(now());
  const stopObserving = autorun(() => {
    const list = alarms(now());
    void send(list);
  });
  port
    .onAlarm(() => {
      if (!running) return;
      check(now());
      void send(alarms(now()));
    })
    .then(
      (stop) => {
        if (running) stopListening = stop;
        else stop();
      },
      (error: unknown) => logger.warn("alarmRunner: listening for native alarms failed", { error: errorText(error) }),
    );

  return () => {
    if (!running) return;
    running = false;
    stopObserving();
    void send([]);
    try {
      stopListening?.();
    } catch {
      // The listening ends with the page anyway.
    }
  };
}

/** Creates the group's port and runs the group on it; answers the cancel function. */
export function runAlarmGroup(
  group: string,
  options: AlarmRunnerOptions,
  makePort: (group: string) => Promise<AlarmPort> = createAlarmPort,
): () => void {
  let cancelled = false;
  let stop: (() => void) | undefined;
  makePort(group).then(
    (port) => {
      if (!cancelled) stop = startAlarmRunner({ ...options, port });
    },
    (error: unknown) => logger.error("alarmRunner: native alarms unavailable", { group, error: errorText(error) }),
  );
  return () => {
    cancelled = true;
    stop?.();
  };
}
