// Captions and demo lines to the caption windows: each caption to the windows of its session whose caption
// languages hold the caption's language, and demo lines played into one window.
import { clearIntervalFn, setIntervalFn, type TimerHandle } from "../../kernel/timers";
import { baseLanguage, outputCaptionLanguages } from "../model/captionLanguages";
import { captionWindowLabel } from "./captionWindowAddress";
import { overlayTranslationEvent, shellEmitApi, type EmitApi } from "./captionWindowEvents";
import { captionLanguagesOf, type OverlayConfig } from "../model/overlayModel";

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
  listForSession(sessionId: string): OverlayConfig[];
  getById(overlayId: string): OverlayConfig | undefined;
}

export class OverlayTranslationBridge {
  private readonly demos = new Map<string, TimerHandle>();

  constructor(
    private readonly overlays: BridgeOverlays,
    private readonly emitApi: EmitApi = shellEmitApi,
    private readonly demoIntervalMs: number = DEMO_INTERVAL_MS,
  ) {}

  /**
   * Sends the caption to each window of the session that needs captions in exactly this language, one after the
   * other. Every caption overlay holds a subscription of each of its own languages, so none misses its captions,
   * and a zh-hant window never shows another overlay's zh-hans text.
   */
  async publishTranslation(sessionId: string, language: string, record: unknown): Promise<void> {
    for (const overlay of this.overlays.listForSession(sessionId)) {
      if (!outputCaptionLanguages(overlay.type, overlay.language, overlay.composition).includes(language)) continue;
      await this.send(overlay, record);
    }
  }

  startDemo(overlayId: string): void {
    this.stopDemo(overlayId);
    const overlay = this.overlays.getById(overlayId);
    if (!overlay) return;
    const lines = DEMO_LINES[baseLanguage(overlay.language) === "ar" ? "ar" : "en"];
    let index = 0;
    const tick = () => {
      const current = this.overlays.getById(overlayId);
      if (!current) {
        this.stopDemo(overlayId);
        return;
      }
      const language = captionLanguagesOf(current.composition, current.language)[0] ?? current.language;
      const line = lines[index % lines.length];
      void this.send(current, {
        resultId: `demo-${overlayId}-${index}`,
        translatedText: line,
        originalText: line,
        isPartial: false,
        language,
        targetLanguage: language,
        speaker: null,
      });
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

  private async send(overlay: OverlayConfig, record: unknown): Promise<void> {
    try {
      await this.emitApi.emitTo(captionWindowLabel(overlay), overlayTranslationEvent(overlay.overlayId), record);
    } catch {
      // A window that misses a caption shows the next one.
    }
  }
}
