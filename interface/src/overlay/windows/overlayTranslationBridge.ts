// Captions and demo lines to the caption windows: the caption windows' output of the orchestration, which sends
// each caption to the one window it is for, and demo lines played into one window; the newest captions of each
// window are sent again to a page that listens anew (reloaded, or its window reopened after a close). The caption
// windows store opens, configures and closes the windows themselves.
import { clearIntervalFn, setIntervalFn, type TimerHandle } from "../../kernel/timers";
import { asCaptionRecord, isPartialRecord, type CaptionRecord } from "../engine/captionRecord";
import { resultLanguage } from "../engine/resultMemory";
import { mergeCaptionRecord } from "../engine/translationsStore";
import { baseLanguage } from "../model/captionLanguages";
import type { CaptionOutput, OutputOverlay } from "../model/captionOutput";
import { captionLanguagesOf, overlayWindowLabel, type OverlayConfig } from "../model/overlayModel";
import { overlayTranslationEvent, shellEmitApi, type EmitApi } from "./captionWindowEvents";

export const DEMO_INTERVAL_MS = 2500;
/** The captions of a window kept to be sent again: as many as a browser source is sent when it connects. */
export const KEPT_CAPTIONS = 30;

export const DEMO_LINES: Record<"en" | "ar", readonly string[]> = {
  en: [
    "Welcome to this morning’s gathering — we are glad you are here.",
    "Please stand with us as we read from the Gospel of John, chapter one.",
    "The Lord is my shepherd; I shall not want.",
  ],
  ar: [
    "مرحباً بكم في اجتماع هذا الصباح، ونحن فرحون بحضوركم.",
    "الرب راعي فلا يعوزني شيء.",
    "لنقف معاً للقراءة من إنجيل يوحنا.",
  ],
};

export interface BridgeOverlays {
  getById(overlayId: string): OverlayConfig | undefined;
}

/** What a window was last sent: its newest captions, and when each of their languages last changed. */
interface SentCaptions {
  records: CaptionRecord[];
  changedAt: Map<string | undefined, number>;
}

export class OverlayTranslationBridge implements CaptionOutput {
  readonly name = "caption-windows";
  private readonly demos = new Map<string, TimerHandle>();
  /** Demo runs started so far: each run's lines have result ids of their own, since a window shows a result once. */
  private demoRuns = 0;

  private readonly sent = new Map<string, SentCaptions>();

  constructor(
    private readonly overlays: BridgeOverlays,
    private readonly emitApi: EmitApi = shellEmitApi,
    private readonly demoIntervalMs: number = DEMO_INTERVAL_MS,
    private readonly now: () => number = Date.now,
  ) {}

  /** Sends the caption to the overlay's window, and keeps it for a page of that window that listens anew. */
  async caption({ overlayId, sessionId }: OutputOverlay, record: Record<string, unknown>): Promise<void> {
    this.keep(overlayId, record);
    await this.emitApi.emitTo(overlayWindowLabel(sessionId, overlayId), overlayTranslationEvent(overlayId), record);
  }

  overlayRemoved({ overlayId }: OutputOverlay): void {
    this.sent.delete(overlayId);
  }

  /**
   * Sends a window whose page listens anew the captions it showed, oldest first: those of each language whose
   * box has not been cleared by its silence since (a box clears once its newest caption is final and nothing
   * changed for the overlay's silence time).
   */
  async replay(overlay: OverlayConfig): Promise<void> {
    const sent = this.sent.get(overlay.overlayId);
    if (!sent) return;
    const cleared = new Set<string | undefined>();
    for (const [language, changedAt] of sent.changedAt) {
      const newest = [...sent.records].reverse().find((record) => resultLanguage(record) === language);
      const silent = this.now() - changedAt >= overlay.appearance.clearAfterSilenceMs;
      if (newest && !isPartialRecord(newest) && silent) cleared.add(language);
    }
    const label = overlayWindowLabel(overlay.sessionId, overlay.overlayId);
    const shown = sent.records.filter((record) => !cleared.has(resultLanguage(record)));
    // Sent in order, without waiting for one before the next.
    await Promise.all(
      shown.map((record) => this.emitApi.emitTo(label, overlayTranslationEvent(overlay.overlayId), record)),
    );
  }

  private keep(overlayId: string, payload: Record<string, unknown>): void {
    const record = asCaptionRecord(payload);
    if (!record) return;
    const sent = this.sent.get(overlayId) ?? { records: [], changedAt: new Map() };
    const records = mergeCaptionRecord(sent.records, record, KEPT_CAPTIONS);
    if (!records) return;
    sent.records = records;
    sent.changedAt.set(resultLanguage(record), this.now());
    this.sent.set(overlayId, sent);
  }

  startDemo(overlayId: string): void {
    this.stopDemo(overlayId);
    const overlay = this.overlays.getById(overlayId);
    if (!overlay) return;
    const lines = DEMO_LINES[baseLanguage(overlay.language) === "ar" ? "ar" : "en"];
    const run = (this.demoRuns += 1);
    let index = 0;
    const tick = () => {
      const current = this.overlays.getById(overlayId);
      if (!current) {
        this.stopDemo(overlayId);
        return;
      }
      const language = captionLanguagesOf(current.composition, current.language)[0] ?? current.language;
      const line = lines[index % lines.length];
      const demoLine = {
        resultId: `demo-${overlayId}-${run}-${index}`,
        translatedText: line,
        originalText: line,
        isPartial: false,
        language,
        targetLanguage: language,
        speaker: null,
      };
      // A window that misses a demo line shows the next one.
      void this.caption(current, demoLine).catch(() => undefined);
      index += 1;
    };
    this.demos.set(overlayId, setIntervalFn(tick, this.demoIntervalMs));
    tick();
  }

  stopDemo(overlayId: string): void {
    const timer = this.demos.get(overlayId);
    if (timer === undefined) return;
    clearIntervalFn(timer);
    this.demos.delete(overlayId);
  }
}
