// Test build only: what the desktop tests reach the control window's stores and shell commands through, on
// one object of the page. A normal build holds none of this (the entry loads it only in the test build).
import type { SessionLifecycle } from "../live/lifecycle/sessionLifecycle";
import type { OverlayOrchestration } from "../overlay/model/overlayOrchestration";
import { addLayoutItemThrough } from "../panel/overlays/OverlayListControls";
import { invoke, listen } from "../kernel/commands";
import type { RootStore } from "./rootStore";

export interface TestHooks {
  /** The root's stores, under the root's names. */
  stores: Pick<
    RootStore,
    "auth" | "host" | "heartbeat" | "wakeLock" | "live" | "selection" | "overlays" | "obsServer" | "layouts"
  >;
  getLifecycleController: (sessionId?: string | null) => SessionLifecycle;
  getOverlayOrchestration: () => OverlayOrchestration;
  /** What applying a layout adds each saved overlay with, as the overlay controls do. */
  addLayoutItem: ReturnType<typeof addLayoutItemThrough>;
  listOwningControllers: () => SessionLifecycle[];
  invoke: typeof invoke;
  /** How many "quit-requested" events this page has received. */
  quitRequests: number;
}

declare global {
  interface Window {
    __BREVANT_TEST__?: TestHooks;
  }
}

/** Puts the hooks over the window's stores on the page. */
export function installTestHooks(stores: RootStore): void {
  const { auth, host, heartbeat, wakeLock, live, selection, lifecycles } = stores;
  const hooks: TestHooks = {
    stores: {
      auth,
      host,
      heartbeat,
      wakeLock,
      live,
      selection,
      overlays: stores.overlays,
      obsServer: stores.obsServer,
      layouts: stores.layouts,
    },
    getLifecycleController: (sessionId) => lifecycles.get(sessionId),
    getOverlayOrchestration: () => stores.orchestration.current,
    addLayoutItem: addLayoutItemThrough(stores.overlays, () => stores.orchestration.current),
    listOwningControllers: () => lifecycles.owning(),
    invoke,
    quitRequests: 0,
  };
  window.__BREVANT_TEST__ = hooks;
  void listen("quit-requested", () => void (hooks.quitRequests += 1));
}
