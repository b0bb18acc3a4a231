// What a caption window shows: the overlay's ids and settings read from its address, or from the config frame
// of a browser source (each with its default when absent or unparsable), then taken over from each config event.
import {
  KNOWN_OVERLAY_TYPES,
  defaultPosition,
  normalizeAppearance,
  resolveComposition,
  type OverlayAppearance,
  type OverlayComposition,
  type OverlayPosition,
  type OverlayStats,
  type PositionPreset,
} from "./overlayModel";

export interface OverlayAddress {
  overlayId: string;
  sessionId: string;
  language: string;
  type: string;
  composition: OverlayComposition;
  demo: boolean;
  appearance: OverlayAppearance;
  position: OverlayPosition;
}

/** The parsed JSON value of a query key; undefined when the key is absent or its value does not parse. */
function jsonParam(query: URLSearchParams, key: string): unknown {
  const text = query.get(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** An object with a text preset as a position (x and y 80 unless given); anything else gives none. */
function readPosition(value: unknown): OverlayPosition | undefined {
  if (!isRecord(value) || typeof value.preset !== "string") return undefined;
  const preset = value.preset as PositionPreset;
  const anchor = value.verticalAnchor;
  return {
    preset,
    x: typeof value.x === "number" ? value.x : 80,
    y: typeof value.y === "number" ? value.y : 80,
    verticalAnchor: anchor === "top" || anchor === "bottom" ? anchor : preset.startsWith("top") ? "top" : "bottom",
  };
}

/** An overlay's settings as an address or a config frame gives them, read but not checked yet. */
export interface OverlayAddressValues {
  overlayId: string;
  sessionId: string;
  demo: boolean;
  language?: unknown;
  type?: unknown;
  composition?: unknown;
  appearance?: unknown;
  position?: unknown;
}

/** The settings from values already read, each with its default when absent or unusable. */
export function overlayAddressOf(values: OverlayAddressValues): OverlayAddress {
  const language = typeof values.language === "string" ? values.language : "en";
  const type =
    typeof values.type === "string" && KNOWN_OVERLAY_TYPES.includes(values.type) ? values.type : "translation";
  const { composition, appearance } = values;
  return {
    overlayId: values.overlayId,
    sessionId: values.sessionId,
    language,
    type,
    composition: resolveComposition(type, language, isRecord(composition) ? composition : undefined),
    demo: values.demo,
    appearance: normalizeAppearance(isRecord(appearance) ? appearance : {}),
    position: readPosition(values.position) ?? defaultPosition(type),
  };
}

export function readOverlayAddress(search: string): OverlayAddress {
  const query = new URLSearchParams(search.startsWith("?") ? search.slice(1) : search);
  const demo = query.get("demo");
  return overlayAddressOf({
    overlayId: query.get("overlayId") ?? "",
    sessionId: query.get("sessionId") ?? "",
    demo: demo === "1" || demo === "true",
    language: query.get("language"),
    type: query.get("type"),
    composition: jsonParam(query, "composition"),
    appearance: jsonParam(query, "appearance"),
    position: jsonParam(query, "position"),
  });
}

/** What a window draws: its address's settings, without the ids, and what the feed adds to them. */
export interface OverlaySettings extends Omit<OverlayAddress, "overlayId" | "sessionId"> {
  stats: OverlayStats;
  locked: boolean;
  rtlLanguages: string[];
}

export function initialSettings(address: OverlayAddress): OverlaySettings {
  return {
    language: address.language,
    type: address.type,
    composition: address.composition,
    demo: address.demo,
    appearance: address.appearance,
    position: address.position,
    stats: { viewerCount: 0 },
    locked: true,
    rtlLanguages: [],
  };
}

/** A config event's payload: an object whose overlayId and sessionId are texts; anything else is none. */
export function asConfigPayload(payload: unknown): Record<string, unknown> | null {
  return isRecord(payload) && typeof payload.overlayId === "string" && typeof payload.sessionId === "string"
    ? payload
    : null;
}

/**
 * The settings after a config event. The overlay type is the payload's overlayType when it is a text (config
 * frames of browser sources carry "config" as their type), else its type. Position and stats change only when
 * the payload carries them.
 */
export function applyConfigPayload(settings: OverlaySettings, payload: Record<string, unknown>): OverlaySettings {
  const language = typeof payload.language === "string" && payload.language ? payload.language : settings.language;
  const type =
    typeof payload.overlayType === "string"
      ? payload.overlayType
      : typeof payload.type === "string"
        ? payload.type
        : settings.type;
  const composition = isRecord(payload.composition) ? payload.composition : undefined;
  const rtlLanguages = Array.isArray(payload.rtlLanguages)
    ? payload.rtlLanguages.filter((code): code is string => typeof code === "string")
    : [];
  return {
    language,
    type,
    composition: resolveComposition(type, language, composition),
    demo: payload.demo === true,
    appearance: normalizeAppearance(isRecord(payload.appearance) ? payload.appearance : {}),
    position: readPosition(payload.position) ?? settings.position,
    stats: isRecord(payload.stats) ? (payload.stats as unknown as OverlayStats) : settings.stats,
    locked: typeof payload.locked === "boolean" ? payload.locked : settings.locked,
    rtlLanguages,
  };
}
