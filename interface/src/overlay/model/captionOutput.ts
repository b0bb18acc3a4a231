// The seam between the orchestration and the screens its captions go to: the caption windows, the overlay
// server's browser sources, or a test's fake. The orchestration decides once which overlays want a caption and
// tells every registered output the same.
import type { OverlayConfig } from "./overlayModel";

/** The overlay an output is told about. */
export interface OutputOverlay {
  overlayId: string;
  sessionId: string;
}

/** One screen of the captions. An output with nothing to do when an overlay comes, changes or goes leaves that out. */
export interface CaptionOutput {
  /** Names the output in the log and in the failures of an overlay's removal. */
  readonly name: string;
  /** The overlay is open and receives captions from now on; a failure fails the overlay's creation. */
  overlayAdded?(overlay: OutputOverlay, config: OverlayConfig): Promise<void> | void;
  /** The overlay's config changed (or the same overlay was added again). */
  configChanged?(overlay: OutputOverlay, config: OverlayConfig): Promise<void> | void;
  /** The overlay is being removed: it receives no more captions. */
  overlayRemoved?(overlay: OutputOverlay): Promise<void> | void;
  /** A caption record for the overlay, handed on unchanged. */
  caption(overlay: OutputOverlay, record: Record<string, unknown>): Promise<void> | void;
}
