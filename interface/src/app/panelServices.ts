// The control panel's services over the application's own stores and shell hooks.
import { sessionStore } from "../live/connectionHeartbeatStore";
import { hostingRecordStore } from "../live/hostingRecord";
import { recoverInterruptedHostingWhenSignedIn } from "../live/hostingRecovery";
import { hostStore } from "../live/hostStore";
import { hostViewerSession } from "../live/hostViewerSession";
import { bindHostForceDisconnect, bindHostSession, bindLiveSession, forceDisconnectViewer } from "../live/liveSessionWiring";
import { liveSessionStore } from "../live/liveSessionStore";
import { bindSessionSelection, displacementOf } from "../live/sessionBinding";
import { fetchSessionEditContext, runSessionEdit } from "../live/sessionEdits";
import { wakeLock } from "../live/wakeLock";
import { getLifecycleController, listOwningControllers } from "../live/sessionLifecycle";
import { overlayTranslationBridge } from "../overlay/configureOverlayOrchestration";
import { obsServer } from "../overlay/obsServerStore";
import { overlayLayoutStore } from "../overlay/overlayLayoutStore";
import { getOverlayOrchestration } from "../overlay/overlayOrchestration";
import { overlaysStore } from "../overlay/overlaysStore";
import { generateQrDataUrl } from "../overlay/qrCode";
import { alerts } from "../service/alertsStore";
import { authStore } from "../service/authStore";
import { profileStore } from "../service/profileStore";
import { regionStore } from "../service/regionStore";
import { onSettingsRequested } from "../kernel/quitProtectionListeners";
import { writeClipboardText } from "../panel/overlays/overlayPorts";
import { schedulesSeams } from "./schedulesSeams";
import type { ControlPanelServices } from "../panel/controlPanelServices";
import { sessionSelection } from "../panel/sessions/sessionSelection";
import { applicationLifecycles } from "../panel/workspace/lifecycle";
import { workspaceJoinUrl } from "../panel/workspace/SessionWorkspace";
import { sessionNameOf, sessionStatusOf } from "../panel/workspace/sessionLookup";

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
