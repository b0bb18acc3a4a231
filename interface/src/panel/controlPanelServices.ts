// The stores and shell hooks the control panel root works with; the application builds them, tests hand in their own.
import type { ClockFormatStore } from "../clock/clockFormatStore";
import type { ConnectionHeartbeatStore } from "../live/heartbeat/connectionHeartbeatStore";
import type { HostStore } from "../live/host/hostStore";
import type { HostViewerSession } from "../live/heartbeat/hostViewerSession";
import type { HostingRecord } from "../live/lifecycle/hostingRecord";
import type { SessionDraft } from "../live/host/sessionDraft";
import type { OverlayOrchestration } from "../overlay/model/overlayOrchestration";
import type { AlertsStore } from "../service/alertsStore";
import type { AuthStore } from "../service/authStore";
import type { ConnectionSigns } from "../service/connectionSigns";
import type { ProfileStore } from "../service/profileStore";
import type { RegionStore } from "../service/regionStore";
import type { WindowApiLoader } from "../kit";
import type { QuitFlowOptions } from "./quit/useQuitFlow";
import type { SchedulesSeams } from "./schedulesSeams";
import type { SessionPresetStore } from "./sessionForm/sessionPresetStore";
import type { SessionSelectionStore } from "./sessions/sessionSelection";
import type { KeepScreenOn, ObsServerSettings } from "./settings/SettingsView";
import type { LifecycleControllers } from "./workspace/lifecycle";
import type { LiveView } from "./workspace/LivePanel";
import type { WorkspaceServices } from "./workspace/workspaceServices";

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
  /** The clock format every time in the panel follows. */
  clock: ClockFormatStore;
  /** The named session presets the new session's form offers. */
  presets: SessionPresetStore<SessionDraft>;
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
   * with `openSession`, or leaves it, named to `leftForAnotherAccount`, when another account signed in; answers
   * the function that stops waiting.
   */
  recoverHosting?: (
    openSession: (sessionId: string) => void,
    leftForAnotherAccount: (sessionName: string) => void,
  ) => () => void;
  /** The session this computer hosts or hosted before the page was loaded anew, while it may be live; observable. */
  recordedHosting?: () => HostingRecord | null;
  /** Whether the captions wait for the host to sign in again (a lost sign-in paused their subscriptions). */
  captionsPaused?: () => boolean;
  /** What the roads to the service hear of it: a load that failed is made again once the service answers. */
  signs?: Pick<ConnectionSigns, "onBack">;
  quit: Pick<QuitFlowOptions, "protection" | "events" | "invoke" | "hideWindow">;
  schedules?: SchedulesSeams;
}
