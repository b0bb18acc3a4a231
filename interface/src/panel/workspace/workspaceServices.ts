// The collaborators both workspaces share: the overlay output's stores, the region and profile for the layout
// scope, the live edits and the clipboard.
import type { SessionEdit, SessionEditContext, SessionEditResult } from "../../live/host/sessionEdits";
import type { MicPickerProps } from "../mic/MicPicker";
import type { DemoLines, LayoutStoreView, ObsServerView, OverlaysSource } from "../overlays/overlayPorts";
import type { ScopeSources } from "./sessionLookup";

export interface WorkspaceServices extends ScopeSources {
  overlays: OverlaysSource;
  obsServer: ObsServerView;
  layouts: LayoutStoreView;
  bridge: DemoLines;
  regions: ScopeSources["regions"] & { currentRegion: { frontendUrl?: string; country?: string } };
  fetchSessionEditContext(sessionId: string): Promise<SessionEditContext | null>;
  runSessionEdit(context: SessionEditContext, edit: SessionEdit): Promise<SessionEditResult>;
  copyToClipboard(text: string): unknown;
  /** Replacements for the microphone picker's browser access (tests). */
  mic?: Omit<MicPickerProps, "onLiveSwitch">;
}
