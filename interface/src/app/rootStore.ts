// The application's stores, listed once. The control window's start-up builds the list and hands it to its
// steps and to the test hooks; the control panel's services take the same list. The stores that only the
// control window uses are made here, the first time the list is asked for, so a caption window never makes
// them: the keep-screen-on controller takes its lock as it is made.
import { sessionStore, type ConnectionHeartbeatStore } from "../live/heartbeat/connectionHeartbeatStore";
import { hostStore, type HostStore } from "../live/host/hostStore";
import { HostViewerSession } from "../live/heartbeat/hostViewerSession";
import { liveSessionStore, type LiveSessionStore } from "../live/session/liveSessionStore";
import { nativeWakeLockDeps, WakeLockController } from "../live/host/wakeLock";
import { OverlayLayoutStore } from "../overlay/layouts/overlayLayoutStore";
import { OverlayOrchestrationHolder } from "../overlay/model/overlayOrchestration";
import { ObsServerStore } from "../overlay/obsServer/obsServerStore";
import { OverlaysStore } from "../overlay/windows/overlaysStore";
import { OverlayTranslationBridge } from "../overlay/windows/overlayTranslationBridge";
import { SessionSelectionStore } from "../panel/sessions/sessionSelection";
import { alerts, type AlertsStore } from "../service/alertsStore";
import { authStore, type AuthStore } from "../service/authStore";
import { profileStore, type ProfileStore } from "../service/profileStore";
import { regionStore, type RegionStore } from "../service/regionStore";

export interface RootStore {
  auth: AuthStore;
  profile: ProfileStore;
  regions: RegionStore;
  alerts: AlertsStore;
  host: HostStore;
  /** This computer's connection: its id, the heartbeat, displacement and take-overs. */
  heartbeat: ConnectionHeartbeatStore;
  live: LiveSessionStore;
  hostViewer: HostViewerSession;
  wakeLock: WakeLockController;
  selection: SessionSelectionStore;
  overlays: OverlaysStore;
  layouts: OverlayLayoutStore;
  obsServer: ObsServerStore;
  /** The caption windows' captions and demo lines. */
  bridge: OverlayTranslationBridge;
  /** The orchestration of the caption outputs, once the start-up has configured it. */
  orchestration: OverlayOrchestrationHolder;
}

/** The overlay output's stores, each made once and handed the siblings it works with. */
function overlayOutputStores(): Pick<RootStore, "overlays" | "layouts" | "obsServer" | "bridge" | "orchestration"> {
  const overlays = new OverlaysStore();
  return {
    overlays,
    layouts: new OverlayLayoutStore(),
    obsServer: new ObsServerStore(),
    bridge: new OverlayTranslationBridge(overlays),
    orchestration: new OverlayOrchestrationHolder(),
  };
}

let built: RootStore | undefined;

/** The window's stores, made on the first call. */
export function rootStore(): RootStore {
  built ??= {
    auth: authStore,
    profile: profileStore,
    regions: regionStore,
    alerts,
    host: hostStore,
    heartbeat: sessionStore,
    live: liveSessionStore,
    hostViewer: new HostViewerSession(),
    wakeLock: new WakeLockController(nativeWakeLockDeps),
    selection: new SessionSelectionStore(),
    ...overlayOutputStores(),
  };
  return built;
}
