// Where the rest of the control window reaches the overlay output: the orchestration once the start-up has
// configured it, and until then one that does nothing. The caption road itself is
// orchestration/createOverlayOrchestration.ts; configureOverlayOrchestration.ts beside it wires it at start-up.
import type { CaptionOutput } from "./captionOutput";
import type {
  ObsSize,
  OverlayAppearance,
  OverlayComposition,
  OverlayDesign,
  OverlayGeometry,
  OverlayPosition,
  WindowPosition,
} from "./overlayModel";

/** The id addOverlay answers before the orchestration is configured; callers check for it. */
export const UNCONFIGURED_OVERLAY_ID = "unconfigured";

export interface AddOverlayOptions {
  overlayId?: string;
  appearance?: Partial<OverlayAppearance>;
  position?: Partial<OverlayPosition>;
  composition?: Partial<OverlayComposition>;
  geometry?: Partial<OverlayGeometry>;
  obsSize?: Partial<ObsSize>;
  windowPosition?: WindowPosition | null;
}

/** What an overlay of that design is added with under that id; a second add of the id updates it in place. */
export function designOverlayOptions(overlayId: string, design: OverlayDesign): AddOverlayOptions {
  const { appearance, position, composition, geometry, obsSize, windowPosition } = design;
  return { overlayId, appearance, position, composition, geometry, obsSize, windowPosition };
}

export interface AddedOverlay {
  overlayId: string;
  sessionId: string;
  language: string;
}

export interface OverlayOrchestration {
  /** Opens a caption output; fails when its window or its feed cannot be set up. */
  addOverlay(sessionId: string, language: string, type?: string, options?: AddOverlayOptions): Promise<AddedOverlay>;
  /** Removes an output; fails with the cleanup steps that did not succeed. */
  removeOverlay(overlayId: string, hint?: { sessionId?: string }): Promise<void>;
  /**
   * Feeds the output from now on with the overlays added after, their config changes, captions and removal;
   * answers the operation that stops it. The outputs are registered before the first overlay is added.
   */
  registerOutput(output: CaptionOutput): () => void;
  /**
   * Removes every caption output of the session; never fails. With `atService` false the session's viewer
   * demand is dropped without a word to the service, whose calls would go with another account's sign-in.
   */
  teardownSession(sessionId: string, options?: { atService?: boolean }): Promise<void>;
  /** Reconciles the session's translation demand now. */
  sessionActivated(sessionId: string): Promise<void>;
  /** Releases and re-establishes the viewer demand of each caption language of the session. */
  resyncViewerDemand(sessionId: string): Promise<void>;
  /** Stops following the caption windows' config changes. */
  dispose(): void;
}

const inertOrchestration: OverlayOrchestration = {
  addOverlay: async (sessionId, language) => ({ overlayId: UNCONFIGURED_OVERLAY_ID, sessionId, language }),
  removeOverlay: async () => undefined,
  registerOutput: () => () => undefined,
  teardownSession: async () => undefined,
  sessionActivated: async () => undefined,
  resyncViewerDemand: async () => undefined,
  dispose: () => undefined,
};

/** The control window's orchestration: the one the start-up installed, else the one that does nothing. */
export class OverlayOrchestrationHolder {
  private configured: OverlayOrchestration | null = null;

  get current(): OverlayOrchestration {
    return this.configured ?? inertOrchestration;
  }

  /**
   * Installs the orchestration the start-up built, disposing the one before; none goes back to doing nothing.
   * Bound late because the root cannot build it: it runs over the subscription registry the start-up makes, and
   * it follows the caption windows and reads the OBS server from the moment it is made, which neither a test's
   * root nor a window that runs no start-up may do.
   */
  install(orchestration: OverlayOrchestration | null): void {
    this.configured?.dispose();
    this.configured = orchestration;
  }
}
