// The alarms of the "schedule-start" group: one per schedule that has a next alarm instant.
import { nextScheduleAlarmAt, type Schedule } from "./schedule";
import type { ScheduleAlarm } from "./scheduleAlarm";

export type ScheduleAlarmTexts = (schedule: Schedule, instant: number) => { title: string; body: string };

export function buildScheduleAlarms(
  schedules: readonly Schedule[],
  now: number,
  texts: ScheduleAlarmTexts,
): ScheduleAlarm[] {
  const alarms: ScheduleAlarm[] = [];
  for (const schedule of schedules) {
    const instant = nextScheduleAlarmAt(schedule, now);
    if (instant !== undefined) alarms.push({ id: schedule.id, fireAtMs: instant, ...texts(schedule, instant) });
  }
  return alarms;
}
