// This computer's hold on a hosted session: the connection id, a heartbeat every 30 seconds with its measured
// latency, the service's refusals, taking a session over from another computer, and letting go when asked.
import { makeAutoObservable, runInAction } from "mobx";
import { logger } from "../../kernel/logger";
import {
  clearIntervalFn,
  clearTimeoutFn,
  onVisibilityRegained,
  setIntervalFn,
  setTimeoutFn,
  type TimerHandle,
} from "../../kernel/timers";
import { ignoreFailure, unboundGateway } from "../records/gatewayFailure";
import type { ForceDisconnectEvent, HostConnection } from "../../service/graphqlTypes";
import type { UserType } from "../records/sessionRecords";
import type { StoreLog } from "../records/storeLog";
import { HeartbeatRun, type BeatGateway, type HeartbeatRunDeps } from "./heartbeatRun";

export const HEARTBEAT_INTERVAL_MS = 30_000;
/** Two heartbeat periods and 5 s: a live host's beats arrive a little over one period apart. */
export const HOST_STALE_AFTER_MS = 65_000;
const TAKEOVER_GRACE_SECONDS = 2;

export interface ConnectionGateway extends BeatGateway {
  getMyHostConnection(sessionId: string): Promise<HostConnection | null>;
  claimHostSession(
    sessionId: string,
    connectionId: string,
  ): Promise<{ success?: boolean | null; sessionId?: string | null }>;
  requestHostForceDisconnect(
    sessionId: string,
    connectionId: string,
  ): Promise<{ success?: boolean | null; message?: string | null; waitSeconds?: number | null }>;
  confirmHostDisconnect(sessionId: string, requestingConnectionId: string): Promise<unknown>;
  updateHostAudioStreamStatus(sessionId: string, connectionId: string, active: boolean): Promise<unknown>;
}

export type LatencyQuality = "excellent" | "good" | "fair" | "poor";

export type TakeoverOutcome =
  | { kind: "not-found"; sessionId: string }
  | { kind: "claimed"; sessionId: string }
  | { kind: "force-disconnect-requested"; waitSeconds: number }
  | { kind: "cancelled"; sessionId: string };

export interface ConnectionHeartbeatStoreOptions {
  api?: ConnectionGateway;
  /** What the beats tell the other roads to the service. */
  signs?: HeartbeatRunDeps["signs"];
  setIntervalFn?: (callback: () => void, periodMs: number) => TimerHandle;
  clearIntervalFn?: (handle: TimerHandle) => void;
  setTimeoutFn?: (callback: () => void, delayMs: number) => TimerHandle;
  clearTimeoutFn?: (handle: TimerHandle) => void;
  onVisibilityRegained?: (callback: () => void) => () => void;
  /** A monotonic clock in milliseconds, for round trips. */
  monotonicNow?: () => number;
  /** The wall clock in milliseconds since the epoch, for the host's last activity. */
  now?: () => number;
  randomUUID?: () => string;
  log?: StoreLog;
}

export function classifyLatency(ms: number): LatencyQuality {
  if (ms < 150) return "excellent";
  if (ms < 300) return "good";
  if (ms < 500) return "fair";
  return "poor";
}

/** A claim the service answered with `success` false: the session was not handed to this computer. */
function claimRefusal(sessionId: string): Error {
  return new Error(`The service refused to hand session ${sessionId} to this computer`);
}

export function isHostConnectionStale(lastActiveAt: number | null | undefined, now: number = Date.now()): boolean {
  return lastActiveAt === null || lastActiveAt === undefined || now - lastActiveAt > HOST_STALE_AFTER_MS;
}

interface TakeoverWait {
  sessionId: string;
  resolve(outcome: TakeoverOutcome): void;
  reject(reason: unknown): void;
}

/**
 * One take-over in progress. A cancel marks it, so nothing more is asked of the service for it; a host that
 * confirms before the wait has opened marks it too, so the wait claims as it opens.
 */
interface TakeoverAttempt {
  key: string;
  cancelled: boolean;
  confirmed: boolean;
}

const waitKey = (sessionId: string, connectionId: string) => `${sessionId}:${connectionId}`;

export class ConnectionHeartbeatStore {
  api: ConnectionGateway;
  currentSessionId: string | null = null;
  currentConnectionId: string | null = null;
  isHeartbeatRejected = false;
  isSessionTerminated = false;
  heartbeatFailing = false;
  currentLatencyMs: number | null = null;
  latencyQuality: LatencyQuality | null = null;
  isDisplaced = false;
  displacedSessionId: string | null = null;
  connectionId: string | null = null;
  /** The seconds the service announced for the other computer's confirmation while a take-over waits; else null. */
  takeoverWaitSeconds: number | null = null;

  private heartbeatInterval: TimerHandle | null = null;
  /** The running heartbeat's beats; a stop ends it, so that the answers of its beats change nothing. */
  private heartbeatRun: HeartbeatRun | null = null;
  private unlistenCatchUps: (() => void) | null = null;
  private readonly takeoverWaiters = new Map<string, TakeoverWait>();
  private readonly takeoverTimers = new Map<string, TimerHandle>();
  private readonly takeoverAttempts = new Set<TakeoverAttempt>();
  private readonly deps: Required<Omit<ConnectionHeartbeatStoreOptions, "api" | "signs">> &
    Pick<ConnectionHeartbeatStoreOptions, "signs">;

  constructor({ api, ...options }: ConnectionHeartbeatStoreOptions = {}) {
    this.api =
      api ??
      unboundGateway<ConnectionGateway>([
        "heartbeat",
        "reportLatency",
        "getMyHostConnection",
        "claimHostSession",
        "requestHostForceDisconnect",
        "confirmHostDisconnect",
        "updateHostAudioStreamStatus",
      ]);
    this.deps = {
      signs: options.signs,
      setIntervalFn: options.setIntervalFn ?? setIntervalFn,
      clearIntervalFn: options.clearIntervalFn ?? clearIntervalFn,
      setTimeoutFn: options.setTimeoutFn ?? setTimeoutFn,
      clearTimeoutFn: options.clearTimeoutFn ?? clearTimeoutFn,
      onVisibilityRegained: options.onVisibilityRegained ?? onVisibilityRegained,
      monotonicNow: options.monotonicNow ?? (() => performance.now()),
      now: options.now ?? Date.now,
      randomUUID: options.randomUUID ?? (() => crypto.randomUUID()),
      log: options.log ?? logger,
    };
    makeAutoObservable<
      ConnectionHeartbeatStore,
      | "heartbeatInterval"
      | "heartbeatRun"
      | "unlistenCatchUps"
      | "takeoverWaiters"
      | "takeoverTimers"
      | "takeoverAttempts"
      | "deps"
    >(
      this,
      {
        api: false,
        heartbeatInterval: false,
        heartbeatRun: false,
        unlistenCatchUps: false,
        takeoverWaiters: false,
        takeoverTimers: false,
        takeoverAttempts: false,
        deps: false,
      },
      { autoBind: true },
    );
  }

  initConnectionId(): string {
    const next = this.deps.randomUUID();
    this.deps.log.info("initConnectionId: minted", { previous: this.connectionId ?? undefined, next });
    this.connectionId = next;
    return next;
  }

  startHeartbeat(sessionId: string, connectionId: string, userType: UserType): void {
    this.stopHeartbeat();
    this.currentSessionId = sessionId;
    this.currentConnectionId = connectionId;
    this.isHeartbeatRejected = false;
    this.isSessionTerminated = false;
    this.heartbeatFailing = false;
    this.isDisplaced = false;
    this.displacedSessionId = null;
    const { log, signs, monotonicNow, setTimeoutFn, clearTimeoutFn } = this.deps;
    const run = new HeartbeatRun(
      { sessionId, connectionId, userType },
      { api: this.api, limitMs: HEARTBEAT_INTERVAL_MS, signs, monotonicNow, log, setTimeoutFn, clearTimeoutFn },
    );
    this.heartbeatRun = run;
    log.info("startHeartbeat", { sessionId, connectionId, userType });
    void this.sendHeartbeat(run);
    this.heartbeatInterval = this.deps.setIntervalFn(() => void this.sendHeartbeat(run), HEARTBEAT_INTERVAL_MS);
    const onVisible = this.deps.onVisibilityRegained(() => {
      log.info("heartbeat: catch-up on visibility regain", { sessionId, connectionId });
      void this.sendHeartbeat(run);
    });
    const onServiceBack = run.catchUpWhenServiceAnswers(() => {
      log.info("heartbeat: catch-up once the service answers again", { sessionId, connectionId });
      void this.sendHeartbeat(run);
    });
    this.unlistenCatchUps = () => {
      onVisible();
      onServiceBack();
    };
  }

  stopHeartbeat(): void {
    this.heartbeatRun?.stop();
    this.heartbeatRun = null;
    if (this.heartbeatInterval !== null) {
      this.deps.log.info("stopHeartbeat", {
        sessionId: this.currentSessionId ?? undefined,
        connectionId: this.currentConnectionId ?? undefined,
      });
      this.deps.clearIntervalFn(this.heartbeatInterval);
      this.heartbeatInterval = null;
    }
    this.unlistenCatchUps?.();
    this.unlistenCatchUps = null;
    this.currentSessionId = null;
  }

  /** One beat of the running heartbeat, judged; true when the service accepted it. */
  private async sendHeartbeat(run: HeartbeatRun): Promise<boolean> {
    const outcome = await run.beat();
    const { sessionId, connectionId } = run.input;
    if (outcome.kind === "dropped") return false;
    if (outcome.kind === "failed") {
      this.deps.log.warn("heartbeat: send failed", { sessionId, connectionId, error: outcome.error });
      runInAction(() => {
        if (run.failuresInARow >= 3) this.heartbeatFailing = true;
      });
      return false;
    }
    const { reply, totalRttMs } = outcome;
    runInAction(() => {
      this.heartbeatFailing = false;
      this.currentLatencyMs = totalRttMs;
      this.latencyQuality = classifyLatency(totalRttMs);
      if (!reply.success) this.refused(sessionId, connectionId, reply.status ?? null);
    });
    return reply.success === true;
  }

  private refused(sessionId: string, connectionId: string, status: string | null): void {
    if (status === "SESSION_TERMINATED") {
      this.deps.log.warn("heartbeat: session terminated", { sessionId, connectionId });
      this.isSessionTerminated = true;
    } else {
      this.deps.log.warn("heartbeat: rejected", { sessionId, connectionId, status: status ?? undefined });
      this.isHeartbeatRejected = true;
      this.isDisplaced = true;
      this.displacedSessionId = sessionId;
    }
    this.stopHeartbeat();
  }

  /** Offers the host to take back a session this computer stopped hosting without having let go of it. */
  markDisplaced(sessionId: string): void {
    this.isDisplaced = true;
    this.displacedSessionId = sessionId;
  }

  takeOverSession(sessionId: string, connectionId: string): Promise<TakeoverOutcome> {
    return this.attemptTakeover(sessionId, connectionId, {
      key: waitKey(sessionId, connectionId),
      cancelled: false,
      confirmed: false,
    });
  }

  /** Asks the service for the session's host and claims it when stale, else asks the host to let go. */
  private async attemptTakeover(
    sessionId: string,
    connectionId: string,
    attempt: TakeoverAttempt,
  ): Promise<TakeoverOutcome> {
    const log = this.deps.log;
    const host = await this.api.getMyHostConnection(sessionId);
    if (!host) {
      log.info("takeOverSession: not-found", { sessionId, connectionId });
      return { kind: "not-found", sessionId };
    }
    if (attempt.cancelled) return { kind: "cancelled", sessionId };
    const hostLastActiveAt = host.hostLastActiveAt ?? undefined;
    if (isHostConnectionStale(hostLastActiveAt, this.deps.now())) {
      const claim = await this.api.claimHostSession(sessionId, connectionId);
      if (claim.success === false) throw claimRefusal(sessionId);
      log.info("takeOverSession: claimed (stale existing connection)", { sessionId, connectionId, hostLastActiveAt });
      return { kind: "claimed", sessionId: claim.sessionId ?? sessionId };
    }
    const request = await this.api.requestHostForceDisconnect(sessionId, connectionId);
    const waitSeconds = request.waitSeconds ?? 0;
    log.info("takeOverSession: force-disconnect-requested (existing connection still fresh)", {
      sessionId,
      connectionId,
      waitSeconds,
    });
    return { kind: "force-disconnect-requested", waitSeconds };
  }

  /** A take-over that, when the host was asked to let go, waits for its confirmation, else retries once. */
  async waitForTakeover(sessionId: string, connectionId: string): Promise<TakeoverOutcome> {
    const attempt: TakeoverAttempt = { key: waitKey(sessionId, connectionId), cancelled: false, confirmed: false };
    this.takeoverAttempts.add(attempt);
    try {
      const outcome = await this.attemptTakeover(sessionId, connectionId, attempt);
      // A claim already made stands: the service holds this computer now, cancelled or not.
      if (outcome.kind === "claimed") return outcome;
      if (attempt.cancelled) return { kind: "cancelled", sessionId };
      if (outcome.kind !== "force-disconnect-requested") return outcome;
      return await this.openWait(sessionId, connectionId, outcome.waitSeconds, attempt);
    } finally {
      this.takeoverAttempts.delete(attempt);
    }
  }

  /**
   * Waits on after a retry that again asked the host to let go: its confirmation claims and answers "claimed", a
   * cancel answers "cancelled"; nothing is asked of the service again.
   */
  awaitTakeoverConfirmation(sessionId: string, connectionId: string, waitSeconds: number): Promise<TakeoverOutcome> {
    return this.openWait(sessionId, connectionId, waitSeconds, null);
  }

  /** Opens the wait of the session and connection; with an attempt, that attempt is retried once it elapses. */
  private openWait(
    sessionId: string,
    connectionId: string,
    waitSeconds: number,
    retried: TakeoverAttempt | null,
  ): Promise<TakeoverOutcome> {
    const key = waitKey(sessionId, connectionId);
    this.endWait(key, { kind: "cancelled", sessionId });
    return new Promise<TakeoverOutcome>((resolve, reject) => {
      this.takeoverWaiters.set(key, { sessionId, resolve, reject });
      this.takeoverWaitSeconds = waitSeconds;
      if (!retried) return;
      const timer = this.deps.setTimeoutFn(
        () => {
          this.takeoverTimers.delete(key);
          this.deps.log.info("waitForTakeover: wait elapsed, retrying", { sessionId, connectionId });
          this.attemptTakeover(sessionId, connectionId, retried).then(
            (outcome) => this.endWait(key, outcome),
            (reason: unknown) => this.failWait(key, reason),
          );
        },
        (waitSeconds + TAKEOVER_GRACE_SECONDS) * 1000,
      );
      this.takeoverTimers.set(key, timer);
      if (retried.confirmed) this.claimForWait(key, sessionId, connectionId);
    });
  }

  /**
   * Claims the session for the open wait of the key and ends it; a claim the service refused ends it with that
   * failure, one that did not get through leaves it to its timer.
   */
  private claimForWait(key: string, sessionId: string, connectionId: string): void {
    this.api.claimHostSession(sessionId, connectionId).then(
      (claim) =>
        claim.success === false
          ? this.failWait(key, claimRefusal(sessionId))
          : this.endWait(key, { kind: "claimed", sessionId: claim.sessionId ?? sessionId }),
      () => undefined,
    );
  }

  private takeWait(key: string): TakeoverWait | undefined {
    const wait = this.takeoverWaiters.get(key);
    const timer = this.takeoverTimers.get(key);
    if (timer !== undefined) this.deps.clearTimeoutFn(timer);
    this.takeoverTimers.delete(key);
    this.takeoverWaiters.delete(key);
    if (this.takeoverWaiters.size === 0) this.takeoverWaitSeconds = null;
    return wait;
  }

  private endWait(key: string, outcome: TakeoverOutcome): void {
    this.takeWait(key)?.resolve(outcome);
  }

  private failWait(key: string, reason: unknown): void {
    this.takeWait(key)?.reject(reason);
  }

  cancelTakeover(): void {
    for (const attempt of this.takeoverAttempts) attempt.cancelled = true;
    for (const [key, { sessionId }] of [...this.takeoverWaiters]) this.endWait(key, { kind: "cancelled", sessionId });
  }

  handleForceDisconnectEvent(event: ForceDisconnectEvent, connectionId: string): void {
    if (event.targetConnectionId !== connectionId) return;
    const { sessionId } = event;
    const log = this.deps.log;
    if (event.type === "DISCONNECT_REQUEST") {
      log.info("handleForceDisconnectEvent: DISCONNECT_REQUEST for this connection", { sessionId, connectionId });
      this.stopHeartbeat();
      this.isDisplaced = true;
      this.displacedSessionId = sessionId;
      if (event.requestingConnectionId) {
        const requesting = event.requestingConnectionId;
        ignoreFailure(() => this.api.confirmHostDisconnect(sessionId, requesting));
      }
    } else if (event.type === "DISCONNECT_CONFIRMED") {
      const key = waitKey(sessionId, connectionId);
      // Only a take-over in progress claims: after a cancel or a finished take-over the confirmation is dropped.
      const waiting = this.takeoverWaiters.has(key);
      const early = waiting
        ? undefined
        : [...this.takeoverAttempts].find((attempt) => attempt.key === key && !attempt.cancelled);
      if (!waiting && !early) return;
      log.info("handleForceDisconnectEvent: DISCONNECT_CONFIRMED, claiming", { sessionId, connectionId });
      if (early) early.confirmed = true;
      else this.claimForWait(key, sessionId, connectionId);
    }
  }
}

/** The store's connection id, minted first when it has none. */
export function ensureConnectionId(store: ConnectionHeartbeatStore): string {
  return store.connectionId ?? store.initConnectionId();
}
