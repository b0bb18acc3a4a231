// Small presentation rules of the live panel.
import type { StatusState } from "../../kit/bits";

const pad = (value: number) => String(value).padStart(2, "0");

/** Hours, minutes and seconds, each at least two digits. */
export function formatElapsed(ms: number): string {
  const seconds = Math.floor(ms / 1000);
  return [Math.floor(seconds / 3600), Math.floor((seconds % 3600) / 60), seconds % 60].map(pad).join(":");
}

export function latencyDotState(quality: string | null | undefined): StatusState {
  if (quality === "excellent" || quality === "good") return "live";
  if (quality === "fair") return "warn";
  if (quality === "poor") return "danger";
  return "idle";
}
