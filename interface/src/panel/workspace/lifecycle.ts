// What the control panel uses of the host lifecycle controllers: one per session, with its phase and its
// operations, none of which rejects.
import type { RetryState } from "../../kernel/retrySchedule";
import type { LifecyclePhase, LifecycleStatus, SwitchResult } from "../../live/lifecycle/hostLifecycleController";

export type { LifecyclePhase, LifecycleStatus };
export {
  ANOTHER_SESSION_MESSAGE,
  hostsAnotherSession,
  START_UNREACHABLE_MESSAGE,
  startRefusedAnswer,
} from "../../live/lifecycle/sessionLifecycle";
export type InputSwitchResult = SwitchResult;

export interface HostLifecycleController {
  status: LifecycleStatus;
  hasHostOwnership: boolean;
  /** Where the audio's automatic retry stands; none while it is not scheduled. */
  audioAutoRetry: RetryState | null;
  goLive(sessionId: string): Promise<unknown>;
  resumeActiveSession(sessionId: string, connectionId?: string | null): Promise<unknown>;
  retryAudio(): Promise<unknown>;
  retryRelease(): Promise<unknown>;
  stopRecording(): Promise<unknown>;
  exitSession(): Promise<unknown>;
  endSession(): Promise<unknown>;
  /** Another account signed in: this computer stops hosting the session without calling the service. */
  leaveForAnotherAccount(): Promise<unknown>;
  switchInputDevice(deviceId: string): Promise<InputSwitchResult>;
  /** The host turned to something else: a go-live waiting for the service is not made any more. */
  cancelPendingStart(): void;
}

/** The controllers of this computer's sessions. */
export interface LifecycleControllers {
  /** The controller of that session, created on first use. */
  get(sessionId: string): HostLifecycleController;
  /** The controllers that hold host ownership. */
  owning(): HostLifecycleController[];
}

/** Phases in which a session's audio may be captured, so that it keeps quit protection on without ownership. */
const CAPTURING_PHASES: ReadonlySet<LifecyclePhase> = new Set([
  "starting",
  "worker-starting",
  "connecting-audio",
  "live",
  "audio-failed",
]);

/**
 * The sessions that keep quit protection on: the owners, and the given session while its audio may be
 * captured. Each controller counts once.
 */
export function protectingControllers(
  owners: HostLifecycleController[],
  shown: HostLifecycleController | null | undefined,
): HostLifecycleController[] {
  const found = new Set(owners);
  if (shown && CAPTURING_PHASES.has(shown.status.phase)) found.add(shown);
  return [...found];
}
