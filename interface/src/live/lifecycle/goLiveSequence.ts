// The order of going live: start the session at the service (go-live only), take host ownership, read the
// session info, start the heartbeat, make a worker ready, connect the audio, report the stream and start the
// microphone; after every step that waits, a superseded run ends "cancelled".
import type { SessionInfo } from "../../service/graphqlTypes";
import type { UserType } from "../records/sessionRecords";
import type { WorkerResult } from "./workerReadiness";

export interface GoLiveParams {
  sessionId: string;
  connectionId: string;
  language: string;
  sampleRate: number;
}

export interface GoLiveSteps {
  startSession(sessionId: string, connectionId: string): Promise<unknown>;
  activateHostOwnership(): Promise<void>;
  fetchSessionInfo(sessionId: string): Promise<SessionInfo>;
  startHeartbeat(sessionId: string, connectionId: string, role: UserType): void | Promise<void>;
  ensureWorkerReady(): Promise<WorkerResult>;
  connectAudio(params: GoLiveParams): Promise<boolean>;
  updateHostAudioStreamStatus(sessionId: string, connectionId: string, active: boolean): Promise<unknown>;
  startCapture(): Promise<unknown>;
  isCancelled(): boolean;
}

export type GoLiveResult = "live" | "cancelled" | "worker-timeout" | "audio-failed";

/** A failure of the service start itself: the session stays idle rather than failed. */
export class StartFailedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "StartFailedError";
  }
}

export async function runResumeActiveSequence(params: GoLiveParams, steps: GoLiveSteps): Promise<GoLiveResult> {
  const { sessionId, connectionId } = params;
  await steps.activateHostOwnership();
  if (steps.isCancelled()) return "cancelled";
  await steps.fetchSessionInfo(sessionId);
  if (steps.isCancelled()) return "cancelled";
  await steps.startHeartbeat(sessionId, connectionId, "HOST");
  if (steps.isCancelled()) return "cancelled";
  const worker = await steps.ensureWorkerReady();
  if (worker === "cancelled" || steps.isCancelled()) return "cancelled";
  if (worker !== "ready") return "worker-timeout";
  if (!(await steps.connectAudio(params))) return steps.isCancelled() ? "cancelled" : "audio-failed";
  if (steps.isCancelled()) return "cancelled";
  await steps.updateHostAudioStreamStatus(sessionId, connectionId, true);
  if (steps.isCancelled()) return "cancelled";
  await steps.startCapture();
  if (steps.isCancelled()) return "cancelled";
  return "live";
}

export async function runGoLiveSequence(params: GoLiveParams, steps: GoLiveSteps): Promise<GoLiveResult> {
  await steps.startSession(params.sessionId, params.connectionId);
  if (steps.isCancelled()) return "cancelled";
  return runResumeActiveSequence(params, steps);
}
