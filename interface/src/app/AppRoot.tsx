// The application's root: the control panel over the window's stores, or the caption window where the entry
// built none (window=overlay).
import { Component, lazy, Suspense, type ReactNode } from "react";
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import { OverlayWindow } from "../overlay/engine/OverlayWindow";
import type { RootStore } from "./rootStore";

// The caption window is part of the entry, so the chunks the entry shares with the browser-source page stay few;
// the control panel comes with the rest of the control window's code, loaded only where the panel is shown.
const ControlPanel = lazy(() =>
  import("./controlWindow").then(({ ControlWindowPanel }) => ({ default: ControlWindowPanel })),
);

/** A root whose module failed to load leaves the page empty; the failure goes to the log. */
class RootLoadBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  componentDidCatch(error: unknown): void {
    logger.error("AppRoot: the window's root failed", { error: errorText(error) });
  }

  render(): ReactNode {
    return this.state.failed ? null : this.props.children;
  }
}

export interface AppRootProps {
  /** The control window's stores; none in a caption window. */
  stores: RootStore | null;
}

export function AppRoot({ stores }: AppRootProps) {
  return (
    <RootLoadBoundary>
      <Suspense fallback={null}>{stores ? <ControlPanel stores={stores} /> : <OverlayWindow />}</Suspense>
    </RootLoadBoundary>
  );
}
