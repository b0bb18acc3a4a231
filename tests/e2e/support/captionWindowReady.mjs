// When a caption window listens: its page reports "overlay-ready" with its overlay id once its handlers are
// registered, and every window hears it. A caption the control window relays before then is lost, so whatever
// publishes right after adding a caption output waits for the report first. Both run in the control page of the
// WebDriver session `session`.
import { waitUntil } from "./wait.mjs";

/** Starts keeping the overlay ids of the caption windows that report they listen; to be run before they open. */
export const recordListeningCaptionWindows = (session) =>
  session.run(
    `if (!window.__listeningCaptionWindows) {
       window.__listeningCaptionWindows = [];
       window.__BREVANT_BRIDGE__.listen("overlay-ready", ({ payload }) => window.__listeningCaptionWindows.push(payload?.overlayId));
     }
     return null;`,
  );

/** Waits until the caption window of `overlayId` has reported that it listens. */
export const captionWindowListening = (session, overlayId, timeoutMs = 30_000) =>
  waitUntil(
    () => session.run("return window.__listeningCaptionWindows.includes(a[0]);", overlayId),
    Boolean,
    timeoutMs,
    `the caption window of overlay ${overlayId} listening`,
  );
