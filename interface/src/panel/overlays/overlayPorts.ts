// What the control panel's overlay blocks use of the overlay output: the caption windows store, the OBS server
// store, the saved layouts, the demo lines and the orchestration. The blocks take these as inputs, so the
// workspace hands in the application's instances and tests hand in small fakes.
import type { ObsBackgroundMode } from "../../overlay/obsFrames";
import type {
  ObsSize,
  OverlayAppearance,
  OverlayComposition,
  OverlayConfig,
  OverlayGeometry,
  OverlayPosition,
  OverlayStats,
  WindowPosition,
} from "../../overlay/overlayModel";
import { getOverlayOrchestration } from "../../overlay/overlayOrchestration";

export interface OverlayPatch {
  language?: string;
  type?: string;
  appearance?: Partial<OverlayAppearance>;
  position?: Partial<OverlayPosition>;
  composition?: Partial<OverlayComposition>;
  geometry?: Partial<OverlayGeometry>;
  obsSize?: Partial<ObsSize>;
  locked?: boolean;
  demo?: boolean;
  stats?: OverlayStats;
  windowPosition?: WindowPosition | null;
}

export interface OverlaysSource {
  listForSession(sessionId: string): OverlayConfig[];
  update(overlayId: string, patch: OverlayPatch): Promise<OverlayConfig | undefined>;
  highlight(overlayId: string, durationMs?: number): void | Promise<void>;
  hydrate(): Promise<void>;
}

export interface ObsServerView {
  running: boolean;
  port: number;
  localUrl: string;
  lanMode: boolean;
  lanUrl: string | null;
  error: string | null;
  backgroundMode: ObsBackgroundMode;
  setLanMode(enabled: boolean): Promise<void>;
  setBackgroundMode(mode: ObsBackgroundMode): void;
  urls(): { composite: string; overlay(overlayId: string): string };
}

export interface LayoutScope {
  environment: string;
  region: string;
  userId: string;
}

export interface OverlayLayoutItem {
  outputId: string;
  type: string;
  language: string;
  appearance: Partial<OverlayAppearance>;
  position: Partial<OverlayPosition>;
  composition: OverlayComposition;
  geometry: OverlayGeometry;
  obsSize: ObsSize;
  windowPosition: WindowPosition | null;
}

export interface OverlayLayout {
  id: string;
  name: string;
  venueId: string;
  scope?: LayoutScope;
  items: OverlayLayoutItem[];
}

export interface LayoutStoreView {
  hydrateError: string | null | undefined;
  hydrate(): Promise<void> | void;
  list(venueId: string, scope?: LayoutScope): OverlayLayout[];
  save(layout: { name: string; venueId: string; scope?: LayoutScope; overlays: OverlayConfig[] }): Promise<OverlayLayout>;
  update(layoutId: string, change: { name: string; overlays: OverlayConfig[] }): Promise<OverlayLayout | undefined>;
  remove(layoutId: string): Promise<void>;
  apply(
    layoutId: string,
    sessionId: string,
    add: (item: OverlayLayoutItem) => Promise<void>,
    scope?: LayoutScope,
  ): Promise<void>;
}

export interface DemoLines {
  startDemo(overlayId: string): void;
  stopDemo(overlayId: string): void;
}

export interface AddOverlayOptions {
  overlayId?: string;
  appearance?: Partial<OverlayAppearance>;
  position?: Partial<OverlayPosition>;
  composition?: Partial<OverlayComposition>;
  geometry?: Partial<OverlayGeometry>;
  obsSize?: Partial<ObsSize>;
  windowPosition?: WindowPosition | null;
}

/** The overlay id the placeholder orchestration answers before the real one is configured. */
export const UNCONFIGURED_OVERLAY_ID = "unconfigured";

export interface WorkspaceOrchestration {
  addOverlay(
    sessionId: string,
    language: string,
    type?: string,
    options?: AddOverlayOptions,
  ): Promise<{ overlayId: string; sessionId: string; language: string }>;
  removeOverlay(overlayId: string, options?: { sessionId?: string }): Promise<void>;
  teardownSession(sessionId: string): Promise<void>;
}

/**
 * The configured orchestration; before the start-up configures one, a placeholder whose add answers the
 * "unconfigured" overlay id and whose other operations do nothing.
 */
export function workspaceOrchestration(): WorkspaceOrchestration {
  const current = getOverlayOrchestration() as Partial<WorkspaceOrchestration> & {
    teardownSession(sessionId: string): Promise<void>;
  };
  return {
    addOverlay: (sessionId, language, type, options) =>
      current.addOverlay
        ? current.addOverlay(sessionId, language, type, options)
        : Promise.resolve({ overlayId: UNCONFIGURED_OVERLAY_ID, sessionId, language }),
    removeOverlay: (overlayId, options) =>
      current.removeOverlay ? current.removeOverlay(overlayId, options) : Promise.resolve(),
    teardownSession: (sessionId) => current.teardownSession(sessionId),
  };
}

/** The overlay's name in the OBS panel: its caption languages joined, else its language. */
export function overlayDisplayName(overlay: OverlayConfig): string {
  return overlay.composition.languages.length > 0 ? overlay.composition.languages.join(", ") : overlay.language;
}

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
