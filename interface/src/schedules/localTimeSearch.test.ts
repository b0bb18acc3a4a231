// The segment search of resolveLocalTime against the plain minute scan it stands for: every minute from 36
// hours before to 36 hours after the reading taken as UTC, in order.
import { describe, expect, it } from "vitest";
import { resolveLocalTime, zonedParts, type LocalDateTime, type LocalTimeResolution } from "./localTime";

const MINUTE = 60_000;
const WINDOW = 36 * 60 * MINUTE;

function minuteScan(local: LocalDateTime, zone: string): LocalTimeResolution {
  const t = Date.UTC(local.year, local.month - 1, local.day, local.hour, local.minute);
  const order = (r: LocalDateTime) => r.year * 1e8 + r.month * 1e6 + r.day * 1e4 + r.hour * 100 + r.minute;
  const sameDate = (r: LocalDateTime) => r.year === local.year && r.month === local.month && r.day === local.day;
  const matches: number[] = [];
  let noted: number | undefined;
  for (let x = t - WINDOW; x <= t + WINDOW; x += MINUTE) {
    const r = zonedParts(x, zone);
    if (!sameDate(r)) continue;
    if (r.hour === local.hour && r.minute === local.minute) matches.push(x);
    else if (noted === undefined && r.hour * 60 + r.minute > local.hour * 60 + local.minute) noted = x;
  }
  if (matches.length === 1) return { instant: matches[0], resolution: "exact" };
  if (matches.length > 1) return { instant: matches[0], resolution: "overlap", alternativeInstant: matches[1] };
  if (noted !== undefined) return { instant: noted, resolution: "gap" };
  for (let x = t - WINDOW; x <= t + WINDOW; x += MINUTE) {
    if (order(zonedParts(x, zone)) > order(local)) return { instant: x, resolution: "gap" };
  }
  return { instant: t, resolution: "gap" };
}

// Zones and dates around their clock changes: ordinary and half-hour shifts, changes at midnight, a zone that
// skipped a whole date, a 24-hour offset change, and an ordinary day.
const CASES: Array<[string, string, string[]]> = [
  ["Europe/Berlin", "2025-03-30", ["01:59", "02:00", "02:30", "03:00"]],
  ["Europe/Berlin", "2025-10-26", ["01:59", "02:00", "02:30", "03:00"]],
  ["America/New_York", "2025-03-09", ["02:00", "02:15", "03:00"]],
  ["America/New_York", "2025-11-02", ["00:59", "01:00", "01:30", "02:00"]],
  ["Australia/Lord_Howe", "2025-04-06", ["01:30", "01:45", "02:00"]],
  ["Australia/Lord_Howe", "2025-10-05", ["02:00", "02:15", "02:30"]],
  ["America/Sao_Paulo", "2018-11-04", ["00:00", "00:30", "01:00"]],
  ["America/Havana", "2025-03-09", ["00:00", "00:30", "01:00"]],
  ["America/Havana", "2025-11-02", ["00:00", "00:30", "01:00"]],
  ["Pacific/Apia", "2011-12-29", ["23:59"]],
  ["Pacific/Apia", "2011-12-30", ["00:00", "12:00", "23:59"]],
  ["Pacific/Apia", "2011-12-31", ["00:00", "00:01"]],
  ["Asia/Kathmandu", "2025-06-01", ["00:00", "10:00"]],
  ["Pacific/Chatham", "2025-04-06", ["02:45", "03:15", "03:45"]],
  ["Antarctica/Troll", "2025-03-30", ["01:00", "02:30", "03:00"]],
  ["UTC", "2025-12-31", ["23:59"]],
];

describe("resolveLocalTime answers exactly as the minute scan", { timeout: 120_000 }, () => {
  it.each(CASES)("in %s on %s", (zone, date, times) => {
    const [year, month, day] = date.split("-").map(Number);
    for (const time of times) {
      const [hour, minute] = time.split(":").map(Number);
      const local = { year, month, day, hour, minute };
      expect([time, resolveLocalTime(local, zone)]).toEqual([time, minuteScan(local, zone)]);
    }
  });
});
