import { describe, expect, it } from "vitest";
import {
  localDateKey,
  nextLocalTimeAfter,
  nextOccurrence,
  previousOccurrence,
  resolveLocalTime,
  resolveLocalTimeDaysLater,
  weeklyOccurrences,
  zonedParts,
  type WeeklyRecurrence,
} from "./localTime";

const BERLIN = "Europe/Berlin";
const utc = (text: string) => Date.parse(`${text}Z`);

describe("resolveLocalTime", () => {
  it.each([
    [
      "an ordinary reading",
      { year: 2025, month: 6, day: 1, hour: 10, minute: 0 },
      { instant: utc("2025-06-01T08:00"), resolution: "exact" },
    ],
    [
      "a reading the spring change skips",
      { year: 2025, month: 3, day: 30, hour: 2, minute: 30 },
      { instant: utc("2025-03-30T01:00"), resolution: "gap" },
    ],
    [
      "a reading the autumn change repeats",
      { year: 2025, month: 10, day: 26, hour: 2, minute: 30 },
      { instant: utc("2025-10-26T00:30"), resolution: "overlap", alternativeInstant: utc("2025-10-26T01:30") },
    ],
  ])("in Berlin: %s", (_name, local, expected) => {
    expect(resolveLocalTime(local, BERLIN)).toEqual(expected);
  });

  it("a date the zone skips entirely resolves to the first reading after it", () => {
    // Samoa moved across the date line: 29 December 2011 23:59 was followed by 31 December 00:00.
    const skipped = resolveLocalTime({ year: 2011, month: 12, day: 30, hour: 12, minute: 0 }, "Pacific/Apia");
    expect(skipped.resolution).toBe("gap");
    expect(zonedParts(skipped.instant, "Pacific/Apia")).toMatchObject({
      year: 2011,
      month: 12,
      day: 31,
      hour: 0,
      minute: 0,
    });
    expect(skipped.instant).toBe(utc("2011-12-30T10:00"));
  });

  it("moves the date across a month and a year end", () => {
    const local = { year: 2025, month: 12, day: 31, hour: 9, minute: 15 };
    expect(resolveLocalTimeDaysLater(local, 1, "UTC").instant).toBe(utc("2026-01-01T09:15"));
    expect(resolveLocalTimeDaysLater({ ...local, month: 2, day: 28 }, 1, "UTC").instant).toBe(utc("2025-03-01T09:15"));
  });
});

describe("weekly occurrences", () => {
  const sunday10: WeeklyRecurrence = { weekday: "SUN", hour: 10, minute: 0, timeZone: BERLIN };
  // Sunday 1 June 2025; Berlin is two hours ahead of UTC.
  const at = (hhmm: string) => utc(`2025-06-01T${hhmm}`) - 2 * 3_600_000;

  it("on a Sunday at 09:00, next is today at 10:00 and previous last Sunday", () => {
    expect(nextOccurrence(sunday10, at("09:00"))).toBe(at("10:00"));
    expect(previousOccurrence(sunday10, at("09:00"))).toBe(at("10:00") - 7 * 86_400_000);
  });

  it("at exactly 10:00, previous is now and next a week later", () => {
    expect(previousOccurrence(sunday10, at("10:00"))).toBe(at("10:00"));
    expect(nextOccurrence(sunday10, at("10:00"))).toBe(at("10:00") + 7 * 86_400_000);
  });

  it("lists two or three instants in ascending order", () => {
    const list = weeklyOccurrences(sunday10, at("09:00"));
    expect(list).toEqual([at("10:00") - 7 * 86_400_000, at("10:00"), at("10:00") + 7 * 86_400_000]);
    const midweek = weeklyOccurrences(sunday10, at("09:00") + 3 * 86_400_000);
    expect(midweek).toEqual([at("10:00"), at("10:00") + 7 * 86_400_000]);
  });

  it("an occurrence on the spring-change Sunday falls after the jump", () => {
    const early: WeeklyRecurrence = { weekday: "SUN", hour: 2, minute: 30, timeZone: BERLIN };
    expect(nextOccurrence(early, utc("2025-03-29T12:00"))).toBe(utc("2025-03-30T01:00"));
  });
});

describe("nextLocalTimeAfter", () => {
  const now = utc("2025-06-01T21:50"); // 23:50 in Berlin
  it.each([
    [0, 10, utc("2025-06-01T22:10")],
    [23, 55, utc("2025-06-01T21:55")],
    [23, 50, utc("2025-06-02T21:50")],
  ])("at 23:50 for %i:%i", (hour, minute, expected) => {
    expect(nextLocalTimeAfter(now, hour, minute, BERLIN)).toBe(expected);
  });
});

describe("localDateKey", () => {
  it("gives the local date after local midnight but before UTC midnight", () => {
    const instant = utc("2025-06-01T22:30"); // 00:30 on 2 June in Berlin
    expect(localDateKey(instant, BERLIN)).toBe("2025-06-02");
    expect(localDateKey(instant, "UTC")).toBe("2025-06-01");
  });
});
