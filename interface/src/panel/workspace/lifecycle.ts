// What the control panel uses of the host lifecycle controllers: one per session, with its phase and its
// operations, none of which rejects.

export type LifecyclePhase =
  | "idle"
  | "starting"
  | "worker-starting"
  | "connecting-audio"
  | "live"
  | "audio-failed"
  | "ending"
  | "ended"
  | "release-unconfirmed";

export interface LifecycleStatus {
  phase: LifecyclePhase;
  sessionId: string | null;
  detail: string | null;
  busy: boolean;
  reconnecting: boolean;
}

export type InputSwitchResult = "switched" | "superseded" | "failed" | "not-live";

export interface HostLifecycleController {
  status: LifecycleStatus;
  hasHostOwnership: boolean;
  goLive(sessionId: string): Promise<unknown>;
  resumeActiveSession(sessionId: string, connectionId?: string | null): Promise<unknown>;
  retryAudio(): Promise<unknown>;
  retryRelease(): Promise<unknown>;
  stopRecording(): Promise<unknown>;
  exitSession(): Promise<unknown>;
  endSession(): Promise<unknown>;
  switchInputDevice(deviceId: string): Promise<InputSwitchResult>;
}

/** The controllers of this computer's sessions. */
export interface LifecycleControllers {
  /** The controller of that session, created on first use. */
  get(sessionId: string): HostLifecycleController;
  /** The controllers that hold host ownership. */
  owning(): HostLifecycleController[];
  /** The controllers that keep quit protection on: those that own their session or capture its audio. */
  protecting(): HostLifecycleController[];
}

export const ANOTHER_SESSION_MESSAGE = "This computer is already running another session";

/** Some controller owns a session other than sessionId (with none: any session). */
export function hostsAnotherSession(controllers: HostLifecycleController[], sessionId?: string | null): boolean {
  return controllers.some(
    (controller) => controller.hasHostOwnership && (!sessionId || controller.status.sessionId !== sessionId),
  );
}
