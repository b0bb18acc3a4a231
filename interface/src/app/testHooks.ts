// Test build only: what the desktop tests drive the control page through until its screens exist, on one
// object of the page. A normal build holds none of this (the entry loads it only in the test build).
import { sessionStore } from "../live/connectionHeartbeatStore";
import { hostStore } from "../live/hostStore";
import { liveSessionStore } from "../live/liveSessionStore";
import { getLifecycleController, listOwningControllers } from "../live/sessionLifecycle";
import { wakeLock } from "../live/wakeLock";
import { obsServer } from "../overlay/obsServerStore";
import { overlayLayoutStore } from "../overlay/overlayLayoutStore";
import { getOverlayOrchestration } from "../overlay/overlayOrchestration";
import { overlaysStore } from "../overlay/overlaysStore";
import { addLayoutItemThrough } from "../panel/overlays/OverlayListControls";
import { sessionSelection } from "../panel/sessions/sessionSelection";
import { authStore } from "../service/authStore";
import { invoke, listen } from "../kernel/commands";

export interface TestHooks {
  stores: {
    authStore: typeof authStore;
    hostStore: typeof hostStore;
    sessionStore: typeof sessionStore;
    wakeLock: typeof wakeLock;
    liveSessionStore: typeof liveSessionStore;
    sessionSelection: typeof sessionSelection;
    overlaysStore: typeof overlaysStore;
    obsServer: typeof obsServer;
    overlayLayoutStore: typeof overlayLayoutStore;
  };
  getLifecycleController: typeof getLifecycleController;
  getOverlayOrchestration: typeof getOverlayOrchestration;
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

const hooks: TestHooks = {
  stores: { authStore, hostStore, sessionStore, wakeLock, liveSessionStore, sessionSelection, overlaysStore, obsServer, overlayLayoutStore },
  getLifecycleController,
  getOverlayOrchestration,
  addLayoutItem: addLayoutItemThrough(overlaysStore),
  listOwningControllers,
  invoke,
  quitRequests: 0,
};
window.__BREVANT_TEST__ = hooks;
void listen("quit-requested", () => void (hooks.quitRequests += 1));
