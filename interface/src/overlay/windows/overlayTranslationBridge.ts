// Captions and demo lines to the caption windows: the caption windows' output of the orchestration, which sends
// each caption to the one window it is for, and demo lines played into one window. The caption windows store
// opens, configures and closes the windows themselves.
import { clearIntervalFn, setIntervalFn, type TimerHandle } from "../../kernel/timers";
import { baseLanguage } from "../model/captionLanguages";
import type { CaptionOutput, OutputOverlay } from "../model/captionOutput";
import { captionLanguagesOf, overlayWindowLabel, type OverlayConfig } from "../model/overlayModel";
import { overlayTranslationEvent, shellEmitApi, type EmitApi } from "./captionWindowEvents";

export const DEMO_INTERVAL_MS = 2500;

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

export class OverlayTranslationBridge implements CaptionOutput {
  readonly name = "caption-windows";
  private readonly demos = new Map<string, TimerHandle>();
  /** Demo runs started so far: each run's lines have result ids of their own, since a window shows a result once. */
  private demoRuns = 0;

  constructor(
    private readonly overlays: BridgeOverlays,
    private readonly emitApi: EmitApi = shellEmitApi,
    private readonly demoIntervalMs: number = DEMO_INTERVAL_MS,
  ) {}

  /** Sends the caption to the overlay's window. */
  async caption({ overlayId, sessionId }: OutputOverlay, record: Record<string, unknown>): Promise<void> {
    await this.emitApi.emitTo(overlayWindowLabel(sessionId, overlayId), overlayTranslationEvent(overlayId), record);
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
