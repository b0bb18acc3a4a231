// Which caption languages an overlay needs, in the normalised form its caption window and its config use.
import { captionLanguagesOf, hasCaptions, resolveComposition, type OverlayComposition } from "./overlayModel";

/**
 * A composition that says whether it shows captions gives its caption languages (the language as fallback); else
 * the caption types need their language. Always lower-case tags, as the overlay's config holds them, so a
 * language asked for as "pt-BR" names the same subscription before and after the first update.
 */
export function outputCaptionLanguages(
  type: string,
  language: string,
  composition?: Partial<OverlayComposition> | null,
): string[] {
  const decides = composition !== undefined && composition !== null && Object.hasOwn(composition, "showCaptions");
  if (!decides && !hasCaptions(type)) return [];
  return captionLanguagesOf(resolveComposition(type, language, decides ? composition : undefined), language);
}

/** The code up to the first hyphen, in lower case. */
export function baseLanguage(language: string): string {
  return language.split("-")[0].toLowerCase();
}
