// The browser-source size choices of the overlay forms.
import { OBS_SIZE_PRESETS, type ObsSize, type ObsSizePreset } from "../../overlay/model/overlayModel";

export const OBS_SIZE_PRESET_KEYS: readonly ObsSizePreset[] = [
  "caption",
  "square",
  "720p",
  "1080p",
  "vertical",
  "custom",
];

export const obsSizeLabelKey = (key: ObsSizePreset) => `overlay.obsPresets.${key}`;

const CUSTOM_LIMITS = { width: { min: 320, max: 3840 }, height: { min: 160, max: 2160 } } as const;

function clampTyped(text: string, limits: { min: number; max: number }): number {
  const rounded = Math.round(Number(text));
  if (text.trim() === "" || !Number.isFinite(rounded)) return limits.min;
  return Math.min(limits.max, Math.max(limits.min, rounded));
}

/** The OBS size of a key; for "custom" the typed width and height, rounded and kept within their limits. */
export function obsSizeFor(key: ObsSizePreset, customWidth: string, customHeight: string): ObsSize {
  if (key !== "custom") return { preset: key, ...OBS_SIZE_PRESETS[key] };
  return {
    preset: "custom",
    width: clampTyped(customWidth, CUSTOM_LIMITS.width),
    height: clampTyped(customHeight, CUSTOM_LIMITS.height),
  };
}
