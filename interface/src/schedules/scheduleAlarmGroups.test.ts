import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ClockFormatStore } from "../clock/clockFormatStore";
import { ConnectionHeartbeatStore } from "../live/heartbeat/connectionHeartbeatStore";
import { HostStore, type HostGateway } from "../live/host/hostStore";
import { AlertsStore } from "../service/alertsStore";
import { logger } from "../kernel/logger";
import type { AlarmPort } from "./alarmRunner";
import { startScheduleAlarmGroups, type OwningLifecycle, type ScheduleAlarmGroupsDeps } from "./scheduleAlarmGroups";
import type { ScheduleAlarm } from "./scheduleAlarm";
import { ScheduleStore } from "./scheduleStore";
import { createSessionDeadline } from "./sessionDeadline";
import { SessionDeadlineStore } from "./sessionDeadlineStore";
import { BERLIN, berlin, schedule, scope, SUNDAY } from "../../testing/scheduleFixtures";

// Session names expand their date tags in the web view's own zone.
process.env.TZ = BERLIN;

const START = berlin(SUNDAY, "10:00:05");
const t = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key);
const mic = { deviceId: "mic-1", kind: "audioinput", label: "USB", groupId: "g" };

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
  vi.spyOn(logger, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function setUp(overrides: Partial<ScheduleAlarmGroupsDeps> = {}) {
  let releaseVenues: () => void = () => undefined;
  const gateway = {
    getMyHostVenues: vi.fn(
      () =>
        new Promise<never[]>(
          (resolve) => (releaseVenues = () => resolve([{ venueId: "v1", venueName: "Main Hall" }] as never[])),
        ),
    ),
    getMyHostedSessions: vi.fn(),
    getTranscribeLanguages: vi.fn(),
    createSession: vi.fn(async (input) => ({
      sessionId: "new-1",
      sessionName: input.sessionName,
      venueId: input.venueId,
      sessionStatus: "CREATED",
    })),
    startSession: vi.fn(),
    exitSession: vi.fn(),
    endSession: vi.fn(async (sessionId: string) => ({ sessionId, sessionStatus: "TERMINATED" })),
  } as unknown as HostGateway;
  const host = new HostStore({ api: gateway, live: { applySessionStart: () => undefined } });
  const schedules = new ScheduleStore({ storage: null });
  const deadlines = new SessionDeadlineStore({ storage: null });
  const alerts = new AlertsStore();
  const heartbeat = new ConnectionHeartbeatStore();
  const sent: Record<string, ScheduleAlarm[][]> = {};
  const makePort = async (group: string): Promise<AlarmPort> => ({
    setAlarms: async (list) => void (sent[group] ??= []).push(list),
    onAlarm: async () => () => undefined,
  });
  const openSession = vi.fn();
  const deps: ScheduleAlarmGroupsDeps = {
    scope,
    t,
    host,
    hasLocalSession: () => false,
    lifecycles: () => [],
    openSession,
    fetchSessionStatus: async () => "ACTIVE",
    enumerateDevices: async () => [mic],
    schedules,
    deadlines,
    alerts,
    heartbeat,
    clock: new ClockFormatStore(),
    makePort,
    closesInFlight: new Set(),
    ...overrides,
  };
  return {
    gateway,
    host,
    schedules,
    deadlines,
    alerts,
    heartbeat,
    sent,
    openSession,
    deps,
    loadVenues: () => releaseVenues(),
  };
}

describe("the schedule-start group", () => {
  it("waits for the venues, then fires a schedule due at start: run, deadline, alert and the opened session", async () => {
    const s = setUp();
    s.schedules.upsert(schedule({ nameTemplate: "Service {date}", endHour: 12, endMinute: 0 }));
    void s.host.fetchMyVenues();
    const stop = startScheduleAlarmGroups(s.deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.sent["schedule-start"]).toBeUndefined();
    expect(s.sent["session-deadline"]).toEqual([[]]);

    s.loadVenues();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.gateway.createSession).toHaveBeenCalledTimes(1);
    const [record] = s.schedules.records;
    expect(record.lastFiredLocalDate).toBe(SUNDAY);
    expect(record.runHistory).toEqual([{ firedAt: START, outcome: "started", sessionId: "new-1" }]);
    expect(s.deadlines.get("new-1")).toMatchObject({ endsAt: berlin(SUNDAY, "12:00:00"), scheduleId: "s1" });
    expect(s.alerts.items.map((item) => item.message)).toEqual([
      'schedules.alertStarted {"name":"Service 2025-06-01"}',
    ]);
    expect(s.openSession).toHaveBeenCalledWith({
      sessionId: "new-1",
      sessionName: "Service 2025-06-01",
      venueId: "v1",
    });
    expect(s.sent["schedule-start"]!.at(-1)).toEqual([
      {
        id: "s1",
        fireAtMs: berlin("2025-06-08", "10:00:00"),
        title: "schedules.alarmTitle",
        body: "Service 2025-06-08",
      },
    ]);
    expect(s.sent["session-deadline"]!.at(-1)!.map((alarm) => alarm.id)).toEqual(["new-1:warning", "new-1:end"]);
    stop();
    expect(s.sent["schedule-start"]!.at(-1)).toEqual([]);
  });

  it("a firing that fails outside its outcomes records an error run and alerts that it did not start", async () => {
    const s = setUp({
      enumerateDevices: async () => Promise.reject(new Error("device listing refused")),
      openSession: vi.fn(),
    });
    s.schedules.upsert(schedule({ autoStart: false }));
    void s.host.fetchMyVenues();
    s.loadVenues();
    await vi.advanceTimersByTimeAsync(0);
    startScheduleAlarmGroups(s.deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.schedules.records[0].runHistory).toEqual([
      { firedAt: START, outcome: "error", reason: "device listing refused" },
    ]);
    expect(s.alerts.items[0].message).toBe(
      'schedules.alertSkipped {"name":"Morning 2025-06-01","reason":"device listing refused"}',
    );
  });
});

describe("the session-deadline group", () => {
  it("closes a due session at the service with this computer's connection id and alerts", async () => {
    const s = setUp();
    s.deadlines.track(createSessionDeadline({ sessionId: "sess-9", sessionName: "Evening" }, scope, START - 1000));
    startScheduleAlarmGroups(s.deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.gateway.endSession).toHaveBeenCalledWith("sess-9", s.heartbeat.connectionId);
    expect(s.deadlines.deadlines).toEqual([]);
    expect(s.alerts.items[0].message).toBe('deadline.ended {"name":"Evening"}');
  });

  it("closes through the controller that owns the session, not another one", async () => {
    const endSession = vi.fn(async () => ({ participantCount: 1 }));
    const owning: OwningLifecycle = {
      status: { phase: "live", sessionId: "sess-9" },
      hasHostOwnership: true,
      endSession,
    };
    const idle: OwningLifecycle = {
      status: { phase: "idle", sessionId: "sess-9" },
      hasHostOwnership: false,
      endSession: vi.fn(),
    };
    const s = setUp({ lifecycles: () => [idle, owning] });
    s.deadlines.track(createSessionDeadline({ sessionId: "sess-9", sessionName: "Evening" }, scope, START - 1000));
    startScheduleAlarmGroups(s.deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(endSession).toHaveBeenCalledTimes(1);
    expect(idle.endSession).not.toHaveBeenCalled();
    expect(s.gateway.endSession).not.toHaveBeenCalled();
  });

  it("a restart while a close is under way does not start a second close", async () => {
    const s = setUp({ closesInFlight: new Set() });
    (s.gateway.endSession as ReturnType<typeof vi.fn>).mockImplementation(() => new Promise(() => undefined));
    s.deadlines.track(createSessionDeadline({ sessionId: "sess-9", sessionName: "Evening" }, scope, START - 1000));
    const stop = startScheduleAlarmGroups(s.deps);
    await vi.advanceTimersByTimeAsync(0);
    stop();
    startScheduleAlarmGroups({ ...s.deps, t: (key) => `ar:${key}` });
    await vi.advanceTimersByTimeAsync(0);
    expect(s.gateway.endSession).toHaveBeenCalledTimes(1);
  });
});
