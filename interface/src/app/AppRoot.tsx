// The application's root: the caption window for window=overlay, the control panel for every other address.
import { Component, lazy, Suspense, type ReactNode } from "react";
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import { pageRoot } from "../kernel/windowRoute";

// The control panel comes with the services it works over, both loaded only where the panel is shown.
const ControlPanel = lazy(() =>
  Promise.all([import("../panel/ControlPanel"), import("./panelServices")]).then(
    ([{ ControlPanel }, { controlPanelServices }]) => ({
      default: () => <ControlPanel services={controlPanelServices()} />,
    }),
  ),
);
const OverlayWindow = lazy(() =>
  import("../overlay/engine/OverlayWindow").then(({ OverlayWindow }) => ({ default: OverlayWindow })),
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
