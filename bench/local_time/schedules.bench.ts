// Local-time arithmetic behind the schedules: one resolution (a 72-hour minute scan), one weekly occurrence
// list, and the "schedule-start" alarm list for ten schedules. Numbers are printed, never asserted.
import { bench, describe } from "vitest";
import { resolveLocalTime, weeklyOccurrences } from "../../interface/src/schedules/localTime";
import { buildScheduleAlarms } from "../../interface/src/schedules/scheduleStartAlarms";
import type { Schedule } from "../../interface/src/schedules/schedule";

const NOW = Date.UTC(2025, 5, 4, 12, 0);
const WEEKDAYS = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"] as const;
const ZONES = ["Europe/Berlin", "America/New_York", "Asia/Tokyo", "Australia/Sydney", "Pacific/Apia"];

const schedules: Schedule[] = Array.from({ length: 10 }, (_, index) => ({
  id: `s${index}`,
  environment: "prod",
  region: "eu",
  userId: "host",
  name: `Schedule ${index}`,
  nameTemplate: "",
  venueId: "v1",
  weekday: WEEKDAYS[index % 7],
  hour: 8 + index,
  minute: 15,
  timeZone: ZONES[index % ZONES.length],
  enabled: true,
}));

describe("local time", () => {
  bench("resolveLocalTime (Europe/Berlin)", () => {
    resolveLocalTime({ year: 2025, month: 10, day: 26, hour: 2, minute: 30 }, "Europe/Berlin");
  });
  bench("weeklyOccurrences (Sunday 10:00, Europe/Berlin)", () => {
    weeklyOccurrences({ weekday: "SUN", hour: 10, minute: 0, timeZone: "Europe/Berlin" }, NOW);
  });
  bench("schedule-start alarm list, 10 schedules", () => {
    buildScheduleAlarms(schedules, NOW, (schedule) => ({ title: "Scheduled session starting", body: schedule.name }));
  });
});
