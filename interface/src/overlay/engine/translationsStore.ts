// The captions of one overlay: a short list per session and caption language, merged by result id.
import { action, computed, makeObservable, observable } from "mobx";
import { isPartialRecord, recordLanguage, type CaptionRecord, type TranslateLanguage } from "./captionRecord";

export const BUCKET_LIMIT = 50;

/** Two records can be versions of one result when their languages are the same tag, or one has none. */
function sameResult(kept: CaptionRecord, incoming: CaptionRecord): boolean {
  if (kept.resultId !== incoming.resultId) return false;
  const keptLanguage = recordLanguage(kept);
  const incomingLanguage = recordLanguage(incoming);
  return (
    keptLanguage === undefined ||
    incomingLanguage === undefined ||
    keptLanguage.toLowerCase() === incomingLanguage.toLowerCase()
  );
}

/**
 * The bucket's list after the record arrived, or null when nothing changes: a partial never shortens or
 * reopens a final result, and a repeated identical partial is no update.
 */
export function mergeCaptionRecord(
  list: readonly CaptionRecord[],
  record: CaptionRecord,
  limit: number = BUCKET_LIMIT,
): CaptionRecord[] | null {
  const next = [...list];
  const index = next.findIndex((kept) => sameResult(kept, record));
  if (index < 0) {
    next.push(record);
  } else {
    const kept = next[index];
    if (!isPartialRecord(kept) && isPartialRecord(record)) {
      if ([...record.translatedText].length <= [...kept.translatedText].length) return null;
      next[index] = { ...record, isPartial: false };
    } else if (
      isPartialRecord(kept) &&
      isPartialRecord(record) &&
      kept.translatedText === record.translatedText &&
      kept.originalText === record.originalText
    ) {
      return null;
    } else {
      next[index] = record;
    }
  }
  return next.length > limit ? next.slice(next.length - limit) : next;
}

export function bucketKey(sessionId: string, language: string): string {
  return `${sessionId}::${language}`;
}

export class TranslationsStore {
  readonly limit = BUCKET_LIMIT;
  buckets = new Map<string, CaptionRecord[]>();
  translateLanguages: TranslateLanguage[] = [];

  constructor() {
    makeObservable(this, {
      buckets: observable.shallow,
      translateLanguages: observable.ref,
      rtlLanguageCodes: computed,
      add: action,
      setLanguages: action,
    });
  }

  get rtlLanguageCodes(): ReadonlySet<string> {
    return new Set(this.translateLanguages.filter((entry) => entry.rtl).map((entry) => entry.code));
  }

  add(sessionId: string, language: string, record: CaptionRecord): void {
    const key = bucketKey(sessionId, language);
    const next = mergeCaptionRecord(this.buckets.get(key) ?? [], record, this.limit);
    if (next) this.buckets.set(key, next);
  }

  setLanguages(languages: TranslateLanguage[]): void {
    this.translateLanguages = languages;
  }

  bucket(sessionId: string, language: string): readonly CaptionRecord[] | undefined {
    return this.buckets.get(bucketKey(sessionId, language));
  }
}
