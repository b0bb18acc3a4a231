// A heartbeat for a connection that is not the host's own: it beats, reports its latency and tells its owner
// when the service refuses it. Replies that arrive after a stop are void.
import { logger } from "../../kernel/logger";
import {
  clearIntervalFn,
  onVisibilityRegained,
  setIntervalFn,
  type TimeoutFns,
  type TimerHandle,
} from "../../kernel/timers";
import type { StoreLog } from "../records/storeLog";
import type { UserType } from "../records/sessionRecords";
import { HeartbeatRun, type BeatGateway, type HeartbeatRunDeps } from "./heartbeatRun";

export const CONNECTION_HEARTBEAT_INTERVAL_MS = 30_000;

export interface ConnectionHeartbeatOptions extends TimeoutFns {
  api: BeatGateway;
  /** The period of the beats, and each beat's time limit. */
  intervalMs?: number;
  signs?: HeartbeatRunDeps["signs"];
  onVisibilityRegained?: (callback: () => void) => () => void;
  setIntervalFn?: (callback: () => void, periodMs: number) => TimerHandle;
  clearIntervalFn?: (handle: TimerHandle) => void;
  monotonicNow?: () => number;
  log?: StoreLog;
}

export interface ConnectionHeartbeatHandle {
  stop(): void;
}

export function connectionHeartbeat(
  sessionId: string,
  connectionId: string,
  userType: UserType,
  onRefused: (status: string | null) => void,
  options: ConnectionHeartbeatOptions,
): ConnectionHeartbeatHandle {
  const {
    intervalMs = CONNECTION_HEARTBEAT_INTERVAL_MS,
    setIntervalFn: setIntervalOf = setIntervalFn,
    clearIntervalFn: clearIntervalOf = clearIntervalFn,
    monotonicNow = () => performance.now(),
    log = logger,
  } = options;
  const context = { sessionId, connectionId, userType };
  const { api, signs, setTimeoutFn, clearTimeoutFn } = options;
  const run = new HeartbeatRun(context, {
    api,
    signs,
    limitMs: intervalMs,
    monotonicNow,
    log,
    setTimeoutFn,
    clearTimeoutFn,
  });

  const beat = async () => {
    const outcome = await run.beat();
    if (outcome.kind === "failed") log.warn("connectionHeartbeat: send failed", { ...context, error: outcome.error });
    if (outcome.kind !== "answered" || outcome.reply.success) return;
    log.warn("connectionHeartbeat: rejected", { ...context, status: outcome.reply.status ?? undefined });
    stop();
    onRefused(outcome.reply.status ?? null);
  };

  function stop() {
    if (run.isStopped) return;
    run.stop();
    log.info("connectionHeartbeat: stopping", context);
    clearIntervalOf(timer);
    unlistenCatchUps();
  }

  log.info("connectionHeartbeat: starting", context);
  void beat();
  const timer = setIntervalOf(() => void beat(), intervalMs);
  const onVisible = (options.onVisibilityRegained ?? onVisibilityRegained)(() => {
    log.info("connectionHeartbeat: catch-up on visibility regain", context);
    void beat();
  });
  const onServiceBack = run.catchUpWhenServiceAnswers(() => {
    log.info("connectionHeartbeat: catch-up once the service answers again", context);
    void beat();
  });
  function unlistenCatchUps() {
    onVisible();
    onServiceBack();
  }
  return { stop };
}
