// The results a caption box has taken, remembered after their records have left it: a caption that was pushed
// out by newer ones, or cleared after a silence, never comes back when it arrives again (sent once more through
// a new subscription, replayed by the overlay server, or held by the network and delivered late).
import { recordLanguage, type CaptionRecord } from "./captionRecord";

/** The record's language as results are told apart by it: lower case, none when it has none. */
export function resultLanguage(record: CaptionRecord): string | undefined {
  return recordLanguage(record)?.toLowerCase();
}

/** Two records are versions of one result when their ids are equal and their languages too, or one has none. */
export function sameResult(kept: CaptionRecord, incoming: CaptionRecord): boolean {
  return kept.resultId === incoming.resultId && languagesMatch(resultLanguage(kept), resultLanguage(incoming));
}

function languagesMatch(kept: string | undefined, incoming: string | undefined): boolean {
  return kept === undefined || incoming === undefined || kept === incoming;
}

export class ResultMemory {
  /** The languages taken under each result id, the oldest id first. */
  private readonly taken = new Map<string, (string | undefined)[]>();

  /** `limit` result ids are remembered; the oldest is forgotten first. */
  constructor(private readonly limit: number) {}

  has(record: CaptionRecord): boolean {
    const language = resultLanguage(record);
    return this.taken.get(record.resultId)?.some((kept) => languagesMatch(kept, language)) ?? false;
  }

  remember(record: CaptionRecord): void {
    if (this.has(record)) return;
    const languages = this.taken.get(record.resultId);
    if (languages) {
      languages.push(resultLanguage(record));
      return;
    }
    this.taken.set(record.resultId, [resultLanguage(record)]);
    if (this.taken.size > this.limit) this.taken.delete(this.taken.keys().next().value as string);
  }
}
