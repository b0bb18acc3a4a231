// The OBS server store as a caption output of the orchestration: each overlay's topic at the overlay server, its
// config frames and its captions as translation frames, which the browser sources of the overlay receive.
import type { CaptionOutput } from "../model/captionOutput";
import type { OverlayConfig } from "../model/overlayModel";
import type { ObsServerStore } from "./obsServerStore";

/** The config as its browser sources receive it: without the ids, the type as overlayType. */
export function toObsConfigFrame(config: OverlayConfig): Record<string, unknown> {
  const { overlayId: _overlayId, sessionId: _sessionId, type, ...rest } = config;
  return { ...rest, overlayType: type };
}

export function obsCaptionOutput(
  obs: Pick<
    ObsServerStore,
    "registerOverlayTopic" | "unregisterOverlayTopic" | "publishTranslationFrame" | "publishConfigFrame"
  >,
): CaptionOutput {
  return {
    name: "obs",
    overlayAdded: async ({ overlayId, sessionId }, config) => {
      await obs.registerOverlayTopic(sessionId, overlayId);
      await obs.publishConfigFrame(sessionId, overlayId, toObsConfigFrame(config));
    },
    configChanged: ({ overlayId, sessionId }, config) =>
      obs.publishConfigFrame(sessionId, overlayId, toObsConfigFrame(config)),
    overlayRemoved: ({ overlayId, sessionId }) => obs.unregisterOverlayTopic(sessionId, overlayId),
    caption: ({ overlayId, sessionId }, record) => obs.publishTranslationFrame(sessionId, overlayId, record),
  };
}
