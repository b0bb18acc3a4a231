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

const sameDate = (a: LocalDateTime, b: LocalDateTime) => a.year === b.year && a.month === b.month && a.day === b.day;
const minuteOfDay = (reading: LocalDateTime) => reading.hour * 60 + reading.minute;
const readingOrder = (reading: LocalDateTime) =>
  reading.year * 100_000_000 + reading.month * 1_000_000 + reading.day * 10_000 + reading.hour * 100 + reading.minute;

/** The instant at which a UTC clock shows the reading. */
function readingAsUtc(local: LocalDateTime): number {
  return Date.UTC(local.year, local.month - 1, local.day, local.hour, local.minute);
}

export function resolveLocalTime(local: LocalDateTime, timeZone: string): LocalTimeResolution {
  const asUtc = readingAsUtc(local);
  const start = asUtc - SEARCH_WINDOW_MS;
  const end = asUtc + SEARCH_WINDOW_MS;
  const matches: number[] = [];
  let laterSameDate: number | undefined;
  for (let instant = start; instant <= end; instant += MINUTE_MS) {
    const parts = zonedParts(instant, timeZone);
    if (!sameDate(parts, local)) continue;
    if (parts.hour === local.hour && parts.minute === local.minute) matches.push(instant);
    else if (laterSameDate === undefined && minuteOfDay(parts) > minuteOfDay(local)) laterSameDate = instant;
  }
  if (matches.length === 1) return { instant: matches[0], resolution: "exact" };
  if (matches.length > 1) return { instant: matches[0], resolution: "overlap", alternativeInstant: matches[1] };
  if (laterSameDate !== undefined) return { instant: laterSameDate, resolution: "gap" };
  // The zone skipped the whole date: the first reading after the wanted one.
  const wanted = readingOrder(local);
  for (let instant = start; instant <= end; instant += MINUTE_MS) {
    if (readingOrder(zonedParts(instant, timeZone)) > wanted) return { instant, resolution: "gap" };
  }
  return { instant: asUtc, resolution: "gap" };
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
