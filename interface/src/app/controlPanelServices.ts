// The stores and shell hooks the control panel root works with; tests hand in their own.
import { sessionStore, type ConnectionHeartbeatStore } from "../live/connectionHeartbeatStore";
import { hostingRecordStore } from "../live/hostingRecord";
import { recoverInterruptedHostingWhenSignedIn } from "../live/hostingRecovery";
import { hostStore, type HostStore } from "../live/hostStore";
import { hostViewerSession, type HostViewerSession } from "../live/hostViewerSession";
import { bindHostForceDisconnect, bindHostSession, bindLiveSession, forceDisconnectViewer } from "../live/liveSessionWiring";
import { liveSessionStore } from "../live/liveSessionStore";
import { bindSessionSelection, displacementOf } from "../live/sessionBinding";
import { fetchSessionEditContext, runSessionEdit } from "../live/sessionEdits";
import { wakeLock } from "../live/wakeLock";
import { getLifecycleController, listOwningControllers } from "../live/sessionLifecycle";
import { overlayTranslationBridge } from "../overlay/configureOverlayOrchestration";
import { obsServer } from "../overlay/obsServerStore";
import { overlayLayoutStore } from "../overlay/overlayLayoutStore";
import { getOverlayOrchestration, type OverlayOrchestration } from "../overlay/overlayOrchestration";
import { overlaysStore } from "../overlay/overlaysStore";
import { generateQrDataUrl } from "../overlay/qrCode";
import { alerts, type AlertsStore } from "../service/alertsStore";
import { authStore, type AuthStore } from "../service/authStore";
import { profileStore, type ProfileStore } from "../service/profileStore";
import { regionStore, type RegionStore } from "../service/regionStore";
import { onSettingsRequested } from "../kernel/quitProtectionListeners";
import type { WindowApiLoader } from "../kit";
import { writeClipboardText } from "../panel/overlays/overlayPorts";
import type { QuitEvents } from "../panel/quit/useQuitFlow";
import type { Invoke } from "../panel/quit/quitCommands";
import type { SchedulesSeams } from "../panel/schedulesSeams";
import { schedulesSeams } from "./schedulesSeams";
import { sessionSelection, type SessionSelectionStore } from "../panel/sessions/sessionSelection";
import type { KeepScreenOn, ObsServerSettings } from "../panel/settings/SettingsView";
import { applicationLifecycles, type LifecycleControllers } from "../panel/workspace/lifecycle";
import type { LiveView } from "../panel/workspace/LivePanel";
import { workspaceJoinUrl } from "../panel/workspace/SessionWorkspace";
import { sessionNameOf, sessionStatusOf } from "../panel/workspace/sessionLookup";
import type { WorkspaceServices } from "../panel/workspace/workspaceServices";

export type HeartbeatView = Pick<
  ConnectionHeartbeatStore,
  | "connectionId"
  | "currentConnectionId"
  | "heartbeatFailing"
  | "isDisplaced"
  | "displacedSessionId"
  | "initConnectionId"
  | "waitForTakeover"
  | "awaitTakeoverConfirmation"
  | "takeoverWaitSeconds"
  | "cancelTakeover"
>;

export interface ControlPanelServices {
  auth: AuthStore;
  profile: ProfileStore;
  host: HostStore;
  regions: RegionStore;
  alerts: AlertsStore;
  selection: SessionSelectionStore;
  obsServer: ObsServerSettings & WorkspaceServices["obsServer"] & { refresh?: () => Promise<void> };
  wakeLock: KeepScreenOn;
  onSettingsRequested: (callback: () => void) => () => void;
  getVersion?: () => Promise<string>;
  windowApi?: WindowApiLoader;
  /** This computer's connection: ids, heartbeat health, displacement and take-overs. */
  heartbeat: HeartbeatView;
  lifecycles: LifecycleControllers;
  live: LiveView;
  hostViewer: Pick<HostViewerSession, "join" | "leave" | "disconnected">;
  workspace: WorkspaceServices;
  orchestrator: () => Pick<OverlayOrchestration, "addOverlay" | "removeOverlay" | "teardownSession">;
  bindForceDisconnect: (sessionId: string, connectionId: string) => () => void;
  forceDisconnectUser: (sessionId: string, cognitoUsername: string) => Promise<boolean>;
  /** Follows the selected session with its bindings; answers the function that stops it. */
  startSessionBinding: () => () => void;
  generateQr: (text: string) => Promise<string | null>;
  /**
   * Once signed in, takes up the session this computer hosted before the page was loaded anew, opening it
   * with `openSession`; answers the function that stops waiting.
   */
  recoverHosting?: (openSession: (sessionId: string) => void) => () => void;
  quit?: { events?: QuitEvents; invoke?: Invoke; hideWindow?: () => Promise<unknown> };
  schedules?: SchedulesSeams;
}

let services: ControlPanelServices | undefined;

/** The selected session's binding over the application's stores. */
function startApplicationSessionBinding(): () => void {
  const displacement = displacementOf(sessionStore);
  return bindSessionSelection({
    selection: () => sessionSelection.selectedSession,
    bindHostSession,
    bindAudience: bindLiveSession,
    live: liveSessionStore,
    heartbeatRejected: displacement.heartbeatRejected,
    isDisplaced: displacement.isDisplaced,
    sessionActive: (sessionId) => sessionStatusOf(hostStore, sessionId) === "ACTIVE",
    onSessionActive: (sessionId) => getOverlayOrchestration().sessionActivated(sessionId),
    lifecycleFor: (sessionId) => getLifecycleController(sessionId),
    teardownSession: (sessionId) => getOverlayOrchestration().teardownSession(sessionId),
    sessionName: (sessionId) => sessionNameOf(hostStore, sessionId),
    joinUrl: (sessionId) => workspaceJoinUrl({ regions: regionStore }, sessionId),
    generateQr: generateQrDataUrl,
    overlays: overlaysStore,
  });
}

function recoverApplicationHosting(openSession: (sessionId: string) => void): () => void {
  return recoverInterruptedHostingWhenSignedIn(() => authStore.isAuthenticated, {
    record: hostingRecordStore(),
    ownsSession: (sessionId) => listOwningControllers().some((lifecycle) => lifecycle.status.sessionId === sessionId),
    getMyHostConnection: (sessionId) => sessionStore.api.getMyHostConnection(sessionId),
    openSession,
    resumeActiveSession: (sessionId, connectionId) => getLifecycleController(sessionId).resumeActiveSession(sessionId, connectionId),
    markDisplaced: sessionStore.markDisplaced,
  });
}

/** The application's own instances, made once per window. */
export function controlPanelServices(): ControlPanelServices {
  services ??= {
    auth: authStore,
    profile: profileStore,
    host: hostStore,
    regions: regionStore,
    alerts,
    selection: sessionSelection,
    obsServer,
    wakeLock,
    onSettingsRequested,
    heartbeat: sessionStore,
    lifecycles: applicationLifecycles,
    live: liveSessionStore,
    hostViewer: hostViewerSession,
    workspace: {
      overlays: overlaysStore,
      obsServer,
      layouts: overlayLayoutStore,
      bridge: overlayTranslationBridge,
      regions: regionStore,
      profile: profileStore,
      fetchSessionEditContext,
      runSessionEdit,
      copyToClipboard: writeClipboardText,
    },
    orchestrator: getOverlayOrchestration,
    bindForceDisconnect: bindHostForceDisconnect,
    forceDisconnectUser: forceDisconnectViewer,
    startSessionBinding: startApplicationSessionBinding,
    generateQr: generateQrDataUrl,
    recoverHosting: recoverApplicationHosting,
    schedules: schedulesSeams,
  };
  return services;
}
