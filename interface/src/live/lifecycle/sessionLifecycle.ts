// What the rest of the interface holds for a session: one lifecycle per session id, wrapping its host
// lifecycle controller with the microphone capture prepared before each start, refusing to start while
// another session of this computer holds host ownership, and closing the capture after every stop.
import { reaction } from "mobx";
import type { AuthStore } from "../../service/authStore";
import type { ConnectionSigns } from "../../service/connectionSigns";
import type { HostApi } from "../../service/hostApi";
import type { RegionStore } from "../../service/regionStore";
import { errorText, failureMessage } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import { GO_LIVE_WHEN_BACK } from "../../kernel/backoff";
import { RetrySchedule, type RetryState } from "../../kernel/retrySchedule";
import { onNetworkRegained, withinTime } from "../../kernel/timers";
import type { SessionInfo } from "../../service/graphqlTypes";
import { serviceAnswerOf } from "../../service/serviceAnswer";
import { AUDIO_REQUEST_TIMEOUT_MS, AudioSocketPipeline, audioSocketFactory } from "../audio/audioSocketPipeline";
import { defaultCaptureDeps, startCaptureGraph, type CaptureGraph, type CaptureOptions } from "../audio/captureGraph";
import type { QuitProtectionChain } from "../audio/quitProtectionChain";
import { ensureConnectionId, type ConnectionHeartbeatStore } from "../heartbeat/connectionHeartbeatStore";
import { runGoLiveSequence, runResumeActiveSequence } from "./goLiveSequence";
import { hostingRecordStore, type HostingRecordStore } from "./hostingRecord";
import type { HostStore } from "../host/hostStore";
import {
  createLifecycleController,
  SESSION_INFO_TIMED_OUT,
  type AudioConfig,
  type EndSummary,
  type HostLifecycleController,
  type LifecycleDeps,
  type LifecyclePhase,
  type LifecycleStatus,
  type SwitchResult,
} from "./hostLifecycleController";
import {
  browserDeviceChanges,
  enumerateMediaDevices,
  followInputsAppearing,
  listInputDevices,
  loadSelectedMic,
} from "../audio/micDevices";
import {
  followMicrophone,
  microphoneStartFailure,
  type MicrophoneFallbackDeps,
  type MicrophoneFollower,
} from "../audio/microphoneFallback";
import { unboundGateway } from "../records/gatewayFailure";
import type { StoreLog } from "../records/storeLog";
import { WorkerReadiness } from "./workerReadiness";

export const CONTROL_MIC_SCOPE = "control";
export const ANOTHER_SESSION_MESSAGE = "This computer is already running another session";
export const START_UNREACHABLE_MESSAGE =
  "Start failed: the service could not be reached. The session starts by itself once the network is back.";
const START_REFUSED_BEFORE = "Start failed: the service answered “";
const START_REFUSED_AFTER = "”. The session starts by itself once the service accepts it.";

/** A go-live whose session info the service answered with an error, naming the answer; it is asked again. */
export function startRefusedMessage(answer: string): string {
  return `${START_REFUSED_BEFORE}${answer}${START_REFUSED_AFTER}`;
}

/** The service's answer that a failed start's detail names, or null when the detail is no such start's. */
export function startRefusedAnswer(detail: string | null | undefined): string | null {
  if (!detail?.startsWith(START_REFUSED_BEFORE) || !detail.endsWith(START_REFUSED_AFTER)) return null;
  return detail.slice(START_REFUSED_BEFORE.length, detail.length - START_REFUSED_AFTER.length);
}

type CaptureHooks = "getAudioConfig" | "startCapture" | "stopCapture" | "switchCaptureDevice" | "microphoneStandsIn";

export interface SessionLifecycleDeps {
  /** The controller's dependencies other than the capture, which the lifecycle supplies. */
  controller: Omit<LifecycleDeps, CaptureHooks>;
  pipeline: { ingestWorkletMessage(message: unknown): void };
  fetchSessionInfo(sessionId: string): Promise<SessionInfo | null>;
  createCapture(options: CaptureOptions): Promise<CaptureGraph>;
  selectedMicId(): string | null | undefined;
  /** The microphones as the capture's fallback follows them while live. */
  microphones: Pick<MicrophoneFallbackDeps, "listDevices" | "onDeviceChange">;
  audioUrl(): string;
  /** The lifecycles of this computer that hold host ownership now. */
  owningLifecycles(): SessionLifecycle[];
  /** Calls back each time the page's network comes back; the window's "online" unless a test gives its own. */
  networkRegained?: (callback: () => void) => () => void;
}

const messageOf = failureMessage;

export class SessionLifecycle {
  /** Whether another microphone may stand in for the chosen one; set per session by the schedules. */
  private allowInputFallback = true;
  private capture: CaptureGraph | null = null;
  /** The start of the prepared capture, from its beginning until the capture is stopped. */
  private captureStart: Promise<void> | null = null;
  private microphone: MicrophoneFollower | null = null;
  private preparationGeneration = 0;
  private audioConfig: AudioConfig;
  /** The go-live the host asked for while the service could not be reached, made once it answers again. */
  private readonly startWhenBack = new RetrySchedule(GO_LIVE_WHEN_BACK);
  private readonly log: StoreLog;
  readonly controller: HostLifecycleController;

  constructor(private readonly deps: SessionLifecycleDeps) {
    this.log = deps.controller.log ?? logger;
    const tryNow = () => this.startWhenBack.tryNow();
    deps.controller.signs?.onBack(tryNow);
    (deps.networkRegained ?? onNetworkRegained)(tryNow);
    this.audioConfig = { language: "en", sampleRate: 48_000, audioUrl: deps.audioUrl() };
    this.controller = createLifecycleController({
      ...deps.controller,
      getAudioConfig: () => this.audioConfig,
      startCapture: () => this.startCapture(),
      stopCapture: () => this.stopCapture(),
      switchCaptureDevice: (deviceId) => this.switchCaptureDevice(deviceId),
      microphoneStandsIn: () => this.microphone?.standingIn() ?? false,
    });
    this.wakeRetryOnMicrophone();
  }

  /** While the audio retries by itself, a microphone plugged in makes it try at once. */
  private wakeRetryOnMicrophone(): void {
    let stop: (() => void) | null = null;
    reaction(
      () => this.controller.audioAutoRetry !== null,
      (retrying) => {
        stop?.();
        stop = retrying
          ? followInputsAppearing(this.deps.microphones, () => this.controller.onMicrophoneAppeared())
          : null;
      },
    );
  }

  get status(): LifecycleStatus {
    return this.controller.status;
  }

  get hasHostOwnership(): boolean {
    return this.controller.hasHostOwnership;
  }

  get audioAutoRetry(): RetryState | null {
    return this.controller.audioAutoRetry;
  }

  setInputDeviceFallback(allowed: boolean): void {
    this.allowInputFallback = allowed;
  }

  private newCapture(): Promise<CaptureGraph> {
    return this.deps.createCapture({
      deviceId: this.deps.selectedMicId() ?? null,
      allowFallback: this.allowInputFallback,
    });
  }

  /**
   * Starts the microphone unless it streams already or is being opened: a go-live on a session that is live,
   * or going live, goes on with the capture it has rather than opening a second one.
   */
  private startCapture(): Promise<void> {
    if (this.captureStart) return this.captureStart;
    const start = (async () => {
      const capture = this.capture ?? (this.capture = await this.newCapture());
      const started = await capture
        .start((message) => this.deps.pipeline.ingestWorkletMessage(message))
        .catch((failure: unknown) => Promise.reject(microphoneStartFailure(failure)));
      if (this.capture !== capture) return;
      this.microphone = followMicrophone({
        ...this.deps.microphones,
        startedStandingIn: started.usedFallback,
        capture,
        chosenDeviceId: this.deps.selectedMicId,
        allowFallback: this.allowInputFallback,
        report: (change) => this.controller.onMicrophoneChange(change),
        log: this.log,
      });
    })();
    this.captureStart = start;
    start.catch(() => {
      if (this.captureStart === start) this.captureStart = null;
    });
    return start;
  }

  private async switchCaptureDevice(deviceId: string | null): Promise<boolean> {
    const { capture, microphone } = this;
    if (!capture) return false;
    const switched = await capture.switchDevice(deviceId);
    if (switched && this.microphone === microphone) microphone?.picked();
    return switched;
  }

  private stopCapture(): void {
    const capture = this.capture;
    this.capture = null;
    this.captureStart = null;
    this.microphone?.stop();
    this.microphone = null;
    capture?.stop();
  }

  /**
   * The session's info for a start, within the time limit of a request. A start of a session this computer holds
   * (a resume, a go-live of an owned session) goes on without it, with the language it has: its own steps then
   * meet the service that does not answer, and the audio is tried again by itself.
   */
  private async startInfo(sessionId: string, holdsSession: boolean): Promise<SessionInfo | null> {
    const { fetchSessionInfo, controller } = this.deps;
    try {
      return await withinTime(
        fetchSessionInfo(sessionId),
        controller.requestTimeoutMs ?? AUDIO_REQUEST_TIMEOUT_MS,
        SESSION_INFO_TIMED_OUT,
      );
    } catch (failure) {
      if (!holdsSession) throw failure;
      this.log.warn("start: session info unavailable, keeping the current language", {
        sessionId,
        error: errorText(failure),
      });
      return null;
    }
  }

  /**
   * Session info and capture ready for a start; answers the phase when the start does not go ahead. A start that
   * takes the session anew (`whenUnreachable` given) has started nothing when it fails here: it is a failed
   * start, and one whose session info did not come (the service not reached, or answering with an error) calls
   * `whenUnreachable`.
   */
  private async prepare(
    sessionId: string,
    whenUnreachable: (() => void) | null,
    begin: () => Promise<LifecyclePhase>,
  ): Promise<LifecyclePhase> {
    if (hostsAnotherSession(this.deps.owningLifecycles(), sessionId)) {
      this.controller.showOutcome("idle", sessionId, ANOTHER_SESSION_MESSAGE);
      return "idle";
    }
    const takesSession = whenUnreachable !== null;
    const generation = ++this.preparationGeneration;
    let info: SessionInfo | null;
    try {
      info = await this.startInfo(sessionId, !takesSession);
    } catch (failure) {
      if (generation !== this.preparationGeneration) return this.status.phase;
      const answer = serviceAnswerOf(failure);
      this.log.warn(
        answer === null
          ? "goLive: the service could not be reached; nothing was started"
          : "goLive: the service answered the session info with an error; nothing was started",
        { sessionId, error: errorText(failure) },
      );
      this.controller.showOutcome(
        "idle",
        sessionId,
        answer === null ? START_UNREACHABLE_MESSAGE : startRefusedMessage(answer),
      );
      whenUnreachable?.();
      return "idle";
    }
    if (generation !== this.preparationGeneration) return this.status.phase;
    try {
      if (!this.capture) {
        const capture = await this.newCapture();
        if (generation !== this.preparationGeneration) {
          capture.stop();
          return this.status.phase;
        }
        this.capture = capture;
      }
      this.audioConfig = {
        language: info?.inputLanguage || this.audioConfig.language,
        sampleRate: this.capture.sampleRate,
        audioUrl: this.deps.audioUrl(),
      };
    } catch (failure) {
      const phase = takesSession ? "idle" : "audio-failed";
      this.controller.showOutcome(phase, sessionId, messageOf(failure) ?? "Microphone unavailable");
      return phase;
    }
    return generation === this.preparationGeneration ? begin() : this.status.phase;
  }

  /**
   * Goes live. When the service cannot be reached before anything started, the go-live the host asked for is
   * made by itself once it answers again: once, and not after the host did anything else meanwhile.
   */
  goLive(sessionId: string): Promise<LifecyclePhase> {
    this.startWhenBack.cancel();
    return this.prepareGoLive(sessionId, () => this.startWhenBack.start(() => this.goLiveWhenBack(sessionId)));
  }

  /** One attempt of the go-live waiting for the service; done once it got past reaching it. */
  private async goLiveWhenBack(sessionId: string): Promise<boolean> {
    let unreachable = false;
    await this.prepareGoLive(sessionId, () => (unreachable = true));
    return !unreachable;
  }

  private prepareGoLive(sessionId: string, whenUnreachable: () => void): Promise<LifecyclePhase> {
    // A session this computer holds goes on without the service, and its audio retries by itself.
    return this.prepare(sessionId, this.hasHostOwnership ? null : whenUnreachable, () =>
      this.controller.goLive(sessionId),
    );
  }

  resumeActiveSession(sessionId: string, connectionId?: string | null): Promise<LifecyclePhase> {
    this.startWhenBack.cancel();
    return this.prepare(sessionId, null, () => this.controller.resumeActiveSession(sessionId, connectionId));
  }

  /** The host turned to something else: a go-live waiting for the service is not made any more. */
  cancelPendingStart(): void {
    if (!this.startWhenBack.state) return;
    this.startWhenBack.cancel();
    const { detail } = this.status;
    if (detail === START_UNREACHABLE_MESSAGE || startRefusedAnswer(detail) !== null)
      this.controller.showOutcome("idle", this.status.sessionId, null);
  }

  retryAudio(): Promise<LifecyclePhase> {
    return this.controller.retryAudio();
  }

  switchInputDevice(deviceId: string | null): Promise<SwitchResult> {
    return this.controller.switchInputDevice(deviceId);
  }

  /** A stop of any kind: a preparation under way comes to nothing, and the capture is closed after. */
  private async stopping<T>(operation: () => Promise<T>): Promise<T> {
    this.preparationGeneration += 1;
    this.startWhenBack.cancel();
    try {
      return await operation();
    } finally {
      this.stopCapture();
    }
  }

  stopRecording(): Promise<void> {
    return this.stopping(() => this.controller.stopRecording());
  }

  exitSession(): Promise<void> {
    return this.stopping(() => this.controller.exitSession());
  }

  endSession(): Promise<EndSummary | null> {
    return this.stopping(() => this.controller.endSession());
  }

  handleRemoteTermination(): Promise<void> {
    return this.stopping(() => this.controller.handleRemoteTermination());
  }

  retryRelease(): Promise<void> {
    return this.stopping(() => this.controller.retryRelease());
  }

  leaveForAnotherAccount(): Promise<void> {
    return this.stopping(() => this.controller.leaveForAnotherAccount());
  }
}

export function hostsAnotherSession(
  lifecycles: { hasHostOwnership: boolean; status: { sessionId: string | null } }[],
  sessionId?: string | null,
): boolean {
  return lifecycles.some(
    (lifecycle) => lifecycle.hasHostOwnership && (!sessionId || lifecycle.status.sessionId !== sessionId),
  );
}

/**
 * The host store's start, a refusal of the service thrown with the service's own words: the store answers
 * none then and keeps the words as its error.
 */
export function serviceStart(store: Pick<HostStore, "startSession" | "error">) {
  return async (sessionId: string, connectionId: string) => {
    const started = await store.startSession(sessionId, connectionId);
    if (!started && store.error) throw new Error(store.error);
    return started;
  };
}

/** The stores a session's lifecycle works with. */
export interface LifecycleStores {
  auth: Pick<AuthStore, "getCurrentIdToken" | "user">;
  regions: Pick<RegionStore, "currentRegion">;
  host: Pick<HostStore, "startSession" | "exitSession" | "endSession" | "error" | "hostedSessions" | "createdSession">;
  heartbeat: ConnectionHeartbeatStore;
  /** What each road to the service learns of the connection: the audio tells, and its retry listens. */
  signs: ConnectionSigns;
  /** The page's quit protection, held on by each session's audio pipeline while it owns or captures. */
  quitProtection: QuitProtectionChain;
  /** The page's record of the session it hosts, kept while a lifecycle holds host ownership. */
  hostingRecord: Pick<HostingRecordStore, "remember" | "forget">;
}

/** The service's calls a session's lifecycle makes beside its stores': the session's info and the worker's. */
export type LifecycleServiceCalls = Pick<HostApi, "fetchSessionInfo" | "getEcsServiceStatus" | "requestEcsScaleUp">;

const unboundLifecycleCalls = () =>
  unboundGateway<LifecycleServiceCalls>(["fetchSessionInfo", "getEcsServiceStatus", "requestEcsScaleUp"]);

/** The session's name in the host store's lists, if they name it. */
function listedSessionName(host: Pick<HostStore, "hostedSessions" | "createdSession">, sessionId: string) {
  const listed = host.hostedSessions.find((session) => session.sessionId === sessionId);
  const created = host.createdSession?.sessionId === sessionId ? host.createdSession : null;
  return listed?.sessionName || created?.sessionName || undefined;
}

/** The page's hosting record, naming a session as the host store's lists do, for the account signed in now. */
export function applicationHostingRecord({ auth, host }: Pick<LifecycleStores, "auth" | "host">): HostingRecordStore {
  return hostingRecordStore({
    sessionName: (sessionId) => listedSessionName(host, sessionId),
    account: () => auth.user?.userId || undefined,
  });
}

/**
 * The application's collaborators of a new session's lifecycle: its own pipeline, worker poller and capture, over
 * the service's calls it is given; without them (a root made without the service's facades) every call fails.
 */
export function applicationLifecycleDeps(
  { auth, regions, host, heartbeat, signs, quitProtection, hostingRecord }: LifecycleStores,
  given: LifecycleServiceCalls | undefined,
  owningLifecycles: () => SessionLifecycle[],
): SessionLifecycleDeps {
  const calls = given ?? unboundLifecycleCalls();
  const audioPipeline = new AudioSocketPipeline({
    socketFactory: audioSocketFactory,
    getIdToken: () => auth.getCurrentIdToken(),
    hostAudio: {
      updateHostAudioStreamStatus: (sessionId, connectionId, active) =>
        heartbeat.api.updateHostAudioStreamStatus(sessionId, connectionId, active),
    },
    signs,
    quitProtection,
  });
  const worker = new WorkerReadiness({
    getEcsServiceStatus: calls.getEcsServiceStatus,
    requestEcsScaleUp: calls.requestEcsScaleUp,
  });
  return {
    controller: {
      runGoLiveSequence,
      runResumeActiveSequence,
      audioPipeline,
      host: {
        startSession: serviceStart(host),
        exitSession: (sessionId, connectionId) => host.exitSession(sessionId, connectionId),
        endSession: async (sessionId, connectionId) => {
          const ended = await host.endSession(sessionId, connectionId);
          return (
            ended && {
              sessionStatus: ended.sessionStatus,
              participantCount: ended.participantCount,
              languagesUsed: ended.languagesUsed,
            }
          );
        },
      },
      heartbeat: {
        startHeartbeat: (sessionId, connectionId, role) => heartbeat.startHeartbeat(sessionId, connectionId, role),
        stopHeartbeat: () => heartbeat.stopHeartbeat(),
        get currentSessionId() {
          return heartbeat.currentSessionId;
        },
        api: {
          updateHostAudioStreamStatus: (sessionId, connectionId, active) =>
            heartbeat.api.updateHostAudioStreamStatus(sessionId, connectionId, active),
          getMyHostConnection: (sessionId) => heartbeat.api.getMyHostConnection(sessionId),
        },
      },
      ecsOrchestrator: worker,
      getConnectionId: () => ensureConnectionId(heartbeat),
      fetchSessionInfo: calls.fetchSessionInfo,
      hostingRecord,
      signs,
    },
    pipeline: audioPipeline,
    fetchSessionInfo: calls.fetchSessionInfo,
    createCapture: (options) => startCaptureGraph(defaultCaptureDeps(), options),
    selectedMicId: () => loadSelectedMic(CONTROL_MIC_SCOPE),
    microphones: {
      listDevices: () => listInputDevices(enumerateMediaDevices),
      onDeviceChange: browserDeviceChanges,
    },
    audioUrl: () => regions.currentRegion.audioUrl,
    owningLifecycles,
  };
}

/** This computer's lifecycles, one per session id, each made on first use. */
export class SessionLifecycles {
  private readonly registry = new Map<string, SessionLifecycle>();

  /** `makeDeps` gives a new lifecycle its collaborators, handed what lists the owners among its siblings. */
  constructor(private readonly makeDeps: (owningLifecycles: () => SessionLifecycle[]) => SessionLifecycleDeps) {}

  /** The session's lifecycle; without a session, the live one, else the one kept for no session. */
  get(sessionId?: string | null): SessionLifecycle {
    if (sessionId) return this.lifecycleFor(sessionId);
    for (const lifecycle of this.registry.values()) if (lifecycle.status.phase === "live") return lifecycle;
    return this.lifecycleFor("");
  }

  /** The lifecycles that hold host ownership now. */
  owning(): SessionLifecycle[] {
    return [...this.registry.values()].filter((lifecycle) => lifecycle.hasHostOwnership);
  }

  private lifecycleFor(key: string): SessionLifecycle {
    let lifecycle = this.registry.get(key);
    if (!lifecycle) {
      lifecycle = new SessionLifecycle(this.makeDeps(() => this.owning()));
      this.registry.set(key, lifecycle);
    }
    return lifecycle;
  }
}

/**
 * Winds down, as for a remote termination, the lifecycle that owns a session this computer was displaced
 * from, whichever session the panel shows; answers the function that stops following.
 */
export function followHostDisplacement(
  store: Pick<ConnectionHeartbeatStore, "isDisplaced" | "displacedSessionId">,
  owning: () => SessionLifecycle[],
): () => void {
  return reaction(
    () => (store.isDisplaced ? store.displacedSessionId : null),
    (sessionId) => {
      if (!sessionId) return;
      const lifecycle = owning().find((candidate) => candidate.status.sessionId === sessionId);
      void lifecycle?.handleRemoteTermination();
    },
    { fireImmediately: true },
  );
}
