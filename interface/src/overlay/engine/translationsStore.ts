// The captions of one overlay: a short list per session and caption language, merged by result id, each result
// shown once for the window's life.
import { action, computed, makeObservable, observable } from "mobx";
import { isPartialRecord, type CaptionRecord, type TranslateLanguage } from "./captionRecord";
import { ResultMemory, sameResult } from "./resultMemory";

export const BUCKET_LIMIT = 50;
/**
 * Result ids a bucket remembers after their records left it: more than the captions of a long outage, which
 * arrive together once the network is back.
 */
export const REMEMBERED_RESULTS = 1000;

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
  /** Per bucket, the results it has taken (the newest REMEMBERED_RESULTS), also those whose records left it. */
  private readonly taken = new Map<string, ResultMemory>();

  constructor() {
    makeObservable(this, {
      buckets: observable.shallow,
      translateLanguages: observable.ref,
      rtlLanguageCodes: computed,
      add: action,
      clear: action,
      setLanguages: action,
    });
  }

  get rtlLanguageCodes(): ReadonlySet<string> {
    return new Set(this.translateLanguages.filter((entry) => entry.rtl).map((entry) => entry.code));
  }

  /** Files the record, unless its result has already left the bucket: a caption is never shown a second time. */
  add(sessionId: string, language: string, record: CaptionRecord): void {
    const key = bucketKey(sessionId, language);
    const list = this.buckets.get(key) ?? [];
    const taken = this.resultsOf(key);
    if (taken.has(record) && !list.some((kept) => sameResult(kept, record))) return;
    const next = mergeCaptionRecord(list, record, this.limit);
    if (!next) return;
    taken.remember(record);
    this.buckets.set(key, next);
  }

  /** Empties the bucket, as its box does after a silence; the results it held stay taken. */
  clear(sessionId: string, language: string): void {
    const key = bucketKey(sessionId, language);
    if (this.buckets.get(key)?.length) this.buckets.set(key, []);
  }

  setLanguages(languages: TranslateLanguage[]): void {
    this.translateLanguages = languages;
  }

  bucket(sessionId: string, language: string): readonly CaptionRecord[] | undefined {
    return this.buckets.get(bucketKey(sessionId, language));
  }

  private resultsOf(key: string): ResultMemory {
    let taken = this.taken.get(key);
    if (!taken) {
      taken = new ResultMemory(REMEMBERED_RESULTS);
      this.taken.set(key, taken);
    }
    return taken;
  }
}
