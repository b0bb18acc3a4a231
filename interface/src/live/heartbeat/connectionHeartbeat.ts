// A heartbeat for a connection that is not the host's own: it beats, reports its latency and tells its owner
// when the service refuses it. Replies that arrive after a stop are void.
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import { clearIntervalFn, onVisibilityRegained, setIntervalFn, type TimerHandle } from "../../kernel/timers";
import { ignoreFailure } from "../records/gatewayFailure";
import type { StoreLog } from "../records/storeLog";
import { serverProcessingMs, type HeartbeatGateway, type UserType } from "../records/sessionRecords";

export const CONNECTION_HEARTBEAT_INTERVAL_MS = 30_000;

export interface ConnectionHeartbeatOptions {
  api: HeartbeatGateway;
  intervalMs?: number;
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
    api,
    intervalMs = CONNECTION_HEARTBEAT_INTERVAL_MS,
    setIntervalFn: setIntervalOf = setIntervalFn,
    clearIntervalFn: clearIntervalOf = clearIntervalFn,
    monotonicNow = () => performance.now(),
    log = logger,
  } = options;
  const context = { sessionId, connectionId, userType };
  let stopped = false;

  const beat = async () => {
    if (stopped) return;
    const sentAt = monotonicNow();
    try {
      const reply = await api.heartbeat({ sessionId, connectionId, userType });
      if (stopped) return;
      const totalRttMs = Math.round(monotonicNow() - sentAt);
      ignoreFailure(() =>
        api.reportLatency({ sessionId, totalRttMs, serverProcessingMs: serverProcessingMs(reply), userType }),
      );
      if (!reply.success) {
        log.warn("connectionHeartbeat: rejected", { ...context, status: reply.status ?? undefined });
        stop();
        onRefused(reply.status ?? null);
      }
    } catch (reason) {
      if (!stopped) log.warn("connectionHeartbeat: send failed", { ...context, error: errorText(reason) });
    }
  };

  function stop() {
    if (stopped) return;
    stopped = true;
    log.info("connectionHeartbeat: stopping", context);
    clearIntervalOf(timer);
    unlistenVisibility();
  }

  log.info("connectionHeartbeat: starting", context);
  void beat();
  const timer = setIntervalOf(() => void beat(), intervalMs);
  const unlistenVisibility = (options.onVisibilityRegained ?? onVisibilityRegained)(() => {
    log.info("connectionHeartbeat: catch-up on visibility regain", context);
    void beat();
  });
  return { stop };
}
