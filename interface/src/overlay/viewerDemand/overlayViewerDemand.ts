// Translation demand at the service's host monitor: per session the caption languages the overlays need, joined,
// updated and left in one queue per session, retried while unconfirmed, and kept alive by a heartbeat that
// joins again when the service rejects it.
import { HEARTBEAT_INTERVAL_MS } from "../../live/heartbeat/connectionHeartbeatStore";
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import {
  clearIntervalFn,
  clearTimeoutFn,
  onVisibilityRegained,
  setIntervalFn,
  setTimeoutFn,
  type TimerHandle,
} from "../../kernel/timers";
import type { HostMonitorApi, HostMonitorEntry, HostMonitorScope } from "./hostMonitorApi";
import type { OverlayLog } from "../model/overlayLog";

export const DEMAND_RETRY_BASE_MS = 5000;

/** What the orchestration asks of the viewer demand. */
export interface ViewerDemand {
  ensure(sessionId: string, language: string): Promise<void>;
  release(sessionId: string, language: string): Promise<void>;
  reconcileNow(sessionId: string): Promise<void>;
  /** Drops the session's demand here without a word to the service, which lets it lapse by itself. */
  forget(sessionId: string): void;
}

export interface ViewerDemandOptions {
  newConnectionId?: () => string;
  newInstanceId?: () => string;
  heartbeatIntervalMs?: number;
  onVisibilityRegained?: (callback: () => void) => () => void;
  log?: OverlayLog;
}

interface DemandSession {
  scope: HostMonitorScope;
  entries: Map<string, HostMonitorEntry>;
  joined: boolean;
  confirmedKey: string | null;
  heartbeatRunning: boolean;
  stopHeartbeat: () => void;
  queue: Promise<void>;
  retryTimer: TimerHandle | null;
  retryDelayMs: number;
}

/** The entries' languages sorted by character code and joined by "|". */
function demandKey(demand: DemandSession): string {
  return [...demand.entries.keys()].sort().join("|");
}

const newUuid = () => crypto.randomUUID();

export class OverlayViewerDemand implements ViewerDemand {
  readonly instanceId: string;
  private readonly sessions = new Map<string, DemandSession>();
  private readonly newConnectionId: () => string;
  private readonly heartbeatIntervalMs: number;
  private readonly visibilityRegained: (callback: () => void) => () => void;
  private readonly log: OverlayLog;

  constructor(
    private readonly api: HostMonitorApi,
    options: ViewerDemandOptions = {},
  ) {
    this.instanceId = (options.newInstanceId ?? newUuid)();
    this.newConnectionId = options.newConnectionId ?? newUuid;
    this.heartbeatIntervalMs = options.heartbeatIntervalMs ?? HEARTBEAT_INTERVAL_MS;
    this.visibilityRegained = options.onVisibilityRegained ?? onVisibilityRegained;
    this.log = options.log ?? logger;
  }

  async ensure(sessionId: string, language: string): Promise<void> {
    const demand = this.sessions.get(sessionId) ?? this.newSession(sessionId);
    if (demand.entries.has(language) && demand.confirmedKey === demandKey(demand)) return;
    demand.entries.set(language, { outputId: language, language });
    this.log.info("overlayViewerDemand: registering translation demand", {
      sessionId,
      language,
      instanceId: this.instanceId,
      connectionId: demand.scope.connectionId,
    });
    await this.reconcile(demand);
  }

  async release(sessionId: string, language: string): Promise<void> {
    const demand = this.sessions.get(sessionId);
    if (!demand?.entries.delete(language)) return;
    await this.reconcile(demand);
  }

  async reconcileNow(sessionId: string): Promise<void> {
    const demand = this.sessions.get(sessionId);
    if (!demand || demand.entries.size === 0) return;
    if (demand.joined && demand.confirmedKey === demandKey(demand)) return;
    demand.retryDelayMs = DEMAND_RETRY_BASE_MS;
    this.cancelRetry(demand);
    await this.reconcile(demand);
  }

  forget(sessionId: string): void {
    const demand = this.sessions.get(sessionId);
    if (!demand) return;
    this.log.info("overlayViewerDemand: forgetting the session's demand here", { sessionId });
    this.sessions.delete(sessionId);
    this.cancelRetry(demand);
    demand.stopHeartbeat();
  }

  private newSession(sessionId: string): DemandSession {
    const demand: DemandSession = {
      scope: { sessionId, instanceId: this.instanceId, monitorSetId: sessionId, connectionId: this.newConnectionId() },
      entries: new Map(),
      joined: false,
      confirmedKey: null,
      heartbeatRunning: false,
      stopHeartbeat: () => undefined,
      queue: Promise.resolve(),
      retryTimer: null,
      retryDelayMs: DEMAND_RETRY_BASE_MS,
    };
    this.sessions.set(sessionId, demand);
    return demand;
  }

  /** Queues one run behind the session's earlier ones; it starts no sooner than the next microtask. */
  private reconcile(demand: DemandSession): Promise<void> {
    const run = demand.queue.then(() => this.run(demand));
    demand.queue = run.catch(() => undefined);
    return run;
  }

  private isCurrent(demand: DemandSession): boolean {
    return this.sessions.get(demand.scope.sessionId) === demand;
  }

  private async run(demand: DemandSession): Promise<void> {
    if (!this.isCurrent(demand)) return;
    const { sessionId } = demand.scope;
    if (demand.entries.size === 0) {
      this.cancelRetry(demand);
      this.sessions.delete(sessionId);
      demand.stopHeartbeat();
      if (!demand.joined) return;
      try {
        await this.api.leave(demand.scope);
        this.log.info("overlayViewerDemand: released all translation demand for session", {
          sessionId,
          connectionId: demand.scope.connectionId,
        });
      } catch (error) {
        this.log.warn("overlayViewerDemand: leave failed", { sessionId, error: errorText(error) });
      }
      return;
    }
    // A pending retry sends whatever the entries are by then: one join at a time, and its delay keeps counting.
    if (demand.retryTimer !== null) return;
    const key = demandKey(demand);
    if (demand.joined && demand.confirmedKey === key) return;
    let confirmed = false;
    try {
      confirmed = await this.api.sync(demand.scope, [...demand.entries.values()], !demand.joined);
      if (!confirmed) this.log.warn("overlayViewerDemand: sync returned false", { sessionId, key });
    } catch (error) {
      this.log.warn("overlayViewerDemand: sync failed", { sessionId, key, error: errorText(error) });
    }
    // A session terminated meanwhile is forgotten: nothing more is sent for it.
    if (!this.isCurrent(demand)) return;
    if (!confirmed) {
      this.scheduleRetry(demand);
      return;
    }
    demand.joined = true;
    demand.confirmedKey = key;
    demand.retryDelayMs = DEMAND_RETRY_BASE_MS;
    if (!demand.heartbeatRunning) this.startHeartbeat(demand);
  }

  private scheduleRetry(demand: DemandSession): void {
    if (demand.retryTimer !== null || demand.entries.size === 0) return;
    const delayMs = demand.retryDelayMs;
    demand.retryDelayMs = Math.min(delayMs * 2, HEARTBEAT_INTERVAL_MS);
    this.log.info("overlayViewerDemand: retrying unconfirmed demand later", {
      sessionId: demand.scope.sessionId,
      delayMs,
    });
    demand.retryTimer = setTimeoutFn(() => {
      demand.retryTimer = null;
      void this.reconcile(demand);
    }, delayMs);
  }

  private cancelRetry(demand: DemandSession): void {
    if (demand.retryTimer === null) return;
    clearTimeoutFn(demand.retryTimer);
    demand.retryTimer = null;
  }

  private startHeartbeat(demand: DemandSession): void {
    const { sessionId, connectionId } = demand.scope;
    demand.heartbeatRunning = true;
    this.log.info("overlayViewerDemand: starting heartbeat", { sessionId, connectionId });
    let stopped = false;
    const beat = async () => {
      if (stopped || demand.entries.size === 0) return;
      let answer;
      try {
        answer = await this.api.heartbeat(demand.scope, [...demand.entries.values()]);
      } catch (error) {
        if (!stopped)
          this.log.warn("overlayViewerDemand: heartbeat send failed", { sessionId, error: errorText(error) });
        return;
      }
      if (stopped || answer.success) return;
      stop();
      demand.joined = false;
      demand.confirmedKey = null;
      if (answer.status === "SESSION_TERMINATED") {
        this.log.warn("overlayViewerDemand: session terminated, dropping local demand", { sessionId });
        this.cancelRetry(demand);
        if (this.isCurrent(demand)) this.sessions.delete(sessionId);
      } else {
        this.log.warn("overlayViewerDemand: heartbeat rejected, re-joining", { sessionId, status: answer.status });
        this.scheduleRetry(demand);
      }
    };
    const timer = setIntervalFn(() => void beat(), this.heartbeatIntervalMs);
    const stopCatchUp = this.visibilityRegained(() => {
      this.log.info("overlayViewerDemand: heartbeat catch-up on visibility regain", { sessionId });
      void beat();
    });
    const stop = () => {
      if (stopped) return;
      stopped = true;
      demand.heartbeatRunning = false;
      clearIntervalFn(timer);
      stopCatchUp();
    };
    demand.stopHeartbeat = stop;
    void beat();
  }
}

/** Lets the orchestration call the viewer demand whatever the capability; it acts only while it is on. */
export function viewerDemandGate(capable: () => boolean, makeManager: () => ViewerDemand): ViewerDemand {
  let manager: ViewerDemand | null = null;
  const active = () => {
    if (!capable()) return null;
    manager ??= makeManager();
    return manager;
  };
  return {
    ensure: async (sessionId, language) => active()?.ensure(sessionId, language),
    release: async (sessionId, language) => manager?.release(sessionId, language),
    reconcileNow: async (sessionId) => active()?.reconcileNow(sessionId),
    forget: (sessionId) => manager?.forget(sessionId),
  };
}
