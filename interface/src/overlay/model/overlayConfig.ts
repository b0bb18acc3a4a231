// Building an overlay's complete configuration from a request and its previous configuration. Only the control
// window builds configurations; caption windows and browser sources receive them whole.
import {
  clampGeometry,
  defaultGeometry,
  defaultPosition,
  layGivenFields,
  normalizeAppearance,
  resolveComposition,
  resolveObsSize,
  type OverlayComposition,
  type OverlayConfig,
  type OverlayRequest,
} from "./overlayModel";

/** An entry of the host's transcription-language list, as far as overlays read it. */
export interface TranscribeLanguageFlag {
  code: string;
  rtl?: boolean | null;
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === "string" && value.length > 0;
}

/**
 * The request's fields win over the previous configuration's, which win over the defaults. The right-to-left
 * codes are those of the transcription languages flagged rtl at this moment.
 */
export function buildOverlayConfig(
  request: OverlayRequest,
  previous: OverlayConfig | undefined,
  transcribeLanguages: readonly TranscribeLanguageFlag[],
): OverlayConfig {
  const type = request.type ?? previous?.type ?? "translation";
  const language = nonEmptyText(request.language)
    ? request.language
    : nonEmptyText(previous?.language)
      ? previous.language
      : "en";
  const partial = layGivenFields<Partial<OverlayComposition>>({ ...previous?.composition }, request.composition);
  const composition = resolveComposition(type, language, partial);
  const givenGeometry = request.geometry ?? previous?.geometry;
  const config: OverlayConfig = {
    overlayId: request.overlayId ?? previous?.overlayId ?? crypto.randomUUID(),
    sessionId: request.sessionId,
    type,
    language,
    appearance: normalizeAppearance(layGivenFields({ ...previous?.appearance }, request.appearance)),
    position: layGivenFields(layGivenFields(defaultPosition(type), previous?.position), request.position),
    composition,
    geometry: givenGeometry ? clampGeometry(givenGeometry) : defaultGeometry(composition),
    obsSize: resolveObsSize(request.obsSize ?? previous?.obsSize, composition),
    rtlLanguages: transcribeLanguages.filter((entry) => entry.rtl === true).map((entry) => entry.code),
    locked: request.locked ?? previous?.locked ?? true,
    demo: request.demo ?? previous?.demo ?? false,
    windowPosition: request.windowPosition !== undefined ? request.windowPosition : (previous?.windowPosition ?? null),
  };
  const stats = request.stats ?? previous?.stats;
  if (stats) config.stats = stats;
  return config;
}
