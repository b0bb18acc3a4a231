// A control page loaded anew while this computer hosted a session (its web process died while live, say)
// takes that session up again as a take-over's resume does: the session opens, its outputs open again, and it
// streams under the connection the service still counts as its host, or the one it counted last when it
// cannot be asked. When the service no longer has that connection as the session's host, the host is shown
// the session as taken from this computer, with the way to take it back.
import { when } from "mobx";
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import type { HostConnection } from "../../service/graphqlTypes";
import type { HostingRecord, HostingRecordStore } from "./hostingRecord";
import type { StoreLog } from "../records/storeLog";

export type RecoveryOutcome = "none" | "resumed" | "displaced" | "ended";

export interface HostingRecoveryDeps {
  record: Pick<HostingRecordStore, "read" | "forget">;
  /** Whether a lifecycle of this page holds the session already. */
  ownsSession(sessionId: string): boolean;
  getMyHostConnection(sessionId: string): Promise<HostConnection | null>;
  /** Opens the session's workspace in the control panel. */
  openSession(sessionId: string): void;
  resumeActiveSession(sessionId: string, connectionId: string): Promise<unknown>;
  /** Opens the session's caption windows and browser-source overlays again as they were. */
  restoreOutputs(sessionId: string): Promise<void>;
  /** Offers the host to take the session back. */
  markDisplaced(sessionId: string): void;
  log?: StoreLog;
}

/** The sessions a recovery is taking up now: a second run meanwhile leaves them to it. */
const recovering = new Set<string>();

export async function recoverInterruptedHosting(deps: HostingRecoveryDeps): Promise<RecoveryOutcome> {
  const record = deps.record.read();
  if (!record || recovering.has(record.sessionId) || deps.ownsSession(record.sessionId)) return "none";
  recovering.add(record.sessionId);
  try {
    return await recover(deps, record);
  } finally {
    recovering.delete(record.sessionId);
  }
}

async function recover(
  deps: HostingRecoveryDeps,
  { sessionId, connectionId }: HostingRecord,
): Promise<RecoveryOutcome> {
  const log = deps.log ?? logger;
  let host: HostConnection | null;
  try {
    host = await deps.getMyHostConnection(sessionId);
  } catch (error) {
    // A resume under the connection the service counted last: one that cannot stream ends in the audio
    // failure with its retry, one the service refuses as host in the offer to take the session back.
    log.warn("hostingRecovery: the session's host connection is unknown; resuming under the last one", {
      sessionId,
      error: errorText(error),
    });
    return resume(deps, sessionId, connectionId);
  }
  if (!host || host.sessionStatus !== "ACTIVE") {
    log.info("hostingRecovery: the interrupted session is no longer active", {
      sessionId,
      sessionStatus: host?.sessionStatus ?? null,
    });
    deps.record.forget(sessionId);
    return "ended";
  }
  if (host.hostConnectionId !== connectionId) {
    log.info("hostingRecovery: this computer no longer hosts the interrupted session; offering to take it back", {
      sessionId,
      connectionId,
    });
    deps.record.forget(sessionId);
    deps.markDisplaced(sessionId);
    return "displaced";
  }
  return resume(deps, sessionId, connectionId);
}

async function resume(deps: HostingRecoveryDeps, sessionId: string, connectionId: string): Promise<RecoveryOutcome> {
  const log = deps.log ?? logger;
  log.info("hostingRecovery: resuming the interrupted session", { sessionId, connectionId });
  deps.openSession(sessionId);
  const outputs = deps.restoreOutputs(sessionId).catch((error: unknown) =>
    log.warn("hostingRecovery: the session's outputs could not be opened again", {
      sessionId,
      error: errorText(error),
    }),
  );
  await Promise.all([deps.resumeActiveSession(sessionId, connectionId), outputs]);
  return "resumed";
}

/** Runs the recovery once, as soon as the host is signed in. */
export function recoverInterruptedHostingWhenSignedIn(
  isSignedIn: () => boolean,
  deps: HostingRecoveryDeps,
): () => void {
  return when(isSignedIn, () => {
    recoverInterruptedHosting(deps).catch((error: unknown) =>
      (deps.log ?? logger).warn("hostingRecovery: the interrupted session could not be taken up again", {
        error: errorText(error),
      }),
    );
  });
}
