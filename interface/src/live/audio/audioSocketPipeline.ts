// One session's audio stream to the service: Socket.IO to the region's "/audio" namespace, the ready
// handshake on every connection, PCM frames sent only while the server is ready, the connection's losses and
// recoveries reported to the lifecycle, a restart of the audio, and the pipeline's part in quit protection.
import { io, type ManagerOptions, type SocketOptions } from "socket.io-client";
import { AUDIO_SOCKET } from "../../kernel/backoff";
import { errorText } from "../../kernel/errorText";
import type { ConnectionSigns } from "../../service/connectionSigns";
import { REQUEST_LIMIT_MS } from "../../service/requestLimit";
import { logger } from "../../kernel/logger";
import { clearTimeoutFn, setTimeoutFn, withinTime, type TimerHandle } from "../../kernel/timers";
import type { CommandInvoke, QuitProtectionChain, QuitProtectionMember } from "./quitProtectionChain";
import { ignoreFailure } from "../records/gatewayFailure";
import type { StoreLog } from "../records/storeLog";

export const AUDIO_READY_TIMEOUT_MS = 10_000;
/** How long a connection waits for the sign-in's ID token: a refresh over a lossy network may never answer. */
export const ID_TOKEN_TIMEOUT_MS = REQUEST_LIMIT_MS;
/**
 * How long one request of the audio's road to the service may take (the stream's status report, the session
 * info of a retry): a request's one time limit, so that an attempt never waits for good.
 */
export const AUDIO_REQUEST_TIMEOUT_MS = REQUEST_LIMIT_MS;
export const STREAM_STATUS_TIMED_OUT = "Audio stream status report timed out";

/** The manager reconnects by itself on the audio socket's back-off (its waits double, as the policy's do). */
export const AUDIO_SOCKET_OPTIONS = {
  transports: ["websocket"],
  upgrade: false,
  reconnectionAttempts: AUDIO_SOCKET.attempts,
  reconnectionDelay: AUDIO_SOCKET.minMs,
  reconnectionDelayMax: AUDIO_SOCKET.maxMs,
  randomizationFactor: AUDIO_SOCKET.jitter,
} as const;

export interface AudioConnectParams {
  audioUrl: string;
  sessionId: string;
  language: string;
  connectionId: string;
  sampleRate: number;
}

export interface AudioError {
  code: string;
  message: string;
}

export type TransportState = "reconnecting" | "ready";

/** What the pipeline needs of a Socket.IO connection. */
export interface AudioSocket {
  readonly connected: boolean;
  /** Whether the client will try again by itself: false once the server has refused or closed the namespace. */
  readonly active: boolean;
  on(event: string, handler: (...args: unknown[]) => void): unknown;
  emit(event: string, ...args: unknown[]): unknown;
  disconnect(): unknown;
}

/** The namespace's authentication, asked for by the client before each connection attempt. */
export type AudioSocketAuth = (answer: (data: { token: string }) => void) => void;
export type AudioSocketOptions = typeof AUDIO_SOCKET_OPTIONS & { auth: AudioSocketAuth };

export interface AudioPipelineDeps {
  socketFactory(url: string, options: AudioSocketOptions): AudioSocket;
  getIdToken(): Promise<string | null | undefined>;
  hostAudio?: {
    updateHostAudioStreamStatus(sessionId: string, connectionId: string, active: boolean): Promise<unknown>;
  };
  onError?: (error: AudioError) => void;
  /** Told when the transport drops and when it connects, so that the other roads hear of it. */
  signs?: Pick<ConnectionSigns, "lost" | "answered">;
  /** The page's quit protection, which this pipeline holds on while it owns the session or captures. */
  quitProtection: Pick<QuitProtectionChain, "setOwning" | "setCapturing">;
  invoke?: CommandInvoke;
  setTimeoutFn?: (callback: () => void, delayMs: number) => TimerHandle;
  clearTimeoutFn?: (handle: TimerHandle) => void;
  /** The ready time, the ID token's time and a request's time; tests give shorter ones. */
  readyTimeoutMs?: number;
  idTokenTimeoutMs?: number;
  requestTimeoutMs?: number;
  log?: StoreLog;
}

export interface RestartAudioParams {
  sessionId: string;
  connectionId: string;
  language?: string | null;
  stopCapture(): unknown;
  startCapture(): Promise<unknown>;
  /** The connection to open when this pipeline has opened none yet: a start that failed before its audio. */
  firstConnect?: AudioConnectParams;
}

/** A Socket.IO connection with its own copy of the settings; "reconnect_failed" is the manager's event. */
export function audioSocketFactory(url: string, options: AudioSocketOptions): AudioSocket {
  const socket = io(url, { ...options, transports: [...options.transports] } as Partial<
    ManagerOptions & SocketOptions
  >);
  return {
    get connected() {
      return socket.connected;
    },
    get active() {
      return socket.active;
    },
    on(event, handler) {
      if (event === "reconnect_failed") socket.io.on("reconnect_failed", handler as () => void);
      else socket.on(event, handler);
    },
    emit: (event, ...args) => socket.emit(event, ...args),
    disconnect: () => socket.disconnect(),
  };
}

export function normalizeAudioError(payload: unknown, fallback: string): AudioError {
  const record = typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>) : {};
  const text = (value: unknown) => (typeof value === "string" && value !== "" ? value : fallback);
  return { code: text(record.code), message: text(record.message) };
}

/** The endpoint of the "/audio" namespace: the audio address without one trailing "/". */
export const audioEndpoint = (audioUrl: string) => `${audioUrl.endsWith("/") ? audioUrl.slice(0, -1) : audioUrl}/audio`;

export class AudioSocketPipeline implements QuitProtectionMember {
  isReady = false;
  captureActive = false;
  hostOwnershipActive = false;
  readonly invoke?: CommandInvoke;

  private socket: AudioSocket | null = null;
  private lastConnect: AudioConnectParams | null = null;
  private readyTimer: TimerHandle | null = null;
  /** Raised by every restart: a newer restart supersedes one still under way. */
  private restartGeneration = 0;
  private connectGeneration = 0;
  private cancelPendingHandshake: (() => void) | null = null;
  private readonly failureHandlers = new Set<(error: AudioError) => void>();
  private readonly stateHandlers = new Set<(state: TransportState) => void>();
  private readonly setTimeoutFn: NonNullable<AudioPipelineDeps["setTimeoutFn"]>;
  private readonly clearTimeoutFn: NonNullable<AudioPipelineDeps["clearTimeoutFn"]>;
  private readonly log: StoreLog;

  constructor(private readonly deps: AudioPipelineDeps) {
    this.invoke = deps.invoke;
    this.log = deps.log ?? logger;
    this.setTimeoutFn = deps.setTimeoutFn ?? setTimeoutFn;
    this.clearTimeoutFn = deps.clearTimeoutFn ?? clearTimeoutFn;
  }

  onTransportFailure(handler: (error: AudioError) => void): () => void {
    this.failureHandlers.add(handler);
    return () => this.failureHandlers.delete(handler);
  }

  onTransportStateChange(handler: (state: TransportState) => void): () => void {
    this.stateHandlers.add(handler);
    return () => this.stateHandlers.delete(handler);
  }

  private report(error: AudioError): void {
    this.deps.onError?.(error);
  }

  private transportFailure(error: AudioError): void {
    this.isReady = false;
    this.report(error);
    for (const handler of [...this.failureHandlers]) handler(error);
  }

  private stopReadyTimer(): void {
    if (this.readyTimer !== null) this.clearTimeoutFn(this.readyTimer);
    this.readyTimer = null;
  }

  private startReadyTimer(onExpiry: () => void): void {
    this.stopReadyTimer();
    this.readyTimer = this.setTimeoutFn(() => {
      this.readyTimer = null;
      onExpiry();
    }, this.deps.readyTimeoutMs ?? AUDIO_READY_TIMEOUT_MS);
  }

  /** The sign-in's current ID token, or a failure when the identity call fails or does not answer in time. */
  private idToken(): Promise<string | null | undefined> {
    return this.within(
      this.deps.getIdToken(),
      this.deps.idTokenTimeoutMs ?? ID_TOKEN_TIMEOUT_MS,
      "ID token request timed out",
    );
  }

  private within<T>(promise: Promise<T>, limitMs: number, message: string): Promise<T> {
    return withinTime(promise, limitMs, message, {
      setTimeoutFn: this.setTimeoutFn,
      clearTimeoutFn: this.clearTimeoutFn,
    });
  }

  /**
   * The authentication of one connection: its first attempt carries the token fetched for it, every later one
   * (the client's reconnections) a token fetched then, so that a reconnection after the token's lifetime is not
   * refused. When no fresher token can be had in time, the last one goes and the server decides.
   */
  private authOf(first: string): AudioSocketAuth {
    let token = first;
    let attempts = 0;
    return (answer) => {
      attempts += 1;
      if (attempts === 1) return answer({ token });
      this.idToken().then(
        (fresh) => answer({ token: (token = fresh || token) }),
        (error: unknown) => {
          this.log.warn("audioPipeline: no fresh ID token for the reconnection", { error: errorText(error) });
          answer({ token });
        },
      );
    };
  }

  async connect(params: AudioConnectParams): Promise<boolean> {
    this.disconnect();
    const generation = this.connectGeneration;
    this.lastConnect = params;
    const token = await this.idToken();
    if (generation !== this.connectGeneration) return false;
    if (!token) {
      this.report({ code: "AUTH_REQUIRED", message: "Not authenticated" });
      return false;
    }

    return new Promise<boolean>((resolve) => {
      let settled = false;
      let hasBeenReady = false;
      let reconnecting = false;
      const settle = (answer: boolean) => {
        if (settled) return;
        settled = true;
        if (this.cancelPendingHandshake === cancel) this.cancelPendingHandshake = null;
        this.stopReadyTimer();
        resolve(answer);
      };
      const cancel = () => settle(false);
      this.cancelPendingHandshake = cancel;

      const socket = this.deps.socketFactory(audioEndpoint(params.audioUrl), {
        ...AUDIO_SOCKET_OPTIONS,
        auth: this.authOf(token),
      });
      this.socket = socket;
      const current = () => this.socket === socket && this.connectGeneration === generation;
      const on = (event: string, handler: (...args: unknown[]) => void) =>
        socket.on(event, (...args: unknown[]) => {
          if (current()) handler(...args);
        });
      const sendMetadata = () =>
        socket.emit("audio-metadata", {
          sessionId: params.sessionId,
          language: params.language,
          connectionId: params.connectionId,
          sampleRate: params.sampleRate,
        });

      this.startReadyTimer(() => {
        this.report({ code: "TIMEOUT", message: "Connection timeout" });
        this.disconnect();
        settle(false);
      });

      on("connect", () => {
        this.deps.signs?.answered("audio");
        if (hasBeenReady) {
          this.startReadyTimer(() => {
            if (this.isReady) return;
            this.transportFailure({ code: "TIMEOUT", message: "Audio reconnection timed out" });
            this.disconnect();
          });
        }
        sendMetadata();
      });
      on("audio-ready", () => {
        this.isReady = true;
        hasBeenReady = true;
        this.stopReadyTimer();
        if (reconnecting) {
          reconnecting = false;
          for (const handler of [...this.stateHandlers]) handler("ready");
        }
        settle(true);
      });
      on("disconnect", (reason) => {
        this.isReady = false;
        if (reason === "io server disconnect") {
          this.transportFailure({ code: "SERVER_DISCONNECT", message: "Audio server disconnected" });
          settle(false);
          return;
        }
        // The transport was lost on the way, not closed by the server: unanswered pings are a silent network.
        this.deps.signs?.lost("audio", reason === "ping timeout" ? "silent" : "refused");
        if (hasBeenReady) {
          // The client reconnects within its attempts; a reconnection that had connected waits no more.
          this.stopReadyTimer();
          if (!reconnecting) {
            reconnecting = true;
            for (const handler of [...this.stateHandlers]) handler("reconnecting");
          }
        }
      });
      on("reconnect_failed", () => {
        this.stopReadyTimer();
        this.transportFailure({ code: "RECONNECT_FAILED", message: "Audio connection lost" });
        settle(false);
      });
      on("error", (payload) => {
        const error = normalizeAudioError(payload, "UNKNOWN");
        if (hasBeenReady && !this.isReady) {
          this.transportFailure(error);
          this.disconnect();
          return;
        }
        this.report(error);
        if (!this.isReady) {
          this.disconnect();
          settle(false);
        }
      });
      on("soniox-error", (payload) => this.report(normalizeAudioError(payload, "SONIOX_ERROR")));
      on("connect_error", (failure) => {
        this.report(normalizeAudioError(failure, "CONNECT_ERROR"));
        if (!hasBeenReady && !this.isReady) {
          this.disconnect();
          settle(false);
        } else if (!this.isReady && !socket.active) {
          // The namespace refused the reconnection: the client does not try again, so the connection is lost.
          this.transportFailure({ code: "RECONNECT_FAILED", message: "Audio connection lost" });
          this.disconnect();
        }
        // After a failed transport the client goes on with its attempts; "reconnect_failed" ends them.
      });
    });
  }

  /**
   * Restarts the audio: the capture stopped, a new connection, the stream reported active, the capture started.
   * A restart under way gives way to a newer one, which opens its own connection: the host's retry never waits
   * behind an attempt that meets a network holding its packets.
   */
  async restartAudio({
    sessionId,
    connectionId,
    language,
    stopCapture,
    startCapture,
    firstConnect,
  }: RestartAudioParams): Promise<boolean> {
    const last = this.lastConnect ?? firstConnect;
    if (!last) return false;
    const restart = ++this.restartGeneration;
    stopCapture();
    await this.setCaptureActive(false);
    if (restart !== this.restartGeneration) return false;
    const params = language ? { ...last, language } : last;
    if (!(await this.connect(params))) return false;
    const generation = this.connectGeneration;
    // A newer restart or a disconnect has taken over; the capture is then theirs to start or stop.
    const superseded = () => restart !== this.restartGeneration || generation !== this.connectGeneration;
    if (this.deps.hostAudio)
      await this.within(
        this.deps.hostAudio.updateHostAudioStreamStatus(sessionId, connectionId, true),
        this.deps.requestTimeoutMs ?? AUDIO_REQUEST_TIMEOUT_MS,
        STREAM_STATUS_TIMED_OUT,
      );
    if (superseded()) return false;
    try {
      await startCapture();
    } catch (failure) {
      // The stream was reported active just before; it is not, unless a newer restart has reported it since.
      if (this.deps.hostAudio && !superseded())
        ignoreFailure(() => this.deps.hostAudio?.updateHostAudioStreamStatus(sessionId, connectionId, false));
      throw failure;
    }
    if (superseded()) {
      if (restart === this.restartGeneration) stopCapture();
      return false;
    }
    await this.setCaptureActive(true);
    return true;
  }

  disconnect(): void {
    this.connectGeneration += 1;
    this.stopReadyTimer();
    if (this.captureActive) {
      this.setCaptureActive(false).catch((error: unknown) =>
        this.log.warn("audioPipeline: quit protection not updated after disconnect", { error: errorText(error) }),
      );
    }
    const socket = this.socket;
    this.socket = null;
    socket?.disconnect();
    this.isReady = false;
    const cancel = this.cancelPendingHandshake;
    this.cancelPendingHandshake = null;
    cancel?.();
  }

  ingestWorkletMessage(message: unknown): void {
    if (typeof message !== "object" || message === null) return;
    const { type, buffer, level } = message as Record<string, unknown>;
    if (type !== "audio-data" || !(buffer instanceof ArrayBuffer) || typeof level !== "number") return;
    this.sendChunk(buffer);
  }

  /**
   * Sends one frame while the server is ready and the socket is connected. The client would queue an emit
   * made while disconnected and flush it on reconnection, ahead of the server's "audio-ready".
   */
  sendChunk(bytes: ArrayBuffer): void {
    const socket = this.socket;
    if (!this.isReady || !socket?.connected) return;
    socket.emit("audio-chunk", bytes);
  }

  setHostOwnershipActive(active: boolean): Promise<void> {
    this.hostOwnershipActive = active;
    return this.deps.quitProtection.setOwning(this, active);
  }

  setCaptureActive(active: boolean): Promise<void> {
    this.captureActive = active;
    return this.deps.quitProtection.setCapturing(this, active);
  }
}
