// The caption road inside the control window: one translation subscription per session and caption language
// while some overlay needs it, each caption handed to every caption output of the overlays that want it, each
// overlay's coming, config and going told to the outputs, and the needed languages told to the viewer demand.
import { OnViewerTranslationUpdate } from "../../service/graphqlDocuments";
import { subscriptionData, type SubscriptionHandlers } from "../../service/subscriptionRegistry";
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import { outputCaptionLanguages } from "../model/captionLanguages";
import type { CaptionOutput, OutputOverlay } from "../model/captionOutput";
import type { OverlayLog } from "../model/overlayLog";
import type { OverlayConfig, OverlayRequest } from "../model/overlayModel";
import type { AddOverlayOptions, AddedOverlay, OverlayOrchestration } from "../model/overlayOrchestration";
import type { ViewerDemand } from "../viewerDemand/overlayViewerDemand";

export interface OrchestrationRegistry {
  register(id: string, query: string, variables: Record<string, unknown>, handlers: SubscriptionHandlers): void;
  unregister(id: string): boolean;
}

/** A created (or updated) overlay as the orchestration needs it. */
export interface CreatedOverlay {
  overlayId: string;
  sessionId: string;
  language: string;
  config: OverlayConfig;
}

export interface OrchestrationOverlays {
  create(request: OverlayRequest): Promise<CreatedOverlay>;
  remove(overlayId: string): Promise<void>;
  subscribeToConfigChanges(listener: (config: OverlayConfig) => Promise<unknown> | unknown): () => void;
}

export interface OrchestrationDeps {
  registry: OrchestrationRegistry;
  overlays: OrchestrationOverlays;
  viewerDemand?: ViewerDemand;
  log?: OverlayLog;
}

interface OverlayOutput {
  overlayId: string;
  sessionId: string;
  language: string;
  type: string;
  captionLanguages: string[];
  retired: boolean;
  removal: Promise<void> | null;
}

type Step = [name: string, run: () => Promise<unknown> | unknown];

export const translationSubscriptionId = (sessionId: string, language: string) =>
  `overlay-lang-${sessionId}-${language}`;

export function createOverlayOrchestration(deps: OrchestrationDeps): OverlayOrchestration {
  const { registry, overlays, viewerDemand } = deps;
  const log = deps.log ?? logger;
  const outputs = new Map<string, OverlayOutput>();
  const subscribed = new Set<string>();
  const captionOutputs = new Set<CaptionOutput>();

  const sessionOutputs = (sessionId: string, { withRetired }: { withRetired: boolean }) =>
    [...outputs.values()].filter((output) => output.sessionId === sessionId && (withRetired || !output.retired));

  /** Every caption output gets its delivery on its own: a failure is logged, and the others still get theirs. */
  const deliver = (
    delivery: "caption" | "config",
    overlay: OutputOverlay,
    send: (output: CaptionOutput) => Promise<void> | void,
  ): Promise<void> =>
    Promise.all(
      [...captionOutputs].map(async (output) => {
        try {
          await send(output);
        } catch (error) {
          log.warn("overlayOrchestration: an output's delivery failed", {
            output: output.name,
            delivery,
            overlayId: overlay.overlayId,
            error: errorText(error),
          });
        }
      }),
    ).then(() => undefined);

  /**
   * Each output of the session that needs captions in exactly this language gets the caption. Every caption
   * overlay holds a subscription of each of its own languages, so none misses its captions, and a zh-hant
   * overlay never shows another overlay's zh-hans text; a retired overlay gets none.
   */
  const receive = (sessionId: string, language: string, message: unknown) => {
    const item = subscriptionData(message)?.onViewerTranslationUpdate as Record<string, unknown> | null | undefined;
    if (typeof item !== "object" || item === null || !item.resultId) return;
    log.info("overlayOrchestration: translation received", {
      sessionId,
      language,
      eventLanguage: item.language,
      eventTargetLanguage: item.targetLanguage,
      isPartial: item.isPartial,
    });
    for (const output of sessionOutputs(sessionId, { withRetired: false })) {
      if (!output.captionLanguages.includes(language)) continue;
      const overlay = { overlayId: output.overlayId, sessionId };
      void deliver("caption", overlay, (captionOutput) => captionOutput.caption(overlay, item));
    }
  };

  const subscribe = (sessionId: string, language: string) => {
    const id = translationSubscriptionId(sessionId, language);
    if (subscribed.has(id)) return;
    subscribed.add(id);
    log.info("overlayOrchestration: subscribing to translations", { sessionId, language });
    void viewerDemand?.ensure(sessionId, language).catch(() => undefined);
    registry.register(
      id,
      OnViewerTranslationUpdate,
      { sessionId, language },
      { next: (message) => receive(sessionId, language, message) },
    );
  };

  const release = (sessionId: string, language: string) => {
    if (sessionOutputs(sessionId, { withRetired: false }).some((output) => output.captionLanguages.includes(language)))
      return;
    const id = translationSubscriptionId(sessionId, language);
    if (!subscribed.delete(id)) return;
    registry.unregister(id);
    log.info("overlayOrchestration: unsubscribed (no overlay still needs it)", { sessionId, language });
    void viewerDemand?.release(sessionId, language).catch(() => undefined);
  };

  const reconcile = (sessionId: string, previous: readonly string[], next: readonly string[]) => {
    for (const language of next) subscribe(sessionId, language);
    for (const language of previous) if (!next.includes(language)) release(sessionId, language);
  };

  const cleanupFailed = (overlayId: string, failures: string[]): Error => {
    const joined = failures.join("; ");
    log.warn("overlayOrchestration: output cleanup incomplete", { overlayId, failures: joined });
    return new Error(`overlay ${overlayId} cleanup incomplete (${joined})`);
  };

  const runSteps = async (steps: Step[]): Promise<string[]> => {
    const failures: string[] = [];
    for (const [name, step] of steps) {
      try {
        await step();
      } catch (error) {
        failures.push(`${name}: ${errorText(error)}`);
      }
    }
    return failures;
  };

  /** The caption outputs' part of a removal, one step each, named after the output. */
  const outputRemovalSteps = (overlay: OutputOverlay): Step[] =>
    [...captionOutputs].flatMap((output): Step[] =>
      output.overlayRemoved ? [[output.name, () => output.overlayRemoved?.(overlay)]] : [],
    );

  const removeOutput = (output: OverlayOutput): Promise<void> => {
    output.retired = true;
    const { overlayId, sessionId } = output;
    const removal = (async () => {
      const failures = await runSteps([
        ...outputRemovalSteps({ overlayId, sessionId }),
        ["window", () => overlays.remove(overlayId)],
        ["subscriptions", () => output.captionLanguages.forEach((language) => release(sessionId, language))],
      ]);
      if (failures.length > 0) throw cleanupFailed(overlayId, failures);
      outputs.delete(overlayId);
    })().finally(() => {
      output.removal = null;
    });
    output.removal = removal;
    return removal;
  };

  const removeOverlay = async (overlayId: string, hint?: { sessionId?: string }): Promise<void> => {
    const output = outputs.get(overlayId);
    if (output) return output.removal ?? removeOutput(output);
    const steps: Step[] = hint?.sessionId ? outputRemovalSteps({ overlayId, sessionId: hint.sessionId }) : [];
    steps.push(["window", () => overlays.remove(overlayId)]);
    const failures = await runSteps(steps);
    if (failures.length > 0) throw cleanupFailed(overlayId, failures);
  };

  const addOverlay = async (
    sessionId: string,
    language: string,
    type: string = "translation",
    options: AddOverlayOptions = {},
  ): Promise<AddedOverlay> => {
    const captionLanguages = outputCaptionLanguages(type, language, options.composition);
    const request: OverlayRequest = { ...options, sessionId, language, type };
    const open = options.overlayId === undefined ? undefined : outputs.get(options.overlayId);
    // Only an output of the same session is updated in place: a layout applied to a second session opens its own.
    if (open && open.sessionId === sessionId) {
      const answer = await overlays.create(request);
      const previous = open.captionLanguages;
      Object.assign(open, { language: answer.language, type, captionLanguages });
      reconcile(open.sessionId, previous, captionLanguages);
      const overlay = { overlayId: open.overlayId, sessionId: answer.sessionId };
      await deliver("config", overlay, (output) => output.configChanged?.(overlay, answer.config));
      return { overlayId: open.overlayId, sessionId: answer.sessionId, language: answer.language };
    }
    const answer = await overlays.create(request);
    const output: OverlayOutput = {
      overlayId: answer.overlayId,
      sessionId,
      language: answer.language,
      type,
      captionLanguages,
      retired: false,
      removal: null,
    };
    outputs.set(output.overlayId, output);
    const overlay = { overlayId: output.overlayId, sessionId };
    try {
      reconcile(sessionId, [], captionLanguages);
      for (const captionOutput of captionOutputs) await captionOutput.overlayAdded?.(overlay, answer.config);
    } catch (error) {
      log.warn("overlayOrchestration: output creation failed, rolling back", {
        sessionId,
        overlayId: output.overlayId,
        error: errorText(error),
      });
      await removeOverlay(output.overlayId).catch(() => undefined);
      throw error;
    }
    return { overlayId: output.overlayId, sessionId, language: answer.language };
  };

  const followConfig = async (config: OverlayConfig) => {
    const output = outputs.get(config.overlayId);
    if (!output || output.retired) return;
    const previous = output.captionLanguages;
    const next = outputCaptionLanguages(config.type, config.language, config.composition);
    Object.assign(output, { language: config.language, type: config.type, captionLanguages: next });
    reconcile(output.sessionId, previous, next);
    const overlay = { overlayId: config.overlayId, sessionId: config.sessionId };
    await deliver("config", overlay, (captionOutput) => captionOutput.configChanged?.(overlay, config));
  };
  const stopFollowing = overlays.subscribeToConfigChanges(followConfig);

  return {
    addOverlay,
    removeOverlay,
    registerOutput: (output) => {
      captionOutputs.add(output);
      return () => void captionOutputs.delete(output);
    },
    teardownSession: async (sessionId, { atService = true } = {}) => {
      if (!atService) viewerDemand?.forget(sessionId);
      const results = await Promise.allSettled(
        sessionOutputs(sessionId, { withRetired: true }).map((output) => removeOverlay(output.overlayId)),
      );
      const failed = results.filter((result) => result.status === "rejected").length;
      if (failed > 0) log.warn("overlayOrchestration: session teardown left outputs to retry", { sessionId, failed });
    },
    resyncViewerDemand: async (sessionId) => {
      if (!viewerDemand) return;
      const languages = [
        ...new Set(sessionOutputs(sessionId, { withRetired: false }).flatMap((output) => output.captionLanguages)),
      ];
      if (languages.length === 0) return;
      log.info("overlayOrchestration: resyncing viewer demand after session change", {
        sessionId,
        languages: languages.join(","),
      });
      for (const language of languages) {
        await viewerDemand.release(sessionId, language);
        await viewerDemand.ensure(sessionId, language);
      }
    },
    sessionActivated: async (sessionId) => {
      await viewerDemand?.reconcileNow(sessionId);
    },
    dispose: () => {
      stopFollowing();
    },
  };
}
