// The application's stores, each made once here, in the order they need each other, and handed the siblings
// it works with; no store module holds an instance of its own. The control window's entry builds the root once
// and hands it to its start-up, the control panel's services and the test hooks. A caption window builds none
// of it: the keep-screen-on controller, for one, takes its lock as it is made.
import { ClockFormatStore } from "../clock/clockFormatStore";
import { ConnectionHeartbeatStore } from "../live/heartbeat/connectionHeartbeatStore";
import { HostStore } from "../live/host/hostStore";
import { HostViewerSession } from "../live/heartbeat/hostViewerSession";
import { QuitProtectionChain } from "../live/audio/quitProtectionChain";
import { LiveSessionStore } from "../live/session/liveSessionStore";
import type { SessionDraft } from "../live/host/sessionDraft";
import { applicationLifecycleDeps, SessionLifecycles } from "../live/lifecycle/sessionLifecycle";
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
import { ProfileStore } from "../service/profileStore";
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
  host: HostStore;
  /** This computer's session lifecycles, one per session. */
  lifecycles: SessionLifecycles;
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

/** The caption windows store, reading the host's transcription languages for each configuration it builds. */
function overlaysFollowing(host: HostStore, overlays: OverlaysStore): OverlaysStore {
  overlays.bindTranscribeLanguages(() => host.transcribeLanguages);
  return overlays;
}

/**
 * Makes the window's stores, each once. A store given in `given` takes the place of the one the root would
 * make, and every sibling made after it is handed that one.
 */
export function createRootStore(given: Partial<RootStore> = {}): RootStore {
  const clock = given.clock ?? new ClockFormatStore();
  const alerts = given.alerts ?? new AlertsStore();
  const signs = given.signs ?? new ConnectionSigns();
  const regions = given.regions ?? new RegionStore({ config: loadBuiltInRegionConfig() });
  const auth = given.auth ?? new AuthStore();
  const profile = given.profile ?? new ProfileStore();
  const heartbeat = given.heartbeat ?? new ConnectionHeartbeatStore({ signs });
  const quitProtection = given.quitProtection ?? new QuitProtectionChain();
  const live = given.live ?? new LiveSessionStore();
  const host = given.host ?? new HostStore({ live });
  const lifecycles =
    given.lifecycles ??
    new SessionLifecycles((owning) => applicationLifecycleDeps({ auth, regions, host, heartbeat, signs, quitProtection }, owning));
  const overlays = overlaysFollowing(host, given.overlays ?? new OverlaysStore());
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
    host,
    lifecycles,
    hostViewer: given.hostViewer ?? new HostViewerSession({ signs }),
    wakeLock: given.wakeLock ?? new WakeLockController(nativeWakeLockDeps),
    selection: given.selection ?? new SessionSelectionStore(),
    presets: given.presets ?? new SessionPresetStore<SessionDraft>(),
    schedules: given.schedules ?? new ScheduleStore(),
    deadlines: given.deadlines ?? new SessionDeadlineStore(),
    overlays,
    layouts: given.layouts ?? new OverlayLayoutStore(),
    obsServer: given.obsServer ?? new ObsServerStore(),
    bridge: given.bridge ?? new OverlayTranslationBridge(overlays),
    orchestration: given.orchestration ?? new OverlayOrchestrationHolder(),
  };
}
