// Caption records as overlays receive them, their languages, and which caption box of an overlay a record
// belongs to.

export interface CaptionRecord {
  resultId: string;
  translatedText: string;
  originalText?: string;
  isPartial?: boolean;
  targetLanguage?: string;
  language?: string;
  [key: string]: unknown;
}

/** The payload as a caption record: it needs a text resultId and a text translatedText. */
export function asCaptionRecord(payload: unknown): CaptionRecord | null {
  if (typeof payload !== "object" || payload === null) return null;
  const record = payload as Record<string, unknown>;
  return typeof record.resultId === "string" && typeof record.translatedText === "string"
    ? (record as CaptionRecord)
    : null;
}

export function isPartialRecord(record: CaptionRecord): boolean {
  return record.isPartial === true;
}

/** The record's targetLanguage, else its language; an empty text counts as none. */
export function recordLanguage(record: CaptionRecord): string | undefined {
  for (const value of [record.targetLanguage, record.language]) {
    if (typeof value === "string" && value.length > 0) return value;
  }
  return undefined;
}

/** The part of a language tag before its first hyphen, in lower case. */
export function primarySubtag(tag: string): string {
  return tag.split("-")[0].toLowerCase();
}

export interface CaptionLanguageChoice {
  /** The caption language whose box gets the record, as the overlay writes it. */
  language: string;
  /** Neither the tag nor the primary subtag matched a caption language or the window language. */
  unmatched: boolean;
}

/**
 * The caption language for a record of the incoming language: the caption language equal to it (ignoring case),
 * else the first with the same primary subtag, else the window language. So zh-hans and zh-hant, or pt and
 * pt-br, each keep a box of their own.
 */
export function chooseCaptionLanguage(
  incoming: string,
  captionLanguages: readonly string[],
  windowLanguage: string,
): CaptionLanguageChoice {
  const tag = incoming.toLowerCase();
  const exact = captionLanguages.find((language) => language.toLowerCase() === tag);
  if (exact !== undefined) return { language: exact, unmatched: false };
  const primary = primarySubtag(incoming);
  const sibling = captionLanguages.find((language) => primarySubtag(language) === primary);
  if (sibling !== undefined) return { language: sibling, unmatched: false };
  return { language: windowLanguage, unmatched: primary !== primarySubtag(windowLanguage) };
}

const DEFAULT_RTL_CODES = ["ar", "he", "fa", "ur"];

export interface TranslateLanguage {
  code: string;
  rtl: boolean;
}

/**
 * One entry per caption language: its primary subtag, right-to-left when the config's list names it (or, with
 * an empty list, when it is one of the usual right-to-left scripts).
 */
export function translateLanguagesOf(
  captionLanguages: readonly string[],
  rtlLanguages: readonly string[],
): TranslateLanguage[] {
  const rtl = new Set(rtlLanguages.length > 0 ? rtlLanguages.map((code) => code.toLowerCase()) : DEFAULT_RTL_CODES);
  return captionLanguages.map((language) => {
    const code = primarySubtag(language);
    return { code, rtl: rtl.has(code) };
  });
}
