// The overlay records every overlay part shares, their defaults, and the rules that normalise what a caller, a
// saved layout or a window address supplies. Pure functions only: nothing here reaches a store or the shell.

export const OVERLAY_TYPES = ["translation", "viewer-count", "flags", "session-info", "qr", "custom-text"] as const;
/** Every type read from layouts, addresses and requests: the offered ones plus two that are never offered. */
export const KNOWN_OVERLAY_TYPES: readonly string[] = [...OVERLAY_TYPES, "combo", "composed"];

export type PositionPreset = "top-left" | "top-right" | "bottom-left" | "bottom-right" | "custom";
export const POSITION_PRESETS = ["top-left", "top-right", "bottom-left", "bottom-right"] as const;

export type DisplayMode = "scrolling" | "replace";

/** What an overlay's appearance and a caption window's appearance name alike: silence, sub-label, corrections. */
export interface CaptionTextSettings {
  clearAfterSilenceMs: number;
  subLabelText: string;
  subLabelColor: string;
  subLabelItalic: boolean;
  subLabelFontSizePx: number;
  highlightCorrections: boolean;
  fullWidthBackground: boolean;
}

export interface OverlayAppearance extends CaptionTextSettings {
  fontSizePx: number;
  weight: number;
  lineHeight: number;
  textColor: string;
  backgroundColor: string;
  backgroundOpacity: number;
  maxLines: number;
  mode: DisplayMode;
}

export interface OverlayPosition {
  preset: PositionPreset;
  x: number;
  y: number;
  verticalAnchor: "top" | "bottom";
}

export interface OverlayComposition {
  languages: string[];
  showCaptions: boolean;
  showFlags: boolean;
  showViewerCount: boolean;
  showLanguageStats: boolean;
  showSessionInfo: boolean;
  showQr: boolean;
  customText: string;
}

export interface OverlayGeometry {
  width: number;
  height: number;
}

export type ObsSizePreset = "caption" | "square" | "720p" | "1080p" | "vertical" | "custom";

export interface ObsSize {
  preset: ObsSizePreset;
  width: number;
  height: number;
}

export interface OverlayLanguageStat {
  code: string;
  flag: string | null;
  count: number;
}

export interface OverlayStats {
  viewerCount: number;
  sessionName?: string;
  joinUrl?: string;
  qrDataUrl?: string | null;
  languages?: OverlayLanguageStat[];
}

export interface WindowPosition {
  x: number;
  y: number;
}

/** What an overlay shows and where: the part a saved layout keeps. */
export interface OverlayDesign {
  type: string;
  language: string;
  appearance: OverlayAppearance;
  position: OverlayPosition;
  composition: OverlayComposition;
  geometry: OverlayGeometry;
  obsSize: ObsSize;
  windowPosition: WindowPosition | null;
}

export interface OverlayConfig extends OverlayDesign {
  overlayId: string;
  sessionId: string;
  rtlLanguages: string[];
  locked: boolean;
  demo: boolean;
  stats?: OverlayStats;
}

export interface OverlayRequest {
  sessionId: string;
  overlayId?: string;
  type?: string;
  language?: string;
  appearance?: Partial<OverlayAppearance>;
  position?: Partial<OverlayPosition>;
  composition?: Partial<OverlayComposition>;
  geometry?: Partial<OverlayGeometry>;
  obsSize?: Partial<ObsSize>;
  locked?: boolean;
  demo?: boolean;
  stats?: OverlayStats;
  windowPosition?: WindowPosition | null;
}

export interface CaptionAppearance extends CaptionTextSettings {
  language: string;
  fontFamily: string;
  fontSizePx: number;
  fontWeight: number;
  lineHeight: number;
  textColor: string;
  backgroundColor: string;
  backgroundOpacityPercent: number;
  displayMode: DisplayMode;
  maxLines: number;
  position: OverlayPosition;
  size: OverlayGeometry;
  showTitle: boolean;
  showQr: boolean;
}

export type CaptionAppearanceInput = Partial<Omit<CaptionAppearance, "position" | "size">> & {
  position?: Partial<OverlayPosition>;
  size?: Partial<OverlayGeometry>;
};

/** What both appearances start from: the caption text's look, whatever names each record gives the rest. */
const DEFAULT_TEXT = {
  fontSizePx: 42,
  lineHeight: 1.2,
  textColor: "#111111",
  backgroundColor: "#F5F5F0",
  maxLines: 2,
  clearAfterSilenceMs: 90000,
  subLabelText: "",
  subLabelColor: "#F5F5F0",
  subLabelItalic: true,
  subLabelFontSizePx: 18,
  highlightCorrections: true,
  fullWidthBackground: true,
} satisfies CaptionTextSettings & Partial<OverlayAppearance> & Partial<CaptionAppearance>;

export const DEFAULT_APPEARANCE: OverlayAppearance = {
  ...DEFAULT_TEXT,
  weight: 600,
  backgroundOpacity: 0.88,
  mode: "scrolling",
};

export const DEFAULT_CAPTION_APPEARANCE: CaptionAppearance = {
  ...DEFAULT_TEXT,
  language: "en",
  fontFamily: 'Inter, "Segoe UI", sans-serif',
  fontWeight: 600,
  backgroundOpacityPercent: 88,
  displayMode: "scrolling",
  position: { preset: "bottom-left", x: 80, y: 80, verticalAnchor: "bottom" },
  size: { width: 1200, height: 220 },
  showTitle: true,
  showQr: false,
};

export const EMPTY_COMPOSITION: OverlayComposition = {
  languages: [],
  showCaptions: false,
  showFlags: false,
  showViewerCount: false,
  showLanguageStats: false,
  showSessionInfo: false,
  showQr: false,
  customText: "",
};

export const OVERLAY_GEOMETRY_LIMITS = {
  width: { min: 320, max: 3840, default: 1280 },
  height: { min: 160, max: 2160, default: 360 },
} as const;

export const OBS_SIZE_PRESETS: Record<Exclude<ObsSizePreset, "custom">, OverlayGeometry> = {
  caption: { width: 1920, height: 280 },
  square: { width: 720, height: 720 },
  "720p": { width: 1280, height: 720 },
  "1080p": { width: 1920, height: 1080 },
  vertical: { width: 1080, height: 1920 },
};

/** A field counts as given when it is neither absent nor null. */
function given<T>(value: T | null | undefined): value is T {
  return value !== undefined && value !== null;
}

/** The fields of `over` that are given, laid over `base`. */
export function layGivenFields<T extends object>(base: T, over: object | null | undefined): T {
  const result = { ...base } as Record<string, unknown>;
  for (const [key, value] of Object.entries(over ?? {})) {
    if (given(value)) result[key] = value;
  }
  return result as T;
}

// ---------------------------------------------------------------------------------------------------------------
// Language codes and custom text

const LANGUAGE_CODE = /^[a-z]{2,3}(?:-[a-z0-9]{2,8})?$/;

export function normalizeLanguageCode(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const code = value.trim().toLowerCase();
  return LANGUAGE_CODE.test(code) ? code : undefined;
}

export function normalizeLanguages(value: unknown, fallback?: unknown): string[] {
  const codes: string[] = [];
  for (const element of Array.isArray(value) ? value : []) {
    const code = normalizeLanguageCode(element);
    if (code !== undefined && !codes.includes(code)) codes.push(code);
  }
  if (codes.length === 0 && fallback !== undefined) {
    const code = normalizeLanguageCode(fallback);
    return code === undefined ? [] : [code];
  }
  return codes;
}

export function sanitizeCustomText(value: unknown): string {
  if (typeof value !== "string") return "";
  let kept = "";
  for (const character of value) {
    const code = character.charCodeAt(0);
    if (code >= 32 && code !== 127) kept += character;
  }
  return kept.trim().slice(0, 80);
}

// ---------------------------------------------------------------------------------------------------------------
// Overlay types and compositions

interface TypeDefaults {
  flags: Partial<OverlayComposition>;
  captions: "always" | "when-language" | "never";
  position: OverlayPosition;
}

const bottomLeft = (y = 80): OverlayPosition => ({ preset: "bottom-left", x: 80, y, verticalAnchor: "bottom" });
const top = (preset: "top-left" | "top-right", y = 80): OverlayPosition => ({
  preset,
  x: 80,
  y,
  verticalAnchor: "top",
});

const TYPE_DEFAULTS: Record<string, TypeDefaults> = {
  translation: { flags: { showCaptions: true }, captions: "always", position: bottomLeft() },
  "viewer-count": { flags: { showViewerCount: true }, captions: "never", position: top("top-right") },
  flags: { flags: { showFlags: true, showLanguageStats: true }, captions: "never", position: top("top-left") },
  "session-info": { flags: { showSessionInfo: true }, captions: "never", position: top("top-left", 160) },
  qr: { flags: { showQr: true }, captions: "never", position: bottomLeft() },
  "custom-text": { flags: {}, captions: "never", position: bottomLeft() },
  combo: { flags: { showCaptions: true, showViewerCount: true }, captions: "always", position: bottomLeft() },
  composed: {
    flags: { showFlags: true, showViewerCount: true, showLanguageStats: true },
    captions: "when-language",
    position: bottomLeft(),
  },
};

function typeDefaults(type: string): TypeDefaults {
  return Object.hasOwn(TYPE_DEFAULTS, type) ? TYPE_DEFAULTS[type] : TYPE_DEFAULTS.translation;
}

export function defaultComposition(type: string, language: string): OverlayComposition {
  const defaults = typeDefaults(type);
  const composition: OverlayComposition = { ...EMPTY_COMPOSITION, ...defaults.flags };
  if (defaults.captions !== "never") {
    composition.languages = normalizeLanguages([language], language);
    composition.showCaptions = defaults.captions === "always" || composition.languages.length > 0;
  }
  return composition;
}

export function normalizeComposition(
  partial: Partial<OverlayComposition> | null | undefined,
  language: string,
): OverlayComposition {
  const source = partial ?? {};
  const showCaptions = source.showCaptions === true;
  return {
    languages: showCaptions ? normalizeLanguages(source.languages, language) : normalizeLanguages(source.languages),
    showCaptions,
    showFlags: source.showFlags === true,
    showViewerCount: source.showViewerCount === true,
    showLanguageStats: source.showLanguageStats === true,
    showSessionInfo: source.showSessionInfo === true,
    showQr: source.showQr === true,
    customText: sanitizeCustomText(source.customText),
  };
}

export function resolveComposition(
  type: string,
  language: string,
  partial?: Partial<OverlayComposition> | null,
): OverlayComposition {
  const defaults = defaultComposition(type, language);
  if (!given(partial)) return defaults;
  return normalizeComposition(layGivenFields(defaults, partial), language);
}

export function captionLanguagesOf(composition: OverlayComposition, fallback: string = "en"): string[] {
  if (!composition.showCaptions) return [];
  return composition.languages.length > 0 ? composition.languages : normalizeLanguages([fallback]);
}

export function hasCaptions(type: string, composition?: OverlayComposition): boolean {
  if (composition) return composition.showCaptions && captionLanguagesOf(composition).length > 0;
  return type === "translation" || type === "combo" || type === "composed";
}

export const hasCaptionsOf = hasCaptions;

// ---------------------------------------------------------------------------------------------------------------
// Window and browser-source sizes

function clampNumber(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

/** Rounded (halves up) and clamped; anything that is not a finite number after rounding is the lower bound. */
function clampDimension(value: unknown, limits: { min: number; max: number; default: number }): number {
  const rounded = given(value) ? (typeof value === "number" ? Math.round(value) : Number.NaN) : limits.default;
  return Number.isFinite(rounded) ? clampNumber(rounded, limits.min, limits.max) : limits.min;
}

export function clampGeometry(partial?: Partial<OverlayGeometry> | null): OverlayGeometry {
  return {
    width: clampDimension(partial?.width, OVERLAY_GEOMETRY_LIMITS.width),
    height: clampDimension(partial?.height, OVERLAY_GEOMETRY_LIMITS.height),
  };
}

export function defaultGeometry(composition: OverlayComposition): OverlayGeometry {
  if (composition.showQr) return { width: 480, height: 480 };
  if (composition.showFlags || composition.showLanguageStats) return { width: 1280, height: 720 };
  return { width: 1280, height: 360 };
}

function isObsSizePreset(value: unknown): value is ObsSizePreset {
  return value === "custom" || (typeof value === "string" && Object.hasOwn(OBS_SIZE_PRESETS, value));
}

export function resolveObsSize(partial?: Partial<ObsSize> | null, composition?: OverlayComposition): ObsSize {
  let preset: ObsSizePreset;
  if (isObsSizePreset(partial?.preset)) preset = partial.preset;
  else if (composition?.showQr) preset = "square";
  else if (composition?.showFlags) preset = "1080p";
  else preset = "caption";
  const size = preset === "custom" ? clampGeometry(partial) : OBS_SIZE_PRESETS[preset];
  return { preset, width: size.width, height: size.height };
}

// ---------------------------------------------------------------------------------------------------------------
// Positions and labels

export function defaultPosition(type: string): OverlayPosition {
  return { ...typeDefaults(type).position };
}

export function positionForPreset(preset: PositionPreset): OverlayPosition {
  return { preset, x: 80, y: 80, verticalAnchor: preset.startsWith("top") ? "top" : "bottom" };
}

export interface PlacementStyle {
  top?: number;
  bottom?: number;
  left?: number;
  right?: number;
}

export function positionStyle(position: OverlayPosition): PlacementStyle {
  switch (position.preset) {
    case "top-left":
      return { top: position.y, left: position.x };
    case "top-right":
      return { top: position.y, right: position.x };
    case "bottom-right":
      return { bottom: position.y, right: position.x };
    default:
      return { bottom: position.y, left: position.x };
  }
}

const HYPHENATED_LABEL_KEYS: Record<string, string> = {
  "viewer-count": "overlay.types.viewerCount",
  "session-info": "overlay.types.sessionInfo",
  "custom-text": "overlay.types.customText",
};

export function overlayTypeLabelKey(type: string): string {
  return Object.hasOwn(HYPHENATED_LABEL_KEYS, type) ? HYPHENATED_LABEL_KEYS[type] : `overlay.types.${type}`;
}

export function overlayWindowLabel(sessionId: string, overlayId: string): string {
  return `ov-${sessionId}-${overlayId}`;
}

// ---------------------------------------------------------------------------------------------------------------
// Appearance

type NumberRange = { min: number; max: number };

const APPEARANCE_RANGES: Partial<Record<keyof OverlayAppearance, NumberRange>> = {
  fontSizePx: { min: 14, max: 96 },
  backgroundOpacity: { min: 0, max: 1 },
  maxLines: { min: 1, max: 5 },
  clearAfterSilenceMs: { min: 15000, max: 600000 },
  subLabelFontSizePx: { min: 10, max: 48 },
};

/**
 * Each field from the input when given, else its default. Ranged numbers are clamped but not rounded; a ranged
 * field that is not a number (hand-edited storage, an old layout) takes its default.
 */
export function normalizeAppearance(partial: Partial<OverlayAppearance> | null | undefined = {}): OverlayAppearance {
  const appearance = layGivenFields(DEFAULT_APPEARANCE, partial) as OverlayAppearance;
  for (const [key, range] of Object.entries(APPEARANCE_RANGES) as [keyof OverlayAppearance, NumberRange][]) {
    const value = appearance[key];
    const isNumber = typeof value === "number" && !Number.isNaN(value);
    (appearance as unknown as Record<string, unknown>)[key] = isNumber
      ? clampNumber(value, range.min, range.max)
      : DEFAULT_APPEARANCE[key];
  }
  if (appearance.mode !== "replace") appearance.mode = "scrolling";
  return appearance;
}

export function normalizeCaptionAppearance(partial: CaptionAppearanceInput = {}): CaptionAppearance {
  const appearance = layGivenFields(DEFAULT_CAPTION_APPEARANCE, partial);
  if (appearance.displayMode !== "replace") appearance.displayMode = "scrolling";
  appearance.position = layGivenFields(DEFAULT_CAPTION_APPEARANCE.position, partial.position);
  appearance.size = layGivenFields(DEFAULT_CAPTION_APPEARANCE.size, partial.size);
  return appearance;
}

/** The settings of one caption box, from the overlay's appearance and the box's caption language. */
export function captionAppearanceOf(appearance: OverlayAppearance, language: string): CaptionAppearance {
  return normalizeCaptionAppearance({
    language,
    fontSizePx: appearance.fontSizePx,
    fontWeight: appearance.weight,
    lineHeight: appearance.lineHeight,
    textColor: appearance.textColor,
    backgroundColor: appearance.backgroundColor,
    backgroundOpacityPercent: Math.round(appearance.backgroundOpacity * 100),
    displayMode: appearance.mode,
    maxLines: appearance.maxLines,
    clearAfterSilenceMs: appearance.clearAfterSilenceMs,
    subLabelText: appearance.subLabelText,
    subLabelColor: appearance.subLabelColor,
    subLabelItalic: appearance.subLabelItalic,
    subLabelFontSizePx: appearance.subLabelFontSizePx,
    highlightCorrections: appearance.highlightCorrections,
    fullWidthBackground: appearance.fullWidthBackground,
  });
}
