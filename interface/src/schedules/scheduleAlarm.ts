// The alarm the native alarm thread keeps and fires, and the event it sends back.

export const SCHEDULE_START_GROUP = "schedule-start";
export const SESSION_DEADLINE_GROUP = "session-deadline";

export interface ScheduleAlarm {
  id: string;
  /** Integral milliseconds since the Unix epoch. */
  fireAtMs: number;
  title: string;
  body: string;
}

export interface ScheduleAlarmEvent {
  group: string;
  id: string;
}
