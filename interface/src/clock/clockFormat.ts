// Reading the system clock format, and the formatters that follow it.
import { isDesktopShell } from "../kernel/bridge";
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import type { ClockFormat, ClockFormatStore } from "./clockFormatStore";

export type ClockFormatReader = () => Promise<ClockFormat | null>;

/** The native answer inside the desktop shell; null at once outside it. */
export const readSystemClockFormat: ClockFormatReader = async () => {
  if (!isDesktopShell()) return null;
  const { invoke } = await import("../kernel/commands");
  return invoke<ClockFormat | null>("system_clock_format");
};

/** Fills the store from the reader; a failure or an unusable answer is logged and the store keeps its value. */
export async function loadClockFormat(
  store: ClockFormatStore,
  reader: ClockFormatReader = readSystemClockFormat,
): Promise<void> {
  try {
    const format = await reader();
    if (format === null || format === undefined) return;
    store.set(format);
  } catch (error) {
    logger.warn("clockFormat: reading the system clock format failed", { error: errorText(error) });
  }
}

export function formatTime(instant: number | Date, store: ClockFormatStore, timeZone?: string): string {
  const { locale, hour12 } = store.format;
  return new Intl.DateTimeFormat(locale, { hour: "numeric", minute: "2-digit", hour12, timeZone }).format(instant);
}

export function formatDateTime(instant: number | Date, store: ClockFormatStore, timeZone?: string): string {
  const { locale, hour12 } = store.format;
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short", hour12, timeZone }).format(instant);
}

const A_SUNDAY_NOON_UTC = Date.UTC(2026, 7, 23, 12);
const DAY_MS = 86_400_000;

/** The long name of a weekday, 0 = Sunday to 6 = Saturday. */
export function weekdayName(index: number, locale: string): string {
  return new Intl.DateTimeFormat(locale, { weekday: "long", timeZone: "UTC" }).format(
    A_SUNDAY_NOON_UTC + index * DAY_MS,
  );
}
