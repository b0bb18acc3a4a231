// The application's root: the caption window for window=overlay, the control panel for every other address.
import { Component, lazy, Suspense, type ReactNode } from "react";
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import { pageRoot } from "../kernel/windowRoute";
import { OverlayWindow } from "../overlay/engine/OverlayWindow";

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

export function AppRoot() {
  const Root = pageRoot(window.location) === "caption-window" ? OverlayWindow : ControlPanel;
  return (
    <RootLoadBoundary>
      <Suspense fallback={null}>
        <Root />
      </Suspense>
    </RootLoadBoundary>
  );
}
