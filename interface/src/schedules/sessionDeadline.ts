// The rules of a session deadline: its state at an instant, the warning, extensions, the back-off of failed
// automatic closes, and the alarms of the "session-deadline" group.
import { logger } from "../kernel/logger";
import type { ScheduleAlarm } from "./scheduleAlarm";

export const WARNING_LEAD_MS = 900_000;
export const EXTEND_PRESETS = [15, 30, 60] as const;
export const MIN_EXTEND_MINUTES = 1;
export const MAX_EXTEND_MINUTES = 240;
const FIRST_RETRY_PAUSE_MS = 30_000;
const LONGEST_RETRY_PAUSE_MS = 600_000;
const MINUTE_MS = 60_000;

export interface DeadlineScope {
  environment: string;
  region: string;
  userId: string;
}

export interface SessionDeadline extends DeadlineScope {
  sessionId: string;
  sessionName: string;
  endsAt: number;
  warningDismissedFor?: number;
  closeAttempts?: number;
  nextCloseAttemptAt?: number;
  scheduleId?: string;
  startsAt?: number;
}

export type DeadlineState = "due" | "ending-soon" | "running";
export type DeadlineAlarmKind = "warning" | "end";
export type DeadlineAlarmTexts = (
  deadline: SessionDeadline,
  kind: DeadlineAlarmKind,
) => { title: string; body: string };

export function createSessionDeadline(
  session: { sessionId: string; sessionName: string },
  scope: DeadlineScope,
  endsAt: number,
): SessionDeadline {
  return {
    sessionId: session.sessionId,
    sessionName: session.sessionName,
    environment: scope.environment,
    region: scope.region,
    userId: scope.userId,
    endsAt,
  };
}

export function deadlineState(deadline: SessionDeadline, now: number): DeadlineState {
  if (now >= deadline.endsAt) return "due";
  if (now >= deadline.endsAt - WARNING_LEAD_MS) return "ending-soon";
  return "running";
}

export function shouldOpenWarning(deadline: SessionDeadline, now: number): boolean {
  return deadlineState(deadline, now) === "ending-soon" && deadline.warningDismissedFor !== deadline.endsAt;
}

export function minutesRemaining(deadline: SessionDeadline, now: number): number {
  return Math.max(0, Math.ceil((deadline.endsAt - now) / MINUTE_MS));
}

export function isValidExtendMinutes(minutes: number): boolean {
  return Number.isInteger(minutes) && minutes >= MIN_EXTEND_MINUTES && minutes <= MAX_EXTEND_MINUTES;
}

/**
 * The deadline moved later by the minutes, its close retries cleared. A deadline already overdue by more than
 * the extension ends that many minutes after now instead, so that it warns and closes again.
 */
export function extendDeadline(deadline: SessionDeadline, minutes: number, now: number): SessionDeadline {
  const { closeAttempts: _attempts, nextCloseAttemptAt: _next, ...rest } = deadline;
  const extended = deadline.endsAt + minutes * MINUTE_MS;
  return { ...rest, endsAt: extended > now ? extended : now + minutes * MINUTE_MS };
}

export function withCloseFailure(deadline: SessionDeadline, now: number): SessionDeadline {
  const attempts = (deadline.closeAttempts ?? 0) + 1;
  const pause = Math.min(FIRST_RETRY_PAUSE_MS * 2 ** (attempts - 1), LONGEST_RETRY_PAUSE_MS);
  return { ...deadline, closeAttempts: attempts, nextCloseAttemptAt: now + pause };
}

export function closeRetryPending(deadline: SessionDeadline, now: number): boolean {
  return deadline.nextCloseAttemptAt !== undefined && deadline.nextCloseAttemptAt > now;
}

const isInstant = (value: unknown): value is number => Number.isSafeInteger(value);

/** A stored record whose session and instants can be acted on; the native alarm list takes integral instants only. */
function isUsable(deadline: SessionDeadline): boolean {
  return (
    typeof deadline === "object" &&
    deadline !== null &&
    typeof deadline.sessionId === "string" &&
    isInstant(deadline.endsAt) &&
    (deadline.nextCloseAttemptAt === undefined || isInstant(deadline.nextCloseAttemptAt))
  );
}

const warnedUnusable = new WeakSet<object>();

/** The deadlines that can be acted on; each one that cannot is logged once and otherwise left alone. */
export function usableDeadlines(deadlines: readonly SessionDeadline[]): SessionDeadline[] {
  return deadlines.filter((deadline) => {
    if (isUsable(deadline)) return true;
    if (typeof deadline === "object" && deadline !== null && !warnedUnusable.has(deadline)) {
      warnedUnusable.add(deadline);
      logger.warn("sessionDeadlines: ignoring a stored deadline without a session id and an integral end", {
        sessionId: (deadline as { sessionId?: unknown }).sessionId,
      });
    }
    return false;
  });
}

export function buildDeadlineAlarms(
  deadlines: readonly SessionDeadline[],
  now: number,
  texts: DeadlineAlarmTexts,
): ScheduleAlarm[] {
  const alarms: ScheduleAlarm[] = [];
  for (const deadline of usableDeadlines(deadlines)) {
    const { sessionId, endsAt } = deadline;
    if (endsAt <= now) {
      if (closeRetryPending(deadline, now)) {
        alarms.push({ id: `${sessionId}:retry`, fireAtMs: deadline.nextCloseAttemptAt!, ...texts(deadline, "end") });
      }
      continue;
    }
    const warningAt = endsAt - WARNING_LEAD_MS;
    if (warningAt > now)
      alarms.push({ id: `${sessionId}:warning`, fireAtMs: warningAt, ...texts(deadline, "warning") });
    alarms.push({ id: `${sessionId}:end`, fireAtMs: endsAt, ...texts(deadline, "end") });
  }
  return alarms;
}
