// The control window's two alarm groups for the signed-in host: "schedule-start" fires the weekly schedules,
// "session-deadline" warns before and closes at the session deadlines. Their results reach the host as alerts.
import { when } from "mobx";
import type { ClockFormatStore } from "../clock/clockFormatStore";
import { ensureConnectionId, type ConnectionHeartbeatStore } from "../live/heartbeat/connectionHeartbeatStore";
import type { HostStore } from "../live/host/hostStore";
import type { MediaDeviceRecord } from "../live/audio/micDevices";
import type { AlertsStore } from "../service/alertsStore";
import { errorText } from "../kernel/errorText";
import { runAlarmGroup, type AlarmPort } from "./alarmRunner";
import { createScheduleFireDeps, fireSchedule } from "./fireSchedule";
import {
  isAutoStart,
  scheduledSessionDeadline,
  scheduleSessionName,
  type Schedule,
  type ScheduleFireResult,
  type StartedScheduleSession,
} from "./schedule";
import { SCHEDULE_START_GROUP, SESSION_DEADLINE_GROUP } from "./scheduleAlarm";
import { buildScheduleAlarms } from "./scheduleStartAlarms";
import type { ScheduleStore } from "./scheduleStore";
import { buildDeadlineAlarms, type DeadlineScope, type SessionDeadline } from "./sessionDeadline";
import {
  closeSessionAtDeadline,
  createSessionDeadlineCheck,
  type ClosingLifecycle,
  type CloseResult,
} from "./sessionDeadlineCheck";
import type { SessionDeadlineStore } from "./sessionDeadlineStore";

export type Translate = (key: string, values?: Record<string, unknown>) => string;

/** A lifecycle controller as the groups see it: the session it runs and whether it holds host ownership. */
export interface OwningLifecycle extends ClosingLifecycle {
  status: { phase: string; sessionId: string | null };
  hasHostOwnership: boolean;
}

export interface ScheduleAlarmGroupsDeps {
  scope: DeadlineScope;
  t: Translate;
  host: HostStore;
  /** True while a session is selected in the control panel or this computer hosts one. */
  hasLocalSession(): boolean;
  /** The lifecycle controllers that can end a session: those holding host ownership. */
  lifecycles: () => OwningLifecycle[];
  /** Opens a session a schedule created, for a schedule that starts automatically. */
  openSession(session: StartedScheduleSession): void;
  fetchSessionStatus?(sessionId: string): Promise<string | undefined>;
  /** This computer's connection id for ending a session at the service; by default the heartbeat store's. */
  connectionId?: () => string;
  applyOverlayLayout?(layoutId: string, sessionId: string): Promise<void>;
  enumerateDevices?: () => Promise<MediaDeviceRecord[]>;
  schedules: ScheduleStore;
  deadlines: SessionDeadlineStore;
  alerts: AlertsStore;
  heartbeat: ConnectionHeartbeatStore;
  clock: ClockFormatStore;
  makePort?: (group: string) => Promise<AlarmPort>;
  now?: () => Date;
  /** Closes under way, one set for the page, so a restarted group never starts a second close. */
  closesInFlight: Set<string>;
}

/** The session's status read from the service's session info, through the host store's facade. */
async function serviceSessionStatus(host: HostStore, sessionId: string): Promise<string | undefined> {
  return (await host.api.fetchSessionInfo?.(sessionId))?.sessionStatus ?? undefined;
}

function scheduleStartOptions(deps: ScheduleAlarmGroupsDeps) {
  const { scope, t, host, schedules, deadlines, alerts, clock } = deps;
  const venueOf = (schedule: Schedule) => host.venues.find((venue) => venue.venueId === schedule.venueId);
  const fireDeps = createScheduleFireDeps({
    host,
    clock,
    hasLocalSession: deps.hasLocalSession,
    enumerateDevices: deps.enumerateDevices,
    applyOverlayLayout: deps.applyOverlayLayout,
  });

  async function fire(schedule: Schedule, now: Date): Promise<void> {
    const result = await fireSchedule(schedule, fireDeps, now).catch((error: unknown): ScheduleFireResult => ({
      outcome: "error",
      reason: errorText(error),
    }));
    const firedAt = now.getTime();
    schedules.recordRun(schedule.id, {
      firedAt,
      outcome: result.outcome,
      ...(result.reason !== undefined ? { reason: result.reason } : {}),
      ...(result.session ? { sessionId: result.session.sessionId } : {}),
    });
    if (!result.session) {
      alerts.push(
        t("schedules.alertSkipped", {
          name: scheduleSessionName(schedule, venueOf(schedule), now, clock),
          reason: result.reason ?? "",
        }),
      );
      return;
    }
    const deadline = scheduledSessionDeadline(schedule, result.session, firedAt);
    if (deadline) deadlines.track(deadline);
    alerts.push(t("schedules.alertStarted", { name: result.session.sessionName }));
    if (isAutoStart(schedule)) deps.openSession(result.session);
  }

  return {
    alarms: (now: Date) =>
      buildScheduleAlarms(
        schedules.list(scope.environment, scope.region, scope.userId),
        now.getTime(),
        (schedule, instant) => ({
          title: t("schedules.alarmTitle"),
          body: scheduleSessionName(schedule, venueOf(schedule), new Date(instant), clock),
        }),
      ),
    check: (now: Date) => {
      for (const schedule of schedules.dueNow(scope.environment, scope.region, scope.userId, now.getTime())) {
        schedules.markFired(schedule.id, now.getTime());
        void fire(schedule, now);
      }
    },
    now: deps.now,
  };
}

const sessionNameOf = (deadline: SessionDeadline) =>
  typeof deadline.sessionName === "string" ? deadline.sessionName : deadline.sessionId;

function sessionDeadlineOptions(deps: ScheduleAlarmGroupsDeps) {
  const { scope, t, host, deadlines, alerts, heartbeat } = deps;
  const inScope = () => deadlines.list(scope.environment, scope.region, scope.userId);
  const now = deps.now ?? (() => new Date());
  const check = createSessionDeadlineCheck({
    deadlines: inScope,
    sessionStatus: (sessionId) =>
      host.hostedSessions.find((session) => session.sessionId === sessionId)?.sessionStatus ?? undefined,
    fetchSessionStatus: deps.fetchSessionStatus ?? ((sessionId) => serviceSessionStatus(host, sessionId)),
    close: (sessionId) =>
      closeSessionAtDeadline(sessionId, {
        ownedLifecycle: (id) =>
          deps.lifecycles().find((lifecycle) => lifecycle.hasHostOwnership && lifecycle.status.sessionId === id),
        endOnBackend: async (id) => {
          const connectionId = deps.connectionId?.() ?? heartbeat.currentConnectionId ?? ensureConnectionId(heartbeat);
          return (await host.endSession(id, connectionId)) !== null;
        },
        lastError: () => host.error,
      }),
    openWarning: deadlines.openWarning,
    forget: deadlines.forget,
    recordCloseFailure: (sessionId) => deadlines.recordCloseFailure(sessionId, now().getTime()),
    report: (deadline: SessionDeadline, result: CloseResult) =>
      alerts.push(
        result.ended
          ? t("deadline.ended", { name: sessionNameOf(deadline) })
          : t("deadline.closeFailed", { name: sessionNameOf(deadline), reason: result.reason }),
      ),
    inFlight: deps.closesInFlight,
  });
  return {
    alarms: (at: Date) =>
      buildDeadlineAlarms(inScope(), at.getTime(), (deadline, kind) => ({
        title: t(kind === "warning" ? "deadline.warningAlarmTitle" : "deadline.endAlarmTitle"),
        body: sessionNameOf(deadline),
      })),
    check,
    now,
  };
}

/**
 * Runs both groups for the scope; answers the function that stops them. "schedule-start" waits until the host's
 * venues have loaded, so a schedule due at start finds its venue.
 */
export function startScheduleAlarmGroups(deps: ScheduleAlarmGroupsDeps): () => void {
  const cancelDeadlines = runAlarmGroup(SESSION_DEADLINE_GROUP, sessionDeadlineOptions(deps), deps.makePort);
  let cancelStart: (() => void) | undefined;
  const stopWaiting = when(
    () => !deps.host.bootstrapLoading && deps.host.venues.length > 0,
    () => {
      cancelStart = runAlarmGroup(SCHEDULE_START_GROUP, scheduleStartOptions(deps), deps.makePort);
    },
  );
  return () => {
    stopWaiting();
    cancelStart?.();
    cancelDeadlines();
  };
}
