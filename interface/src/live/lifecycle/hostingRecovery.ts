// A control page loaded anew while this computer hosted a session (its web process died while live, say)
// takes that session up again as a take-over's resume does: the session opens, its outputs open again, and it
// streams under the connection the service still counts as its host, or the one it counted last when it
// cannot be asked. When the service no longer has that connection as the session's host, the host is shown
// the session as taken from this computer, with the way to take it back.
//
// A page loaded during a fault of the network may find the service silent: each step is bounded, and a try that
// does not take the session up is made again on the recovery's back-off, at once when another road hears the
// service answer, for as long as the page's hosting record stands; while it stands, quit protection stays on
// (see hostingProtection.ts).
import { when } from "mobx";
import { backoffWaitMs, HOSTING_RECOVERY } from "../../kernel/backoff";
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import { clearTimeoutFn, setTimeoutFn, withinTime } from "../../kernel/timers";
import { tellFailure, type ConnectionSigns } from "../../service/connectionSigns";
import type { HostConnection } from "../../service/graphqlTypes";
import type { HostingRecord, HostingRecordStore } from "./hostingRecord";
import type { StoreLog } from "../records/storeLog";

export type RecoveryOutcome = "none" | "resumed" | "displaced" | "ended" | "left";

/** How long the service is given to say who hosts the session, and a resume to take host ownership. */
export const HOSTING_RECOVERY_LIMIT_MS = 15_000;
const HOST_CONNECTION_TIMED_OUT = "Host connection request timed out";
const RESUME_TIMED_OUT = "Resume did not take host ownership in time";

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
  /** The pool's id of the account signed in now; null while none is. */
  signedInAccount(): string | null;
  /** Tells the host signed in that this computer left the session of the account before to the service. */
  leftForAnotherAccount(record: HostingRecord): void;
  /** What the other roads hear of the service; the recovery tells them what it hears. */
  signs: Pick<ConnectionSigns, "lost" | "answered" | "onBack">;
  log?: StoreLog;
}

/** The page's recoveries of an interrupted hosting; the root makes it once. */
export class InterruptedHostingRecovery {
  /** The sessions a recovery is taking up now: a second run meanwhile leaves them to it. */
  private readonly recovering = new Set<string>();

  async recover(deps: HostingRecoveryDeps): Promise<RecoveryOutcome> {
    const { recovering } = this;
    const record = deps.record.read();
    if (!record || recovering.has(record.sessionId) || deps.ownsSession(record.sessionId)) return "none";
    recovering.add(record.sessionId);
    try {
      return await new HostingRecovery(deps, record).run();
    } finally {
      recovering.delete(record.sessionId);
    }
  }

  /** Runs the recovery once, as soon as the host is signed in; answers the function that stops waiting. */
  recoverWhenSignedIn(isSignedIn: () => boolean, deps: HostingRecoveryDeps): () => void {
    const log = deps.log ?? logger;
    return when(isSignedIn, () => {
      this.recover(deps).catch((error: unknown) =>
        log.warn("hostingRecovery: the interrupted session could not be taken up again", { error: errorText(error) }),
      );
    });
  }
}

/** Waits out the retry's wait, or less when another road hears the service answer again. */
function nextTry(waitMs: number, signs: Pick<ConnectionSigns, "onBack">): Promise<void> {
  return new Promise((resolve) => {
    const go = () => {
      clearTimeoutFn(timer);
      stopListening();
      resolve();
    };
    const timer = setTimeoutFn(go, waitMs);
    const stopListening = signs.onBack(go);
  });
}

class HostingRecovery {
  private readonly log: StoreLog;
  private opened = false;

  constructor(
    private readonly deps: HostingRecoveryDeps,
    private readonly record: HostingRecord,
  ) {
    this.log = deps.log ?? logger;
  }

  async run(): Promise<RecoveryOutcome> {
    const { sessionId } = this.record;
    for (let retry = 0; ; retry += 1) {
      const outcome = await this.attempt();
      if (outcome) return outcome;
      const waitMs = backoffWaitMs(HOSTING_RECOVERY, retry);
      this.log.info("hostingRecovery: trying again", { sessionId, waitMs });
      await nextTry(waitMs, this.deps.signs);
      if (!this.stillToTakeUp()) {
        this.log.info(
          "hostingRecovery: nothing left to take up: the record is gone, or the session was taken up meanwhile",
          { sessionId },
        );
        return "none";
      }
    }
  }

  private signedInAsAnother(): boolean {
    const account = this.deps.signedInAccount();
    return !!this.record.account && !!account && account !== this.record.account;
  }

  /** The record still names this hosting, and no lifecycle of the page has taken the session up meanwhile. */
  private stillToTakeUp(): boolean {
    const { sessionId, connectionId } = this.record;
    const now = this.deps.record.read();
    return now?.sessionId === sessionId && now.connectionId === connectionId && !this.deps.ownsSession(sessionId);
  }

  /** One try: its outcome once the session is taken up or is no longer this computer's, else null. */
  private async attempt(): Promise<RecoveryOutcome | null> {
    const { deps, log } = this;
    const { sessionId, connectionId } = this.record;
    if (this.signedInAsAnother()) {
      // Not this account's to see or drive: nothing of it runs here yet, and it stays open at the service.
      log.info("hostingRecovery: another account signed in; the session of the account before is left to the service", {
        sessionId,
      });
      deps.record.forget(sessionId);
      deps.leftForAnotherAccount(this.record);
      return "left";
    }
    let host: HostConnection | null;
    try {
      host = await withinTime(
        deps.getMyHostConnection(sessionId),
        HOSTING_RECOVERY_LIMIT_MS,
        HOST_CONNECTION_TIMED_OUT,
      );
    } catch (error) {
      tellFailure(deps.signs, "request", error);
      // A resume under the connection the service counted last: one that cannot stream ends in the audio
      // failure with its retry, one the service refuses as host in the offer to take the session back.
      log.warn("hostingRecovery: the session's host connection is unknown; resuming under the last one", {
        sessionId,
        error: errorText(error),
      });
      return this.resume();
    }
    deps.signs.answered("request");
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
    return this.resume();
  }

  /**
   * Resumes the session; "resumed" once a lifecycle of this page holds it. A resume takes host ownership before
   * the worker and the audio, so one that has not within the limit is held up before it (by the session's
   * information, say), and the next try starts it anew.
   */
  private async resume(): Promise<"resumed" | null> {
    const { deps, log } = this;
    const { sessionId, connectionId } = this.record;
    log.info("hostingRecovery: resuming the interrupted session", { sessionId, connectionId });
    if (!this.opened) {
      this.opened = true;
      deps.openSession(sessionId);
      deps.restoreOutputs(sessionId).catch((error: unknown) =>
        log.warn("hostingRecovery: the session's outputs could not be opened again", {
          sessionId,
          error: errorText(error),
        }),
      );
    }
    let answer: unknown;
    try {
      answer = await withinTime(
        deps.resumeActiveSession(sessionId, connectionId),
        HOSTING_RECOVERY_LIMIT_MS,
        RESUME_TIMED_OUT,
      );
    } catch (error) {
      answer = errorText(error);
    }
    if (deps.ownsSession(sessionId)) return "resumed";
    log.warn("hostingRecovery: the interrupted session was not taken up", { sessionId, answer: String(answer) });
    return null;
  }
}
