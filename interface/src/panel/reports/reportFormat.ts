import type { Tone } from "../../kit";

/** The report page of a session on the region's web frontend. */
export function reportUrl(frontendUrl: string | undefined, sessionId: string): string {
  const base = (frontendUrl ?? "").replace(/\/$/, "");
  return `${base}/session-report/${sessionId}`;
}

/** h:mm:ss from an hour on, else m:ss; nothing for a missing or negative duration. */
export function formatDuration(durationMs: unknown): string | null {
  if (typeof durationMs !== "number" || !Number.isFinite(durationMs) || durationMs < 0) return null;
  const seconds = Math.round(durationMs / 1000);
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  const two = (value: number) => String(value).padStart(2, "0");
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

const REPORT_STATUS_TONES: Record<string, Tone> = {
  SENT: "success",
  SENDING: "info",
  EDITED: "info",
  PENDING_REVIEW: "warn",
  FAILED: "danger",
};

export function reportStatusBadge(reportStatus: string | null | undefined): { tone: Tone; key: string } {
  if (!reportStatus) return { tone: "neutral", key: "reports.status.NONE" };
  return { tone: REPORT_STATUS_TONES[reportStatus] ?? "neutral", key: `reports.status.${reportStatus}` };
}
