import type { Tone } from "../../kit";

export const SESSION_STATUSES = [
  { status: "ACTIVE", tone: "live" },
  { status: "CREATED", tone: "info" },
  { status: "TERMINATED", tone: "neutral" },
] as const satisfies ReadonlyArray<{ status: string; tone: Tone }>;

export type SessionStatusFilter = "all" | (typeof SESSION_STATUSES)[number]["status"];

/** "sessions.filter" and the status with its first letter kept and the rest in lower case. */
export function statusLabelKey(status: string): string {
  return `sessions.filter${status.charAt(0)}${status.slice(1).toLowerCase()}`;
}

export const SESSION_PERIODS = [
  { period: "TODAY", labelKey: "sessions.filterToday" },
  { period: "THIS_WEEK", labelKey: "sessions.filterThisWeek" },
  { period: "THIS_MONTH", labelKey: "sessions.filterThisMonth" },
  { period: "ALL_TIME", labelKey: "sessions.filterAllTime" },
] as const;

export type SessionPeriod = (typeof SESSION_PERIODS)[number]["period"];

export const SESSIONS_PAGE_SIZE = 20;
