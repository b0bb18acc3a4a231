// The control panel's services over the application's own stores and shell hooks.
import { bindSessionSelection, displacementOf } from "../live/session/sessionBinding";
import { openOverlaysRecord, restoreSessionOverlays } from "../overlay/windows/openOverlaysRecord";
import { generateQrDataUrl } from "../overlay/engine/qrCode";
import { logger } from "../kernel/logger";
import { onSettingsRequested } from "../kernel/quitProtectionListeners";
import { writeClipboardText } from "../panel/overlays/overlayPorts";
import type { RootStore } from "./rootStore";
import { createSchedulesSeams } from "./schedulesSeams";
import type { ControlPanelServices } from "../panel/controlPanelServices";
import { workspaceJoinUrl } from "../panel/workspace/SessionWorkspace";
import { sessionNameOf, sessionStatusOf } from "../panel/workspace/sessionLookup";

const built = new WeakMap<RootStore, ControlPanelServices>();

/** The selected session's binding over the application's stores. */
function startApplicationSessionBinding(stores: RootStore): () => void {
  const displacement = displacementOf(stores.heartbeat);
  const { liveWiring } = stores;
  return bindSessionSelection({
    selection: () => stores.selection.selectedSession,
    bindHostSession: (sessionId) => liveWiring.bindHostSession(sessionId),
    bindAudience: (sessionId) => liveWiring.bindLiveSession(sessionId),
    live: stores.live,
    heartbeatRejected: displacement.heartbeatRejected,
    isDisplaced: displacement.isDisplaced,
    sessionActive: (sessionId) => sessionStatusOf(stores.host, sessionId) === "ACTIVE",
    onSessionActive: (sessionId) => stores.orchestration.current.sessionActivated(sessionId),
    lifecycleFor: (sessionId) => stores.lifecycles.get(sessionId),
    teardownSession: (sessionId) => stores.orchestration.current.teardownSession(sessionId),
    sessionName: (sessionId) => sessionNameOf(stores.host, sessionId),
    joinUrl: (sessionId) => workspaceJoinUrl({ regions: stores.regions }, sessionId),
    generateQr: generateQrDataUrl,
    overlays: stores.overlays,
  });
}

function recoverApplicationHosting(
  stores: RootStore,
  openSession: (sessionId: string) => void,
  leftForAnotherAccount: (sessionName: string) => void,
): () => void {
  return stores.hostingRecovery.recoverWhenSignedIn(() => stores.auth.isAuthenticated, {
    record: stores.hostingRecord,
    ownsSession: (sessionId) =>
      stores.lifecycles.owning().some((lifecycle) => lifecycle.status.sessionId === sessionId),
    getMyHostConnection: (sessionId) => stores.heartbeat.api.getMyHostConnection(sessionId),
    openSession,
    resumeActiveSession: (sessionId, connectionId) =>
      stores.lifecycles.get(sessionId).resumeActiveSession(sessionId, connectionId),
    restoreOutputs: (sessionId) =>
      restoreSessionOverlays(sessionId, {
        record: openOverlaysRecord(),
        orchestration: stores.orchestration.current,
        overlays: stores.overlays,
        demo: stores.bridge,
        log: logger,
      }),
    markDisplaced: (sessionId) => stores.heartbeat.markDisplaced(sessionId),
    signedInAccount: () => stores.auth.user?.userId || null,
    leftForAnotherAccount: ({ sessionId, sessionName }) => {
      // What a first try opened of it goes too: the new account neither sees nor drives it.
      if (stores.selection.selectedSession?.sessionId === sessionId) stores.selection.reset();
      void stores.orchestration.current.teardownSession(sessionId, { atService: false });
      leftForAnotherAccount(sessionName || sessionId);
    },
    signs: stores.signs,
  });
}

/** The panel's services over the root's stores, made once per root. */
export function controlPanelServices(stores: RootStore): ControlPanelServices {
  const made = built.get(stores) ?? makeServices(stores);
  built.set(stores, made);
  return made;
}

function makeServices(stores: RootStore): ControlPanelServices {
  return {
    auth: stores.auth,
    profile: stores.profile,
    host: stores.host,
    regions: stores.regions,
    alerts: stores.alerts,
    clock: stores.clock,
    presets: stores.presets,
    selection: stores.selection,
    obsServer: stores.obsServer,
    wakeLock: stores.wakeLock,
    onSettingsRequested,
    heartbeat: stores.heartbeat,
    lifecycles: stores.lifecycles,
    live: stores.live,
    hostViewer: stores.hostViewer,
    workspace: {
      overlays: stores.overlays,
      obsServer: stores.obsServer,
      layouts: stores.layouts,
      bridge: stores.bridge,
      regions: stores.regions,
      profile: stores.profile,
      fetchSessionEditContext: (sessionId) => stores.sessionEdits.fetchSessionEditContext(sessionId),
      runSessionEdit: (context, edit) => stores.sessionEdits.runSessionEdit(context, edit),
      copyToClipboard: writeClipboardText,
    },
    orchestrator: () => stores.orchestration.current,
    bindForceDisconnect: (sessionId, connectionId) =>
      stores.liveWiring.bindHostForceDisconnect(sessionId, connectionId),
    forceDisconnectUser: (sessionId, cognitoUsername) =>
      stores.liveWiring.forceDisconnectViewer(sessionId, cognitoUsername),
    startSessionBinding: () => startApplicationSessionBinding(stores),
    generateQr: generateQrDataUrl,
    recoverHosting: (openSession, leftForAnotherAccount) =>
      recoverApplicationHosting(stores, openSession, leftForAnotherAccount),
    signs: stores.signs,
    captionsPaused: () => stores.liveWiring.captionsPaused,
    recordedHosting: stores.hostingRecord.read,
    schedules: createSchedulesSeams(stores),
    quit: { protection: stores.quitProtection },
  };
}
