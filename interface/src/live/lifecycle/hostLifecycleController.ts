// One session's host lifecycle on this computer: going live or resuming, the audio retry (the host's and its
// own), stopping, leaving (exit), ending, winding down after the service ended the session, and retrying a
// release the service did not confirm. Its status is what the session workspace shows; its host ownership is
// what the quit dialog and the schedules ask before they act.
import { makeObservable, observable, runInAction } from "mobx";
import { failureMessage } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import type { HostConnection, SessionInfo } from "../../service/graphqlTypes";
import { AUDIO_RETRY, type BackoffPolicy } from "../../kernel/backoff";
import { RetrySchedule, type RetryState } from "../../kernel/retrySchedule";
import { withinTime } from "../../kernel/timers";
import type { ConnectionSigns } from "../../service/connectionSigns";
import { serviceAnswerOf } from "../../service/serviceAnswer";
import { NO_ANSWER, REQUEST_LIMIT_MS } from "../../service/requestLimit";
import {
  AUDIO_REQUEST_TIMEOUT_MS,
  STREAM_STATUS_TIMED_OUT,
  type AudioConnectParams,
  type AudioError,
  type RestartAudioParams,
  type TransportState,
} from "../audio/audioSocketPipeline";
import { ignoreFailure } from "../records/gatewayFailure";
import type { HostingRecordStore } from "./hostingRecord";
import {
  MICROPHONE_FALLBACK_MESSAGE,
  MICROPHONE_LOST_MESSAGE,
  type MicrophoneChange,
} from "../audio/microphoneFallback";
import { StartFailedError, type GoLiveParams, type GoLiveResult, type GoLiveSteps } from "./goLiveSequence";
import type { UserType } from "../records/sessionRecords";
import type { StoreLog } from "../records/storeLog";
import type { WorkerResult } from "./workerReadiness";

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

export interface AudioConfig {
  language: string;
  sampleRate: number;
  audioUrl: string;
}

export type SwitchResult = "not-live" | "switched" | "superseded" | "failed";
export type EndSummary = { participantCount: number; languagesUsed: string[] };

export interface LifecyclePipeline {
  connect(params: AudioConnectParams): Promise<boolean>;
  disconnect(): void;
  restartAudio(params: RestartAudioParams): Promise<boolean>;
  setHostOwnershipActive(active: boolean): Promise<void>;
  onTransportFailure(handler: (error: AudioError) => void): () => void;
  onTransportStateChange(handler: (state: TransportState) => void): () => void;
}

export interface LifecycleDeps {
  runGoLiveSequence(params: GoLiveParams, steps: GoLiveSteps): Promise<GoLiveResult>;
  runResumeActiveSequence(params: GoLiveParams, steps: GoLiveSteps): Promise<GoLiveResult>;
  audioPipeline: LifecyclePipeline;
  host: {
    startSession(sessionId: string, connectionId: string): Promise<unknown>;
    exitSession(sessionId: string, connectionId: string): Promise<boolean>;
    endSession(
      sessionId: string,
      connectionId: string,
    ): Promise<{ sessionStatus?: string | null; participantCount: number; languagesUsed: string[] } | null>;
  };
  heartbeat: {
    startHeartbeat(sessionId: string, connectionId: string, role: UserType): void;
    stopHeartbeat(): void;
    /** The session whose heartbeat runs now, if any. */
    readonly currentSessionId: string | null;
    api: {
      updateHostAudioStreamStatus(sessionId: string, connectionId: string, active: boolean): Promise<unknown>;
      getMyHostConnection(sessionId: string): Promise<HostConnection | null>;
    };
  };
  ecsOrchestrator: { ensureWorkerReady(): Promise<WorkerResult> };
  getConnectionId(): string;
  fetchSessionInfo(sessionId: string): Promise<SessionInfo | null>;
  getAudioConfig(): AudioConfig;
  startCapture(): Promise<unknown>;
  stopCapture(): void;
  switchCaptureDevice(deviceId: string | null): Promise<boolean>;
  /** Whether another microphone stands in for the chosen one in the capture now. */
  microphoneStandsIn(): boolean;
  /** Where the owned session is kept for a reloaded page to take up again. */
  hostingRecord?: Pick<HostingRecordStore, "remember" | "forget">;
  /** The waits of the audio's automatic retry; tests give shorter ones. */
  audioRetry?: BackoffPolicy;
  /**
   * What the roads to the service hear: another road's answer after a loss makes the automatic retry try at once
   * (the audio's own does not: its connection that connects and falls again would wake its own retry), and the
   * retry tells what it hears.
   */
  signs?: Pick<ConnectionSigns, "onBack" | "answered">;
  /** From 0 to 1, for the jitter of the automatic retry's waits. */
  random?: () => number;
  /** How long one request to the service may take; tests give a shorter time. */
  requestTimeoutMs?: number;
  log?: StoreLog;
}

type ReleaseOperation = "Exit" | "End";
/** The wind-downs that end this computer's part in a session without the service. */
type LocalWindDown = "Remote termination" | "Leaving for another account";

/** An audio retry under way; `shown` when the host asked for it and its outcome is the status's to show. */
interface RetryRun {
  shown: boolean;
}

const messageOf = failureMessage;
const SESSION_INFO_UNAVAILABLE = "Live — session info unavailable, using cached state";
export const SESSION_INFO_TIMED_OUT = "Session info request timed out";
export const LEFT_FOR_ANOTHER_ACCOUNT = "Hosting ended on this computer: another account signed in";

export class HostLifecycleController {
  status: LifecycleStatus = { phase: "idle", sessionId: null, detail: null, busy: false, reconnecting: false };
  hostOwnershipActive = false;
  connectionId: string | null = null;
  /** Where the audio's automatic retry stands; none while it is not scheduled. */
  audioAutoRetry: RetryState | null = null;

  private lifecycleGeneration = 0;
  private retryRun: RetryRun | null = null;
  /** This controller is telling the signs what it heard: what they pass on is not news to it. */
  private tellingSigns = false;
  private readonly autoRetry: RetrySchedule;
  private pendingReleaseOperation: ReleaseOperation | null = null;
  private readonly log: StoreLog;

  constructor(private readonly deps: LifecycleDeps) {
    this.log = deps.log ?? logger;
    this.autoRetry = new RetrySchedule(deps.audioRetry ?? AUDIO_RETRY, {
      random: deps.random,
      onChange: (state) => runInAction(() => (this.audioAutoRetry = state)),
    });
    makeObservable(this, { status: observable.ref, hostOwnershipActive: observable, audioAutoRetry: observable.ref });
    deps.signs?.onBack((road) => {
      if (road !== "audio" && !this.tellingSigns) this.autoRetry.tryNow();
    });
    deps.audioPipeline.onTransportFailure((error) => this.onTransportFailure(error));
    deps.audioPipeline.onTransportStateChange((state) => this.onTransportState(state));
  }

  get hasHostOwnership(): boolean {
    return this.hostOwnershipActive;
  }

  private setStatus(patch: Partial<LifecycleStatus>, changes?: () => void): void {
    runInAction(() => {
      const next = { ...this.status, ...patch };
      if (next.phase !== "live") next.reconnecting = false;
      this.status = next;
      changes?.();
    });
  }

  private logPhase(): void {
    const { sessionId, phase, detail } = this.status;
    this.log.info("lifecycle phase", {
      sessionId,
      connectionId: this.connectionId,
      phase,
      detail: detail ?? undefined,
    });
  }

  /**
   * The end of an operation. One that ends live has a connection of its own, never one still reconnecting, and
   * says when another microphone stands in for the chosen one, however the capture was opened.
   */
  private settle(phase: LifecyclePhase, detail: string | null = null): LifecyclePhase {
    if (phase === "live" && this.deps.microphoneStandsIn()) detail = MICROPHONE_FALLBACK_MESSAGE;
    this.setStatus({ phase, detail, busy: false, reconnecting: false });
    this.logPhase();
    return phase;
  }

  /** Supersedes the operations under way, the audio's automatic retry among them; answers the new generation. */
  private supersede(): number {
    this.autoRetry.cancel();
    return ++this.lifecycleGeneration;
  }

  /**
   * A request to the service within its time limit: one that never answers fails the operation that made it
   * rather than holding it, and the host's buttons with it.
   */
  private request<T>(promise: Promise<T>, timedOut: string): Promise<T> {
    return withinTime(promise, this.deps.requestTimeoutMs ?? AUDIO_REQUEST_TIMEOUT_MS, timedOut);
  }

  private sessionInfo(sessionId: string): Promise<SessionInfo | null> {
    return this.request(this.deps.fetchSessionInfo(sessionId), SESSION_INFO_TIMED_OUT);
  }

  private reportStream(sessionId: string, connectionId: string, active: boolean): Promise<unknown> {
    return this.request(
      this.deps.heartbeat.api.updateHostAudioStreamStatus(sessionId, connectionId, active),
      STREAM_STATUS_TIMED_OUT,
    );
  }

  private getOrCreateConnectionId(): string {
    if (this.connectionId) {
      this.log.info("getOrCreateConnectionId: reused cached", { connectionId: this.connectionId });
      return this.connectionId;
    }
    const connectionId = this.deps.getConnectionId();
    this.connectionId = connectionId;
    this.log.info("getOrCreateConnectionId: minted (none cached on this controller)", { connectionId });
    return connectionId;
  }

  private getOwnedConnectionId(): string | null {
    return this.hostOwnershipActive ? this.connectionId : null;
  }

  private getOwnedContext(): { sessionId: string; connectionId: string } | null {
    const { sessionId } = this.status;
    const connectionId = this.getOwnedConnectionId();
    return sessionId && connectionId ? { sessionId, connectionId } : null;
  }

  /** Starts the heartbeat of an owned session when it is not running for it. */
  private ensureHeartbeat(sessionId: string, connectionId: string): void {
    if (this.deps.heartbeat.currentSessionId === sessionId) return;
    this.deps.heartbeat.startHeartbeat(sessionId, connectionId, "HOST");
  }

  private buildSteps(
    generation: number,
    params: GoLiveParams,
    run: { infoUnavailable: boolean; heartbeatStarted: boolean },
  ): GoLiveSteps {
    const { deps } = this;
    return {
      startSession: async (sessionId, connectionId) => {
        let result: unknown;
        try {
          result = await deps.host.startSession(sessionId, connectionId);
        } catch (failure) {
          throw new StartFailedError(`Start failed: ${messageOf(failure) ?? "unknown"}`);
        }
        if (result === null || result === undefined)
          throw new StartFailedError("Start failed: session API returned null");
        runInAction(() => (this.hostOwnershipActive = true));
        deps.hostingRecord?.remember({ sessionId, connectionId });
        return result;
      },
      activateHostOwnership: () => deps.audioPipeline.setHostOwnershipActive(true),
      fetchSessionInfo: async (sessionId) => {
        const info = await this.sessionInfo(sessionId);
        if (info) return info;
        run.infoUnavailable = true;
        return { sessionId, sessionStatus: "ACTIVE" };
      },
      startHeartbeat: (sessionId, connectionId, role) => {
        run.heartbeatStarted = true;
        deps.heartbeat.startHeartbeat(sessionId, connectionId, role);
      },
      ensureWorkerReady: () => {
        this.setStatus({ phase: "worker-starting" });
        this.logPhase();
        return deps.ecsOrchestrator.ensureWorkerReady();
      },
      connectAudio: () => {
        this.setStatus({ phase: "connecting-audio" });
        this.logPhase();
        const { audioUrl } = deps.getAudioConfig();
        const { sessionId, language, connectionId, sampleRate } = params;
        return deps.audioPipeline.connect({ audioUrl, sessionId, language, connectionId, sampleRate });
      },
      updateHostAudioStreamStatus: (sessionId, connectionId, active) =>
        this.reportStream(sessionId, connectionId, active),
      startCapture: async () => {
        try {
          await deps.startCapture();
        } catch (failure) {
          // The stream was reported active just before; it is not.
          ignoreFailure(() =>
            deps.heartbeat.api.updateHostAudioStreamStatus(params.sessionId, params.connectionId, false),
          );
          throw failure;
        }
      },
      isCancelled: () => this.lifecycleGeneration !== generation,
    };
  }

  private async runSequence(
    kind: "goLive" | "resumeActiveSession",
    sessionId: string,
    generation: number,
  ): Promise<LifecyclePhase> {
    const connectionId = this.connectionId as string;
    const { language, sampleRate } = this.deps.getAudioConfig();
    const params: GoLiveParams = { sessionId, connectionId, language, sampleRate };
    const run = { infoUnavailable: false, heartbeatStarted: false };
    const steps = this.buildSteps(generation, params, run);
    const sequence = kind === "goLive" ? this.deps.runGoLiveSequence : this.deps.runResumeActiveSequence;
    let result: GoLiveResult;
    try {
      result = await sequence(params, steps);
    } catch (failure) {
      if (generation !== this.lifecycleGeneration) return this.status.phase;
      // An owned session keeps its heartbeat even when the sequence failed before starting it.
      if (this.hostOwnershipActive && !run.heartbeatStarted) this.ensureHeartbeat(sessionId, connectionId);
      // A session this computer holds already stays held when its start fails again: its audio is retried.
      if (kind === "goLive" && failure instanceof StartFailedError && !this.hostOwnershipActive)
        return this.settle("idle", failure.message);
      return this.startFailed(messageOf(failure) ?? "Unknown error");
    }
    this.log.info(`${kind}: sequence result`, { sessionId, result });
    if (generation !== this.lifecycleGeneration || result === "cancelled") return this.status.phase;
    if (result === "live") return this.settle("live", run.infoUnavailable ? SESSION_INFO_UNAVAILABLE : null);
    return this.startFailed(result === "worker-timeout" ? "Worker timed out" : "Audio connection failed");
  }

  /** A start whose audio failed; one that holds the session goes on trying by itself, as after a loss while live. */
  private startFailed(detail: string): LifecyclePhase {
    const phase = this.settle("audio-failed", detail);
    if (this.hostOwnershipActive) this.retryByItself();
    return phase;
  }

  async goLive(sessionId: string): Promise<LifecyclePhase> {
    this.log.info("goLive: starting", { sessionId });
    const generation = this.supersede();
    this.setStatus({ phase: "starting", sessionId, detail: null, busy: true });
    this.logPhase();
    this.getOrCreateConnectionId();
    return this.runSequence("goLive", sessionId, generation);
  }

  async resumeActiveSession(sessionId: string, connectionId?: string | null): Promise<LifecyclePhase> {
    this.log.info("resumeActiveSession: starting", { sessionId, connectionId: connectionId ?? undefined });
    const generation = this.supersede();
    this.setStatus({ phase: "starting", sessionId, detail: null, busy: true }, () => (this.hostOwnershipActive = true));
    this.logPhase();
    if (connectionId) this.connectionId = connectionId;
    else this.getOrCreateConnectionId();
    this.deps.hostingRecord?.remember({ sessionId, connectionId: this.connectionId as string });
    return this.runSequence("resumeActiveSession", sessionId, generation);
  }

  /**
   * The host's audio retry. An automatic attempt under way gives way to it rather than keep the host waiting
   * behind requests that may never answer: the host's retry makes its own, each within its time limit.
   */
  async retryAudio(): Promise<LifecyclePhase> {
    if (this.retryRun?.shown) return this.status.phase;
    return this.runRetry({ shown: true });
  }

  /**
   * One attempt of the automatic retry after the audio was lost or a start's audio failed. It leaves the status
   * and the Retry button as they are unless the audio comes back.
   */
  private async retryAudioAutomatically(generation: number): Promise<boolean> {
    if (generation !== this.lifecycleGeneration || this.status.phase !== "audio-failed" || !this.getOwnedContext())
      return true;
    if (this.retryRun) return false;
    return (await this.runRetry({ shown: false })) === "live";
  }

  private runRetry(run: RetryRun): Promise<LifecyclePhase> {
    this.retryRun = run;
    return this.retry(run).finally(() => {
      if (this.retryRun === run) this.retryRun = null;
    });
  }

  private async retry(run: RetryRun): Promise<LifecyclePhase> {
    const { sessionId } = this.status;
    this.log.info(run.shown ? "retryAudio: starting" : "retryAudio: trying by itself", { sessionId });
    const generation = this.lifecycleGeneration;
    /** Another operation, or the host's retry in place of an automatic one, has taken over. */
    const superseded = () => generation !== this.lifecycleGeneration || this.retryRun !== run;
    if (run.shown) this.setStatus({ busy: true, detail: null });
    /** A failure the host sees when the retry is theirs; an automatic one leaves the status as it is. */
    const failed = (detail: string) => (run.shown ? this.settle("audio-failed", detail) : this.status.phase);
    try {
      if (!sessionId) return this.settle("idle", "No session to retry");
      const connectionId = this.getOwnedConnectionId();
      if (!connectionId) return this.setNoHostOwnership("retry");
      this.ensureHeartbeat(sessionId, connectionId);
      const language = await this.currentLanguage(sessionId);
      if (superseded()) return this.status.phase;
      const config = this.deps.getAudioConfig();
      const restarted = await this.deps.audioPipeline.restartAudio({
        sessionId,
        connectionId,
        language,
        stopCapture: () => this.deps.stopCapture(),
        startCapture: () => this.deps.startCapture(),
        firstConnect: {
          audioUrl: config.audioUrl,
          sessionId,
          language: language ?? config.language,
          connectionId,
          sampleRate: config.sampleRate,
        },
      });
      if (superseded()) return this.status.phase;
      if (!restarted) return failed("Audio retry failed");
      this.autoRetry.succeeded();
      return this.settle("live");
    } catch (failure) {
      if (superseded()) return this.status.phase;
      if (!run.shown)
        this.log.warn("retryAudio: attempt by itself failed", {
          sessionId,
          error: messageOf(failure) ?? String(failure),
        });
      return failed(messageOf(failure) ?? "Unknown error");
    }
  }

  /**
   * The session's input language for an attempt, none to keep the one the audio has: the session info only
   * follows an edit of the language, so an attempt whose info fails or does not come in time goes on without it.
   * An answer, an error answer included, tells the other roads that the service answers.
   */
  private async currentLanguage(sessionId: string): Promise<string | null> {
    try {
      const language = (await this.sessionInfo(sessionId))?.inputLanguage ?? null;
      this.heardService();
      return language;
    } catch (error) {
      if (serviceAnswerOf(error) !== null) this.heardService();
      this.log.warn("retryAudio: session info unavailable, keeping the current language", {
        sessionId,
        error: messageOf(error) ?? String(error),
      });
      return null;
    }
  }

  /** Tells the other roads that the service answered; the attempt that heard it needs no wake of its own. */
  private heardService(): void {
    this.tellingSigns = true;
    try {
      this.deps.signs?.answered("request");
    } finally {
      this.tellingSigns = false;
    }
  }

  async stopRecording(): Promise<void> {
    const { sessionId } = this.status;
    this.log.info("stopRecording: starting", { sessionId });
    this.supersede();
    this.setStatus({ busy: true });
    try {
      this.deps.stopCapture();
      this.deps.audioPipeline.disconnect();
      const connectionId = this.getOwnedConnectionId();
      if (sessionId && connectionId) await this.reportStream(sessionId, connectionId, false);
      this.settle("idle");
    } catch (failure) {
      this.settle("idle", messageOf(failure) ?? "Unknown error");
    }
  }

  private beginRelease(operation: string, sessionId: string): void {
    this.log.info(`${operation}: starting`, { sessionId });
    this.supersede();
    this.setStatus({ phase: "ending", busy: true });
    this.logPhase();
    this.deps.stopCapture();
    this.deps.audioPipeline.disconnect();
  }

  /** Gives up ownership after a confirmed release; answers the failure of switching protection off, if any. */
  private async completeRelease(): Promise<void> {
    this.clearHostOwnership();
    this.deps.heartbeat.stopHeartbeat();
    await this.deps.audioPipeline.setHostOwnershipActive(false);
  }

  /**
   * A release's requests and the check that the service let the session go, together within one request's time
   * limit: a release the service does not confirm in time ends unconfirmed, its Retry offered, rather than
   * hold the host's buttons for as long as the network holds the requests.
   */
  private releaseWithinLimit<T>(operation: ReleaseOperation, steps: () => Promise<T>): Promise<T> {
    return withinTime(steps(), this.deps.requestTimeoutMs ?? REQUEST_LIMIT_MS, `${operation}: ${NO_ANSWER}`);
  }

  private async isHostOwnershipReleased(sessionId: string, connectionId: string): Promise<boolean> {
    const host = await this.deps.heartbeat.api.getMyHostConnection(sessionId);
    return !host || host.hostConnectionId !== connectionId;
  }

  async exitSession(): Promise<void> {
    const owned = this.getOwnedContext();
    if (!owned) {
      this.setNoHostOwnership("exit");
      return;
    }
    const { sessionId, connectionId } = owned;
    this.beginRelease("exitSession", sessionId);
    let released = false;
    try {
      released = await this.releaseWithinLimit("Exit", async () => {
        const answered = await this.deps.host.exitSession(sessionId, connectionId);
        return answered && (await this.isHostOwnershipReleased(sessionId, connectionId));
      });
      if (!released) {
        this.setUnconfirmedRelease("Exit");
        return;
      }
      await this.completeRelease();
      this.settle("ended");
    } catch (failure) {
      if (released) this.setReleasedWithProtectionError("Exit", failure);
      else this.setUnconfirmedRelease("Exit", failure);
    }
  }

  async endSession(): Promise<EndSummary | null> {
    const owned = this.getOwnedContext();
    if (!owned) {
      this.setNoHostOwnership("end");
      return null;
    }
    const { sessionId, connectionId } = owned;
    this.beginRelease("endSession", sessionId);
    let released = false;
    try {
      const { ended, saidSo, confirmed } = await this.releaseWithinLimit("End", async () => {
        const ended = await this.deps.host.endSession(sessionId, connectionId);
        const saidSo = ended?.sessionStatus === "TERMINATED";
        return {
          ended,
          saidSo,
          confirmed: saidSo || (await this.sessionInfo(sessionId))?.sessionStatus === "TERMINATED",
        };
      });
      released = confirmed;
      if (!released) {
        this.setUnconfirmedRelease("End");
        return null;
      }
      await this.completeRelease();
      this.settle("ended", saidSo ? null : "Session ended — confirmed by session state");
      return ended ? { participantCount: ended.participantCount, languagesUsed: ended.languagesUsed } : null;
    } catch (failure) {
      if (released) this.setReleasedWithProtectionError("End", failure);
      else this.setUnconfirmedRelease("End", failure);
      return null;
    }
  }

  handleRemoteTermination(): Promise<void> {
    return this.windDownHere("handleRemoteTermination", "Remote termination", "Session ended remotely");
  }

  /**
   * Another account signed in on this computer: its part in the session ends here without a word to the
   * service, whose calls would go with the other account's sign-in. The session stays open at the service
   * until it times out without its host.
   */
  leaveForAnotherAccount(): Promise<void> {
    return this.windDownHere("leaveForAnotherAccount", "Leaving for another account", LEFT_FOR_ANOTHER_ACCOUNT);
  }

  /** Stops the audio, the heartbeat and the ownership here, the service not called. */
  private async windDownHere(operation: string, name: LocalWindDown, detail: string): Promise<void> {
    const owned = this.getOwnedContext();
    if (!owned) return;
    this.beginRelease(operation, owned.sessionId);
    try {
      await this.completeRelease();
      this.settle("ended", detail);
    } catch (failure) {
      this.setReleasedWithProtectionError(name, failure);
    }
  }

  async retryRelease(): Promise<void> {
    const operation = this.pendingReleaseOperation;
    this.log.info("retryRelease: starting", { sessionId: this.status.sessionId, pendingReleaseOperation: operation });
    if (operation === "Exit") await this.exitSession();
    else if (operation === "End") await this.endSession();
  }

  async switchInputDevice(deviceId: string | null): Promise<SwitchResult> {
    if (this.status.phase !== "live") return "not-live";
    const generation = this.lifecycleGeneration;
    try {
      const switched = await this.deps.switchCaptureDevice(deviceId);
      if (!switched || generation !== this.lifecycleGeneration) return "superseded";
      // The microphone the host picks now stands in no longer for one that went away.
      if (this.status.detail === MICROPHONE_FALLBACK_MESSAGE) this.setStatus({ detail: null });
      return "switched";
    } catch (error) {
      if (generation !== this.lifecycleGeneration) return "superseded";
      this.log.warn("switchInputDevice: new microphone unavailable, keeping the current one", {
        sessionId: this.status.sessionId,
        error: messageOf(error) ?? String(error),
      });
      return "failed";
    }
  }

  /** The outcome of a start that ended before it reached this controller; not logged as a phase. */
  showOutcome(phase: LifecyclePhase, sessionId: string | null, detail: string | null): void {
    this.setStatus({ phase, sessionId, detail, busy: false });
  }

  private clearHostOwnership(): void {
    this.log.info("clearHostOwnership", { connectionId: this.connectionId, sessionId: this.status.sessionId });
    if (this.status.sessionId) this.deps.hostingRecord?.forget(this.status.sessionId);
    this.pendingReleaseOperation = null;
    runInAction(() => (this.hostOwnershipActive = false));
    this.connectionId = null;
  }

  private setNoHostOwnership(word: "retry" | "exit" | "end"): LifecyclePhase {
    return this.settle("idle", `No HOST ownership to ${word}`);
  }

  private setUnconfirmedRelease(operation: ReleaseOperation, failure?: unknown): void {
    this.pendingReleaseOperation = operation;
    const cause = failure instanceof Error ? `: ${failure.message}` : "";
    this.settle("release-unconfirmed", `${operation} unconfirmed; HOST ownership remains protected${cause}`);
  }

  private setReleasedWithProtectionError(operation: ReleaseOperation | LocalWindDown, failure: unknown): void {
    this.settle(
      "ended",
      `${operation} completed, but local quit protection could not be released: ${messageOf(failure) ?? "Unknown error"}`,
    );
  }

  private onTransportFailure(error: AudioError): void {
    if (this.status.phase !== "live") return;
    this.log.warn("audio transport lost while live", { sessionId: this.status.sessionId, code: error.code });
    this.deps.stopCapture();
    this.setStatus({ phase: "audio-failed", detail: error.message });
    this.logPhase();
    this.retryByItself();
  }

  /** Tries the audio again by itself, for as long as the session stays owned and its audio failed. */
  private retryByItself(): void {
    const generation = this.lifecycleGeneration;
    this.autoRetry.start(() => this.retryAudioAutomatically(generation));
  }

  /** A microphone was plugged in: the audio's automatic retry, when it waits for its turn, tries now. */
  onMicrophoneAppeared(): void {
    if (!this.autoRetry.state) return;
    this.log.info("a microphone was plugged in; the audio is tried again now", { sessionId: this.status.sessionId });
    this.autoRetry.tryNow();
  }

  /**
   * The microphone went away or came back while live: the host is told, and without one the audio stops: the
   * connection is closed and the service hears that the stream is inactive, so that nobody is told it is live.
   * Retry audio opens the connection again.
   */
  onMicrophoneChange(change: MicrophoneChange): void {
    if (this.status.phase !== "live") return;
    const { sessionId } = this.status;
    if (change === "restored") {
      this.log.info("the chosen microphone is back while live", { sessionId });
      if (this.status.detail === MICROPHONE_FALLBACK_MESSAGE) this.setStatus({ detail: null });
    } else if (change === "fallback") {
      this.log.warn("microphone lost while live; the default microphone is in use", { sessionId });
      this.setStatus({ detail: MICROPHONE_FALLBACK_MESSAGE });
    } else {
      this.log.warn("microphone lost while live", { sessionId });
      this.deps.stopCapture();
      this.deps.audioPipeline.disconnect();
      this.setStatus({ phase: "audio-failed", detail: MICROPHONE_LOST_MESSAGE });
      this.reportStreamStopped();
    }
    this.logPhase();
  }

  private reportStreamStopped(): void {
    const owned = this.getOwnedContext();
    if (!owned) return;
    this.reportStream(owned.sessionId, owned.connectionId, false).catch((error: unknown) =>
      this.log.warn("the stopped audio stream could not be reported", {
        sessionId: owned.sessionId,
        error: messageOf(error) ?? String(error),
      }),
    );
  }

  private onTransportState(state: TransportState): void {
    if (this.status.phase !== "live") return;
    this.log.info("audio transport state while live", { sessionId: this.status.sessionId, state });
    this.setStatus({ reconnecting: state === "reconnecting" });
  }
}

export function createLifecycleController(deps: LifecycleDeps): HostLifecycleController {
  return new HostLifecycleController(deps);
}
