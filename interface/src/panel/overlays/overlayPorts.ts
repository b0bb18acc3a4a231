// What the control panel's overlay blocks use of the overlay output: the caption windows store, the OBS server
// store, the saved layouts, the demo lines and the orchestration. The blocks take these as inputs, so the
// workspace hands in the application's instances and tests hand in small fakes.
import type { ObsServerStore } from "../../overlay/obsServer/obsServerStore";
import type { OverlayOrchestration } from "../../overlay/model/overlayOrchestration";
import type { OverlayLayoutStore } from "../../overlay/layouts/overlayLayoutStore";
import type { OverlaysStore } from "../../overlay/windows/overlaysStore";
import type { OverlayTranslationBridge } from "../../overlay/windows/overlayTranslationBridge";

export type { AddOverlayOptions } from "../../overlay/model/overlayOrchestration";
export { UNCONFIGURED_OVERLAY_ID } from "../../overlay/model/overlayOrchestration";
export type { LayoutScope, OverlayLayout, OverlayLayoutItem } from "../../overlay/layouts/overlayLayoutStore";
export type { OverlayPatch } from "../../overlay/windows/overlaysStore";

export type OverlaysSource = Pick<OverlaysStore, "listForSession" | "update" | "highlight" | "hydrate">;
export type ObsServerView = Pick<
  ObsServerStore,
  | "running"
  | "port"
  | "localUrl"
  | "lanMode"
  | "lanUrl"
  | "error"
  | "backgroundMode"
  | "setLanMode"
  | "setBackgroundMode"
  | "urls"
>;
export type LayoutStoreView = Pick<
  OverlayLayoutStore,
  "hydrateError" | "hydrate" | "list" | "save" | "update" | "remove" | "apply"
>;
export type DemoLines = Pick<OverlayTranslationBridge, "startDemo" | "stopDemo">;
export type WorkspaceOrchestration = Pick<OverlayOrchestration, "addOverlay" | "removeOverlay" | "teardownSession">;

/** Writes a text to the web view's clipboard. */
export function writeClipboardText(text: string): Promise<void> {
  const clipboard = globalThis.navigator?.clipboard;
  if (!clipboard) return Promise.reject(new Error("The clipboard is not available"));
  return clipboard.writeText(text);
}

/** Copies a text, logging a refused or failed write instead of letting it escape. */
export function copyLogged(
  copy: (text: string) => unknown,
  text: string,
  log: { warn(message: string, context?: Record<string, unknown>): void },
  message: string,
  context: Record<string, unknown> = {},
): void {
  const failed = (failure: unknown) =>
    log.warn(message, { ...context, error: failure instanceof Error ? failure.message : String(failure) });
  try {
    void Promise.resolve(copy(text)).catch(failed);
  } catch (failure) {
    failed(failure);
  }
}
