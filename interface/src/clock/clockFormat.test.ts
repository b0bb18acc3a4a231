import { afterEach, describe, expect, it, vi } from "vitest";
import { logger } from "../kernel/logger";
import { formatDateTime, formatTime, loadClockFormat, weekdayName } from "./clockFormat";
import { ClockFormatStore } from "./clockFormatStore";

afterEach(() => {
  vi.restoreAllMocks();
});

const WARNING = "clockFormat: reading the system clock format failed";
const initial = { locale: "en-GB", hour12: false };

describe("loadClockFormat", () => {
  it("takes the system's format", async () => {
    const store = new ClockFormatStore(initial);
    await loadClockFormat(store, async () => ({ locale: "en-US", hour12: true }));
    expect(store.format).toEqual({ locale: "en-US", hour12: true });
  });

  it("keeps the format on a null answer without a warning", async () => {
    const warn = vi.spyOn(logger, "warn");
    const store = new ClockFormatStore(initial);
    await loadClockFormat(store, async () => null);
    expect(store.format).toEqual(initial);
    expect(warn).not.toHaveBeenCalled();
  });

  it.each([
    ["a refused command", () => Promise.reject("Command system_clock_format not allowed by ACL"), "not allowed by ACL"],
    ["an empty locale", async () => ({ locale: "", hour12: true }), "empty"],
    ["a locale with a codeset", async () => ({ locale: "en-US.UTF-8", hour12: true }), "en-US.UTF-8"],
  ])("keeps the format and warns on %s", async (_name, reader, detail) => {
    const warn = vi.spyOn(logger, "warn");
    const store = new ClockFormatStore(initial);
    await loadClockFormat(store, reader);
    expect(store.format).toEqual(initial);
    expect(warn).toHaveBeenCalledWith(WARNING, { error: expect.stringContaining(detail) });
    expect(() => formatTime(0, store, "UTC")).not.toThrow();
  });
});

describe("formatters", () => {
  const noon = Date.UTC(2026, 2, 5, 13, 7);

  it.each([
    [{ locale: "en-US", hour12: true }, "UTC", "1:07 PM"],
    [{ locale: "en-US", hour12: false }, "UTC", "13:07"],
    [{ locale: "de-DE", hour12: false }, "Asia/Tokyo", "22:07"],
  ])("formatTime in %j and %s", (format, zone, text) => {
    expect(formatTime(noon, new ClockFormatStore(format), zone).replace(/\u202f/g, " ")).toBe(text);
  });

  it("formatDateTime gives the medium date and short time", () => {
    const text = formatDateTime(noon, new ClockFormatStore({ locale: "en-US", hour12: true }), "UTC");
    expect(text.replace(/\u202f/g, " ")).toBe("Mar 5, 2026, 1:07 PM");
  });

  it.each([
    [0, "en-US", "Sunday"],
    [6, "en-US", "Saturday"],
    [1, "de-DE", "Montag"],
  ])("weekdayName(%i, %s) is %s", (index, locale, name) => {
    expect(weekdayName(index, locale)).toBe(name);
  });
});
