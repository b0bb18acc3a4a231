// Overlay frame types and the browser sources' background: as the control window stores and sends it, and as
// a browser-source address carries it in its "bg" query key.

export const OBS_FRAME_TYPES = ["translation", "clear", "config", "background"] as const;
export type ObsFrameType = (typeof OBS_FRAME_TYPES)[number];

export type ObsBackgroundMode = { kind: "transparent" } | { kind: "chroma" | "solid"; hex: string };

const HEX_COLOUR = /^[0-9a-fA-F]{6}$/;

/** Six hexadecimal digits (after trimming and one leading "#"), in the case they were written; else none. */
function hexDigits(text: string): string | undefined {
  const trimmed = text.trim();
  const digits = trimmed.startsWith("#") ? trimmed.slice(1) : trimmed;
  return HEX_COLOUR.test(digits) ? digits : undefined;
}

/** Reads a "bg" query value: "chroma=<hex>" or "solid=<hex>"; anything else is transparent. */
export function parseBackgroundParam(value: string | null | undefined): ObsBackgroundMode {
  if (value === null || value === undefined) return { kind: "transparent" };
  if (value.startsWith("chroma=")) return { kind: "chroma", hex: hexDigits(value.slice(7)) ?? "00FF00" };
  if (value.startsWith("solid=")) return { kind: "solid", hex: hexDigits(value.slice(6)) ?? "0f172a" };
  return { kind: "transparent" };
}

/** The CSS background of a mode, as background frames carry it. */
export function backgroundModeCss(mode: ObsBackgroundMode): string {
  return mode.kind === "transparent" ? "transparent" : `#${mode.hex}`;
}
