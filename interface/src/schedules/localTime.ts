// Wall-clock times of named time zones turned into instants and back, through the web view's own date
// formatting and its zone database. A reading that occurs twice resolves to its first occurrence; one that a
// clock change skips resolves to the first instant after the jump.

export const WEEKDAY_CODES = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"] as const;
export type WeekdayCode = (typeof WEEKDAY_CODES)[number];

export const MINUTE_MS = 60_000;
export const DAY_MS = 86_400_000;
const SEARCH_WINDOW_MS = 36 * 60 * MINUTE_MS;
const OCCURRENCE_DAYS = 7;

export interface LocalDateTime {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
}

export interface ZonedParts extends LocalDateTime {
  weekday: WeekdayCode;
}

export type LocalTimeResolution =
  | { instant: number; resolution: "exact" | "gap" }
  | { instant: number; resolution: "overlap"; alternativeInstant: number };

export interface WeeklyRecurrence {
  weekday: WeekdayCode;
  hour: number;
  minute: number;
  timeZone: string;
}

const formatters = new Map<string, Intl.DateTimeFormat>();

function zoneFormatter(timeZone: string): Intl.DateTimeFormat {
  let formatter = formatters.get(timeZone);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat("en-US", {
      timeZone,
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
      hourCycle: "h23",
      weekday: "short",
    });
    formatters.set(timeZone, formatter);
  }
  return formatter;
}

function weekdayCode(text: string): WeekdayCode {
  const code = text.slice(0, 3).toUpperCase();
  return (WEEKDAY_CODES as readonly string[]).includes(code) ? (code as WeekdayCode) : "SUN";
}

export function zonedParts(instant: number, timeZone: string): ZonedParts {
  const fields: Record<string, string> = {};
  for (const part of zoneFormatter(timeZone).formatToParts(instant)) {
    if (part.type !== "literal") fields[part.type] = part.value;
  }
  return {
    year: Number(fields.year),
    month: Number(fields.month),
    day: Number(fields.day),
    hour: Number(fields.hour),
    minute: Number(fields.minute),
    weekday: weekdayCode(fields.weekday ?? ""),
  };
}

/** The instant at which a UTC clock shows the reading. */
function readingAsUtc(local: LocalDateTime): number {
  return Date.UTC(local.year, local.month - 1, local.day, local.hour, local.minute);
}

/** The zone's offset at a whole-minute instant: how far its clock, read to the minute, is ahead of UTC. */
function offsetAt(instant: number, timeZone: string): number {
  return readingAsUtc(zonedParts(instant, timeZone)) - instant;
}

interface OffsetSegment {
  from: number;
  until: number;
  offset: number;
}

const SAMPLE_STEP_MS = 60 * MINUTE_MS;

/**
 * The window cut where the zone's offset changes: the offset is sampled hourly and each change is narrowed to
 * its first minute, so a window costs about a hundred readings instead of one per minute.
 */
function offsetSegments(start: number, end: number, timeZone: string): OffsetSegment[] {
  const segments: OffsetSegment[] = [{ from: start, until: end + MINUTE_MS, offset: offsetAt(start, timeZone) }];
  let known = start;
  for (let sample = Math.min(start + SAMPLE_STEP_MS, end); ; sample = Math.min(sample + SAMPLE_STEP_MS, end)) {
    const sampled = offsetAt(sample, timeZone);
    while (sampled !== segments[segments.length - 1].offset) {
      const current = segments[segments.length - 1];
      let low = Math.max(known, current.from);
      let high = sample;
      while (high - low > MINUTE_MS) {
        const middle = low + Math.floor((high - low) / MINUTE_MS / 2) * MINUTE_MS;
        if (offsetAt(middle, timeZone) === current.offset) low = middle;
        else high = middle;
      }
      current.until = high;
      segments.push({ from: high, until: end + MINUTE_MS, offset: offsetAt(high, timeZone) });
      known = high;
    }
    known = sample;
    if (sample === end) return segments;
  }
}

export function resolveLocalTime(local: LocalDateTime, timeZone: string): LocalTimeResolution {
  // The answer of a scan of every minute from 36 hours before to 36 hours after the reading taken as UTC,
  // found segment by segment: within one the clock runs evenly, so its readings are the instant plus its offset.
  const wanted = readingAsUtc(local);
  const start = wanted - SEARCH_WINDOW_MS;
  const end = wanted + SEARCH_WINDOW_MS;
  const nextDay = Date.UTC(local.year, local.month - 1, local.day + 1);
  const segments = offsetSegments(start, end, timeZone);
  const inSegment = (instant: number, segment: OffsetSegment) => instant >= segment.from && instant < segment.until;
  const matches: number[] = [];
  let laterSameDate: number | undefined;
  let laterReading: number | undefined;
  for (const segment of segments) {
    const match = wanted - segment.offset;
    if (inSegment(match, segment)) matches.push(match);
    // The segment's first instant whose reading lies after the wanted one.
    const later = Math.max(segment.from, wanted - segment.offset + MINUTE_MS);
    if (!inSegment(later, segment)) continue;
    laterReading ??= later;
    if (laterSameDate === undefined && later + segment.offset < nextDay) laterSameDate = later;
  }
  if (matches.length === 1) return { instant: matches[0], resolution: "exact" };
  if (matches.length > 1) return { instant: matches[0], resolution: "overlap", alternativeInstant: matches[1] };
  if (laterSameDate !== undefined) return { instant: laterSameDate, resolution: "gap" };
  // The zone skipped the whole date: the first reading after the wanted one.
  return { instant: laterReading ?? wanted, resolution: "gap" };
}

/** The reading's calendar date moved by whole days, its clock time kept. */
function shiftDate(local: LocalDateTime, days: number): LocalDateTime {
  const date = new Date(Date.UTC(local.year, local.month - 1, local.day + days));
  return { ...local, year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() };
}

export function resolveLocalTimeDaysLater(local: LocalDateTime, days: number, timeZone: string): LocalTimeResolution {
  return resolveLocalTime(shiftDate(local, days), timeZone);
}

const two = (value: number) => String(value).padStart(2, "0");

export function localDateKey(instant: number, timeZone: string): string {
  const { year, month, day } = zonedParts(instant, timeZone);
  return `${year}-${two(month)}-${two(day)}`;
}

function calendarWeekday(local: LocalDateTime): WeekdayCode {
  return WEEKDAY_CODES[new Date(Date.UTC(local.year, local.month - 1, local.day)).getUTCDay()];
}

/** The recurrence's instants from a week before to a week after the local date of now, ascending. */
export function weeklyOccurrences(recurrence: WeeklyRecurrence, now: number): number[] {
  const today = zonedParts(now, recurrence.timeZone);
  const occurrences: number[] = [];
  for (let offset = -OCCURRENCE_DAYS; offset <= OCCURRENCE_DAYS; offset += 1) {
    const date = shiftDate({ ...today, hour: recurrence.hour, minute: recurrence.minute }, offset);
    if (calendarWeekday(date) === recurrence.weekday) {
      occurrences.push(resolveLocalTime(date, recurrence.timeZone).instant);
    }
  }
  return occurrences;
}

/** The latest of the occurrences at or before now. */
export function latestAtOrBefore(occurrences: readonly number[], now: number): number {
  return Math.max(...occurrences.filter((instant) => instant <= now));
}

/** The earliest of the occurrences after now. */
export function earliestAfter(occurrences: readonly number[], now: number): number {
  return Math.min(...occurrences.filter((instant) => instant > now));
}

export function previousOccurrence(recurrence: WeeklyRecurrence, now: number): number {
  return latestAtOrBefore(weeklyOccurrences(recurrence, now), now);
}

export function nextOccurrence(recurrence: WeeklyRecurrence, now: number): number {
  return earliestAfter(weeklyOccurrences(recurrence, now), now);
}

/** The next instant after now at which the zone's clock shows hour:minute, today or tomorrow. */
export function nextLocalTimeAfter(now: number, hour: number, minute: number, timeZone: string): number {
  const today: LocalDateTime = { ...zonedParts(now, timeZone), hour, minute };
  const sameDay = resolveLocalTime(today, timeZone).instant;
  return sameDay > now ? sameDay : resolveLocalTimeDaysLater(today, 1, timeZone).instant;
}

/** The web view's own time zone. */
export function webViewTimeZone(): string {
  return new Intl.DateTimeFormat().resolvedOptions().timeZone;
}

/** True when the web view's zone database knows the zone name. */
export function isKnownTimeZone(timeZone: string): boolean {
  try {
    zoneFormatter(timeZone);
    return true;
  } catch {
    return false;
  }
}
