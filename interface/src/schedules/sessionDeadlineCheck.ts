// The check of the "session-deadline" group: it opens the warning before a deadline, closes the session at its
// end, and retries a failed close on its back-off.
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import {
  closeRetryPending,
  deadlineState,
  shouldOpenWarning,
  usableDeadlines,
  type SessionDeadline,
} from "./sessionDeadline";

export type CloseResult = { ended: true } | { ended: false; reason: string };

export interface SessionDeadlineCheckDeps {
  deadlines(): SessionDeadline[];
  /** The session's status as the host store knows it. */
  sessionStatus(sessionId: string): string | undefined;
  /** The session's status read from the service; asked before each retry of a failed close. */
  fetchSessionStatus?(sessionId: string): Promise<string | undefined>;
  close(sessionId: string): Promise<CloseResult>;
  openWarning(sessionId: string): void;
  forget(sessionId: string): void;
  recordCloseFailure(sessionId: string): void;
  report(deadline: SessionDeadline, result: CloseResult): void;
  /** The sessions whose close is under way; shared by the checks of restarted groups. */
  inFlight?: Set<string>;
}

const TERMINATED = "TERMINATED";

export function createSessionDeadlineCheck(deps: SessionDeadlineCheckDeps): (now: Date) => void {
  const inFlight = deps.inFlight ?? new Set<string>();

  async function endedElsewhere(deadline: SessionDeadline): Promise<boolean> {
    if (!deadline.closeAttempts || !deps.fetchSessionStatus) return false;
    try {
      return (await deps.fetchSessionStatus(deadline.sessionId)) === TERMINATED;
    } catch {
      return false;
    }
  }

  async function attemptClose(sessionId: string): Promise<CloseResult> {
    try {
      return await deps.close(sessionId);
    } catch (error) {
      return { ended: false, reason: errorText(error) };
    }
  }

  async function close(deadline: SessionDeadline): Promise<void> {
    const { sessionId } = deadline;
    inFlight.add(sessionId);
    try {
      if (await endedElsewhere(deadline)) {
        deps.forget(sessionId);
        return;
      }
      const result = await attemptClose(sessionId);
      if (result.ended) {
        deps.forget(sessionId);
        deps.report(deadline, result);
        return;
      }
      logger.warn("sessionDeadlineCheck: automatic close failed", {
        sessionId,
        attempt: (deadline.closeAttempts ?? 0) + 1,
        reason: result.reason,
      });
      deps.recordCloseFailure(sessionId);
      if (!deadline.closeAttempts) deps.report(deadline, result);
    } finally {
      inFlight.delete(sessionId);
    }
  }

  return (now) => {
    const at = now.getTime();
    for (const deadline of usableDeadlines(deps.deadlines())) {
      const { sessionId } = deadline;
      if (inFlight.has(sessionId)) continue;
      if (deps.sessionStatus(sessionId) === TERMINATED) {
        deps.forget(sessionId);
        continue;
      }
      if (deadlineState(deadline, at) === "due") {
        if (!closeRetryPending(deadline, at)) void close(deadline);
      } else if (shouldOpenWarning(deadline, at)) {
        deps.openWarning(sessionId);
      }
    }
  };
}

/** What the deadline close needs of a lifecycle controller. */
export interface ClosingLifecycle {
  status: { phase: string };
  endSession(): Promise<unknown>;
}

export interface CloseDeps {
  /** The controller that holds host ownership of the session, if any. */
  ownedLifecycle(sessionId: string): ClosingLifecycle | undefined;
  endOnBackend(sessionId: string): Promise<boolean>;
  lastError(): string;
}

export async function closeSessionAtDeadline(sessionId: string, deps: CloseDeps): Promise<CloseResult> {
  const lifecycle = deps.ownedLifecycle(sessionId);
  let ended: boolean;
  if (lifecycle) {
    const result = await lifecycle.endSession();
    // An end confirmed only through the session's state answers null but leaves the controller ended.
    ended = result !== null && result !== undefined ? true : lifecycle.status.phase === "ended";
  } else {
    ended = await deps.endOnBackend(sessionId);
  }
  return ended ? { ended: true } : { ended: false, reason: deps.lastError() };
}
