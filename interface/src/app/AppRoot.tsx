// The application's root: the control panel over the window's stores, or the caption window where the entry
// built none (window=overlay).
import { Component, lazy, Suspense, type ReactNode } from "react";
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import type { RootStore } from "./rootStore";

// The control panel comes with the services it works over, both loaded only where the panel is shown.
const ControlPanel = lazy(() =>
  Promise.all([import("../panel/ControlPanel"), import("./panelServices")]).then(
    ([{ ControlPanel }, { controlPanelServices }]) => ({
      default: ({ stores }: { stores: RootStore }) => <ControlPanel services={controlPanelServices(stores)} />,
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
