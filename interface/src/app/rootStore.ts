// The application's stores, each made once here, in the order they need each other, and handed the siblings
// and the service's facades it works with; no store module holds an instance or a configuration of its own.
// The control window's entry builds the root once and hands it to its start-up, the control panel's services
// and the test hooks. A caption window builds none of it: the keep-screen-on controller, for one, takes its
// lock as it is made.
import { ClockFormatStore } from "../clock/clockFormatStore";
import { ConnectionHeartbeatStore, type ConnectionGateway } from "../live/heartbeat/connectionHeartbeatStore";
import { HostStore, type HostGateway } from "../live/host/hostStore";
import { SessionEdits, type SessionEditCalls, type SessionEditDeps } from "../live/host/sessionEdits";
import { InterruptedHostingRecovery } from "../live/lifecycle/hostingRecovery";
import { HostViewerSession, type ViewerGateway } from "../live/heartbeat/hostViewerSession";
import { QuitProtectionChain } from "../live/audio/quitProtectionChain";
import { LiveSessionStore } from "../live/session/liveSessionStore";
import { LiveSessionWiring } from "../live/session/liveSessionWiring";
import type { SessionDraft } from "../live/host/sessionDraft";
import type { HostingRecordStore } from "../live/lifecycle/hostingRecord";
import {
  applicationHostingRecord,
  applicationLifecycleDeps,
  SessionLifecycles,
  type LifecycleServiceCalls,
} from "../live/lifecycle/sessionLifecycle";
import { nativeWakeLockDeps, WakeLockController } from "../live/host/wakeLock";
import { OverlayLayoutStore } from "../overlay/layouts/overlayLayoutStore";
import { OverlayOrchestrationHolder } from "../overlay/model/overlayOrchestration";
import { ObsServerStore } from "../overlay/obsServer/obsServerStore";
import { OverlaysStore } from "../overlay/windows/overlaysStore";
import { OverlayTranslationBridge } from "../overlay/windows/overlayTranslationBridge";
import { SessionPresetStore } from "../panel/sessionForm/sessionPresetStore";
import { SessionSelectionStore } from "../panel/sessions/sessionSelection";
import { ScheduleStore } from "../schedules/scheduleStore";
import { SessionDeadlineStore } from "../schedules/sessionDeadlineStore";
import { AlertsStore } from "../service/alertsStore";
import { AuthStore } from "../service/authStore";
import { ConnectionSigns } from "../service/connectionSigns";
import type { GraphqlEndpoint } from "../service/graphqlClient";
import { ProfileStore, type ProfileApi } from "../service/profileStore";
import { loadBuiltInRegionConfig } from "../service/regionConfig";
import { RegionStore } from "../service/regionStore";

export interface RootStore {
  /** The clock format every time in the window follows. */
  clock: ClockFormatStore;
  alerts: AlertsStore;
  /** What each road to the service learns of the connection, shared with the others. */
  signs: ConnectionSigns;
  regions: RegionStore;
  auth: AuthStore;
  profile: ProfileStore;
  /** This computer's connection: its id, the heartbeat, displacement and take-overs. */
  heartbeat: ConnectionHeartbeatStore;
  /** The page's quit protection: on while a session's audio owns or captures, or a hosting is recorded. */
  quitProtection: QuitProtectionChain;
  live: LiveSessionStore;
  /** The selected session's subscriptions, over the registry the start-up configures it with. */
  liveWiring: LiveSessionWiring;
  host: HostStore;
  /** The page's record of the session it hosts, which a page loaded anew takes up again. */
  hostingRecord: HostingRecordStore;
  /** This computer's session lifecycles, one per session. */
  lifecycles: SessionLifecycles;
  /** The edits of a running session. */
  sessionEdits: SessionEdits;
  /** Taking up again the hosting a page loaded anew was interrupted in. */
  hostingRecovery: InterruptedHostingRecovery;
  hostViewer: HostViewerSession;
  wakeLock: WakeLockController;
  selection: SessionSelectionStore;
  presets: SessionPresetStore<SessionDraft>;
  schedules: ScheduleStore;
  deadlines: SessionDeadlineStore;
  overlays: OverlaysStore;
  layouts: OverlayLayoutStore;
  obsServer: ObsServerStore;
  /** The caption windows' captions and demo lines. */
  bridge: OverlayTranslationBridge;
  /** The orchestration of the caption outputs, once the start-up has configured it. */
  orchestration: OverlayOrchestrationHolder;
}

/** The service's facades the stores call, over one GraphQL client. */
export interface RootServices {
  /** The client the facades share; the start-up's subscriptions and host monitor go through it too. */
  graphql: GraphqlEndpoint;
  host: HostGateway & ProfileApi & Pick<SessionEditDeps, "fetchSessionInfo"> & LifecycleServiceCalls;
  connection: ConnectionGateway;
  /** A host's joins as a viewer of a session hosted elsewhere; their beats go through `connection`. */
  viewer: ViewerGateway;
  sessionEdits: SessionEditCalls;
}

/** The edits over the service's calls, this computer's connection, the session's lifecycle and its outputs. */
function sessionEditsOver(
  services: RootServices | undefined,
  { heartbeat, lifecycles, orchestration }: Pick<RootStore, "heartbeat" | "lifecycles" | "orchestration">,
): SessionEdits {
  if (!services) return new SessionEdits();
  return new SessionEdits({
    ...services.sessionEdits,
    fetchSessionInfo: (sessionId) => services.host.fetchSessionInfo(sessionId),
    getConnectionId: () => heartbeat.currentConnectionId ?? heartbeat.connectionId ?? "",
    wasRecording: (sessionId) => lifecycles.get(sessionId).status.phase === "live",
    stopAudio: (sessionId) => lifecycles.get(sessionId).stopRecording(),
    restartAudio: async (sessionId) => (await lifecycles.get(sessionId).retryAudio()) === "live",
    resyncViewerDemand: (sessionId) => orchestration.current.resyncViewerDemand(sessionId),
  });
}

/**
 * Makes the window's stores, each once, over the service's facades; made without them (a test's root, a window
 * that runs no start-up), the stores' gateways stay unbound and the edits fail. A store given in `given` takes
 * the place of the one the root would make, and every sibling made after it is handed that one.
 */
export function createRootStore(given: Partial<RootStore> = {}, services?: RootServices): RootStore {
  const clock = given.clock ?? new ClockFormatStore();
  const alerts = given.alerts ?? new AlertsStore();
  const signs = given.signs ?? new ConnectionSigns();
  const regions = given.regions ?? new RegionStore({ config: loadBuiltInRegionConfig() });
  const auth = given.auth ?? new AuthStore();
  const profile = given.profile ?? new ProfileStore({ api: services?.host });
  const heartbeat =
    given.heartbeat ??
    new ConnectionHeartbeatStore({
      signs,
      // A heartbeat that follows a cut goes with renewed tokens.
      api: services && { ...services.connection, refreshTokens: () => auth.ensureValidSession(true) },
    });
  const quitProtection = given.quitProtection ?? new QuitProtectionChain();
  const live = given.live ?? new LiveSessionStore();
  const liveWiring = given.liveWiring ?? new LiveSessionWiring({ store: live, heartbeat });
  const host = given.host ?? new HostStore({ live, api: services?.host });
  const hostingRecord = given.hostingRecord ?? applicationHostingRecord({ auth, host });
  const lifecycles =
    given.lifecycles ??
    new SessionLifecycles((owning) =>
      applicationLifecycleDeps(
        { auth, regions, host, heartbeat, signs, quitProtection, hostingRecord },
        services?.host,
        owning,
      ),
    );
  const orchestration = given.orchestration ?? new OverlayOrchestrationHolder();
  const overlays = given.overlays ?? new OverlaysStore({ transcribeLanguages: () => host.transcribeLanguages });
  return {
    clock,
    alerts,
    signs,
    regions,
    auth,
    profile,
    heartbeat,
    quitProtection,
    live,
    liveWiring,
    host,
    hostingRecord,
    lifecycles,
    sessionEdits: given.sessionEdits ?? sessionEditsOver(services, { heartbeat, lifecycles, orchestration }),
    hostingRecovery: given.hostingRecovery ?? new InterruptedHostingRecovery(),
    hostViewer:
      given.hostViewer ??
      new HostViewerSession({
        signs,
        api: services?.viewer,
        heartbeatDeps: services && { api: services.connection, signs },
      }),
    wakeLock: given.wakeLock ?? new WakeLockController(nativeWakeLockDeps),
    selection: given.selection ?? new SessionSelectionStore(),
    presets: given.presets ?? new SessionPresetStore<SessionDraft>(),
    schedules: given.schedules ?? new ScheduleStore(),
    deadlines: given.deadlines ?? new SessionDeadlineStore(),
    overlays,
    layouts: given.layouts ?? new OverlayLayoutStore(),
    obsServer: given.obsServer ?? new ObsServerStore(),
    bridge: given.bridge ?? new OverlayTranslationBridge(overlays),
    orchestration,
  };
}
