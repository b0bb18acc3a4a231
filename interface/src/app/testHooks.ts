// Test build only: what the desktop tests reach the control window's stores and shell commands through, on
// one object of the page. A normal build holds none of this (the entry loads it only in the test build).
import { getLifecycleController, listOwningControllers } from "../live/lifecycle/sessionLifecycle";
import type { OverlayOrchestration } from "../overlay/model/overlayOrchestration";
import { addLayoutItemThrough } from "../panel/overlays/OverlayListControls";
import { invoke, listen } from "../kernel/commands";
import type { RootStore } from "./rootStore";

export interface TestHooks {
  stores: {
    authStore: RootStore["auth"];
    hostStore: RootStore["host"];
    sessionStore: RootStore["heartbeat"];
    wakeLock: RootStore["wakeLock"];
    liveSessionStore: RootStore["live"];
    sessionSelection: RootStore["selection"];
    overlaysStore: RootStore["overlays"];
    obsServer: RootStore["obsServer"];
    overlayLayoutStore: RootStore["layouts"];
  };
  getLifecycleController: typeof getLifecycleController;
  getOverlayOrchestration: () => OverlayOrchestration;
  /** What applying a layout adds each saved overlay with, as the overlay controls do. */
  addLayoutItem: ReturnType<typeof addLayoutItemThrough>;
  listOwningControllers: typeof listOwningControllers;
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
  const hooks: TestHooks = {
    stores: {
      authStore: stores.auth,
      hostStore: stores.host,
      sessionStore: stores.heartbeat,
      wakeLock: stores.wakeLock,
      liveSessionStore: stores.live,
      sessionSelection: stores.selection,
      overlaysStore: stores.overlays,
      obsServer: stores.obsServer,
      overlayLayoutStore: stores.layouts,
    },
    getLifecycleController,
    getOverlayOrchestration: () => stores.orchestration.current,
    addLayoutItem: addLayoutItemThrough(stores.overlays, () => stores.orchestration.current),
    listOwningControllers,
    invoke,
    quitRequests: 0,
  };
  window.__BREVANT_TEST__ = hooks;
  void listen("quit-requested", () => void (hooks.quitRequests += 1));
}
