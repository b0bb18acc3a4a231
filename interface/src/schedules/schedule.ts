// A weekly schedule: its record, when it is due, when its alarm rings, the session name and draft of a firing,
// and the deadline its end time gives.
import { createDefaultDraft, type SessionDraft } from "../live/host/sessionDraft";
import type { Venue } from "../service/graphqlTypes";
import { logger } from "../kernel/logger";
import type { ClockFormatStore } from "../clock/clockFormatStore";
import { expandNameTemplate } from "../clock/expandNameTemplate";
import {
  earliestAfter,
  isKnownTimeZone,
  latestAtOrBefore,
  localDateKey,
  nextLocalTimeAfter,
  previousOccurrence,
  weeklyOccurrences,
  webViewTimeZone,
  WEEKDAY_CODES,
  type WeekdayCode,
  type WeeklyRecurrence,
} from "./localTime";
import { createSessionDeadline, type DeadlineScope, type SessionDeadline } from "./sessionDeadline";

export const SCHEDULE_DUE_WINDOW_MS = 900_000;
export const DEFAULT_SCHEDULE_NAME = "Scheduled session";

export type ScheduleOutcome = "started" | "skipped" | "error";

export interface ScheduleRun {
  firedAt: number;
  outcome: ScheduleOutcome;
  reason?: string;
  sessionId?: string;
}

export interface Schedule extends DeadlineScope {
  id: string;
  name: string;
  nameTemplate: string;
  venueId: string;
  weekday: WeekdayCode;
  hour: number;
  minute: number;
  endHour?: number;
  endMinute?: number;
  timeZone: string;
  draft?: SessionDraft;
  enabled: boolean;
  autoStart?: boolean;
  overlayLayoutId?: string;
  lastFiredLocalDate?: string;
  runHistory?: ScheduleRun[];
}

export interface StartedScheduleSession {
  sessionId: string;
  sessionName: string;
  venueId: string;
}

export type ScheduleFireResult =
  | { outcome: "started"; reason?: undefined; session: StartedScheduleSession }
  | { outcome: "skipped" | "error"; reason?: string; session?: undefined };

export function scheduleScopeKey(environment: string, region: string, userId: string): string {
  return `${environment}:${region}:${userId}`;
}

export function withoutWifiPassword(schedule: Schedule): Schedule {
  if (!schedule?.draft?.wifiPassword) return schedule;
  return { ...schedule, draft: { ...schedule.draft, wifiPassword: "" } };
}

export function isAutoStart(schedule: Schedule): boolean {
  return schedule.autoStart !== false;
}

const isWholeIn = (value: unknown, low: number, high: number): value is number =>
  Number.isInteger(value) && (value as number) >= low && (value as number) <= high;

const warnedUnusable = new WeakSet<object>();

/** A switched-on schedule whose id, name, weekday, time or zone cannot be used: logged once, then left alone. */
function unusable(schedule: Schedule, problem: string): undefined {
  if (typeof schedule === "object" && !warnedUnusable.has(schedule)) {
    warnedUnusable.add(schedule);
    logger.warn("schedules: ignoring a stored schedule that cannot be evaluated", { scheduleId: schedule.id, problem });
  }
  return undefined;
}

export function scheduleRecurrence(schedule: Schedule): WeeklyRecurrence | undefined {
  if (schedule.enabled === false || !schedule.weekday || schedule.hour === undefined || schedule.minute === undefined) {
    return undefined;
  }
  const timeZone = schedule.timeZone || webViewTimeZone();
  if (typeof schedule.id !== "string") return unusable(schedule, "id");
  if (typeof (schedule.nameTemplate || schedule.name) !== "string") return unusable(schedule, "name");
  if (!(WEEKDAY_CODES as readonly string[]).includes(schedule.weekday)) return unusable(schedule, "weekday");
  if (!isWholeIn(schedule.hour, 0, 23) || !isWholeIn(schedule.minute, 0, 59)) return unusable(schedule, "time");
  if (!isKnownTimeZone(timeZone)) return unusable(schedule, "timeZone");
  return { weekday: schedule.weekday, hour: schedule.hour, minute: schedule.minute, timeZone };
}

export function latestOccurrenceDate(recurrence: WeeklyRecurrence, now: number): string {
  return localDateKey(previousOccurrence(recurrence, now), recurrence.timeZone);
}

function dueAmong(
  schedule: Schedule,
  recurrence: WeeklyRecurrence,
  occurrences: readonly number[],
  now: number,
): boolean {
  const previous = latestAtOrBefore(occurrences, now);
  return (
    now - previous < SCHEDULE_DUE_WINDOW_MS &&
    schedule.lastFiredLocalDate !== localDateKey(previous, recurrence.timeZone)
  );
}

export function isScheduleDue(schedule: Schedule, now: number): boolean {
  const recurrence = scheduleRecurrence(schedule);
  return recurrence ? dueAmong(schedule, recurrence, weeklyOccurrences(recurrence, now), now) : false;
}

export function nextScheduleAlarmAt(schedule: Schedule, now: number): number | undefined {
  const recurrence = scheduleRecurrence(schedule);
  if (!recurrence) return undefined;
  const occurrences = weeklyOccurrences(recurrence, now);
  return dueAmong(schedule, recurrence, occurrences, now) ? now : earliestAfter(occurrences, now);
}

export function scheduleEndInstant(schedule: Schedule, start: number): number | undefined {
  const recurrence = scheduleRecurrence(schedule);
  if (!recurrence || !isWholeIn(schedule.endHour, 0, 23) || !isWholeIn(schedule.endMinute, 0, 59)) return undefined;
  return nextLocalTimeAfter(start, schedule.endHour, schedule.endMinute, recurrence.timeZone);
}

export function scheduledSessionDeadline(
  schedule: Schedule,
  session: { sessionId: string; sessionName: string },
  now: number,
): SessionDeadline | undefined {
  const recurrence = scheduleRecurrence(schedule);
  if (!recurrence) return undefined;
  const startsAt = previousOccurrence(recurrence, now);
  const endsAt = scheduleEndInstant(schedule, startsAt);
  if (endsAt === undefined || endsAt <= now) return undefined;
  return { ...createSessionDeadline(session, schedule, endsAt), scheduleId: schedule.id, startsAt };
}

export function venueLabel(venue: Venue): string {
  return venue.venueName || venue.displayName || venue.venueId;
}

export function scheduleSessionName(
  schedule: Schedule,
  venue: Venue | undefined,
  date: Date,
  clock: ClockFormatStore,
): string {
  return expandNameTemplate(schedule.nameTemplate || schedule.name, date, clock, {
    venueName: venue ? venueLabel(venue) : undefined,
  });
}

/** The stored draft, or the venue's defaults, with the venue's current Wi-Fi. */
export function scheduleFireDraft(schedule: Schedule, venue: Venue): SessionDraft {
  const draft = schedule.draft ?? createDefaultDraft(venue);
  return {
    ...draft,
    wifiNetworkName: venue.wifiNetworkName || draft.wifiNetworkName,
    wifiPassword: venue.wifiPassword ?? "",
  };
}
