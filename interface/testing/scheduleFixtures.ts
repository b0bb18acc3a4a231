// Records and storage for the schedule tests.
import { createDefaultDraft } from "../src/live/host/sessionDraft";
import type { Schedule } from "../src/schedules/schedule";

export const BERLIN = "Europe/Berlin";
export const MIN = 60_000;
export const DAY = 86_400_000;

/** An instant of Berlin summer time (two hours ahead of UTC) on a given date. */
export const berlin = (date: string, hhmmss: string) => Date.parse(`${date}T${hhmmss}Z`) - 2 * 3_600_000;

/** A Sunday in Berlin summer time. */
export const SUNDAY = "2025-06-01";

export const scope = { environment: "prod", region: "eu", userId: "host-1" };

export function schedule(extra: Partial<Schedule> = {}): Schedule {
  return {
    id: "s1",
    ...scope,
    name: "Morning service",
    nameTemplate: "Morning {date}",
    venueId: "v1",
    weekday: "SUN",
    hour: 10,
    minute: 0,
    timeZone: BERLIN,
    draft: { ...createDefaultDraft(), inputLanguage: "en", sendStats: false },
    enabled: true,
    ...extra,
  };
}

export function memoryStorage(entries: Record<string, string> = {}): Storage & { writes: number } {
  const values = new Map(Object.entries(entries));
  return {
    writes: 0,
    get length() {
      return values.size;
    },
    clear: () => values.clear(),
    getItem: (key) => values.get(key) ?? null,
    key: (index) => [...values.keys()][index] ?? null,
    removeItem: (key) => void values.delete(key),
    setItem(key, value) {
      this.writes += 1;
      values.set(key, value);
    },
  };
}
