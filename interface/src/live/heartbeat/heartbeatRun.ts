// One run of a heartbeat, from its start to its stop, and its one beat, the same for the host's connection and
// a viewer's. A beat is bounded by its time limit and an answer after it is dropped; a beat that follows a failed
// or unanswered one first renews the sign-in's tokens, within a limit of its own, since the token the library
// holds may have lapsed during the cut or be judged by a clock an answer the cut delayed has skewed (a renewal
// that never answers would otherwise hold every beat after it). Each beat tells the connection's signs what it
// saw: a failed or timed-out beat that the connection is lost, an answered one (refused or not) that the
// service answers. A beat the service answered with an error tells that it answers, and one this computer could
// not send (no sign-in tokens) tells nothing. Once the run is stopped its beats change nothing.
import { errorText } from "../../kernel/errorText";
import { withinTime, type TimeoutFns } from "../../kernel/timers";
import { tellFailure, type ConnectionSigns } from "../../service/connectionSigns";
import type { HeartbeatInput, HeartbeatResult } from "../../service/graphqlTypes";
import { ignoreFailure } from "../records/gatewayFailure";
import { serverProcessingMs, type HeartbeatGateway } from "../records/sessionRecords";
import type { StoreLog } from "../records/storeLog";

export const HEARTBEAT_TIMED_OUT = "Heartbeat timed out";
export const TOKEN_RENEWAL_TIMED_OUT = "Token renewal timed out";

export interface BeatGateway extends HeartbeatGateway {
  /** Renews the sign-in's tokens, so that the next request carries a fresh one. */
  refreshTokens?(): Promise<unknown>;
}

export interface HeartbeatRunDeps extends TimeoutFns {
  api: BeatGateway;
  /** Each beat's time limit: the heartbeat's period, so that an unanswered beat has failed by the next one. */
  limitMs: number;
  signs?: Pick<ConnectionSigns, "lost" | "answered" | "onBack">;
  /** A monotonic clock in milliseconds, for round trips. */
  monotonicNow: () => number;
  log: StoreLog;
}

export type BeatOutcome =
  | { kind: "answered"; reply: HeartbeatResult; totalRttMs: number }
  | { kind: "failed"; error: string }
  /** The run was stopped before the beat was judged. */
  | { kind: "dropped" };

export class HeartbeatRun {
  private stopped = false;
  /** Beats sent and not yet judged. */
  private unanswered = 0;
  private failures = 0;
  /** The beat that another road's answer brought was sent in this failure streak: the next waits for its period. */
  private caughtUp = false;

  constructor(
    readonly input: HeartbeatInput,
    private readonly deps: HeartbeatRunDeps,
  ) {}

  /** Beats in a row that failed to be sent or were not answered in time. */
  get failuresInARow(): number {
    return this.failures;
  }

  get isStopped(): boolean {
    return this.stopped;
  }

  /**
   * Calls `beat` when another road hears the service answer again after this run's last beat failed, none being
   * under way: the beats come back with the service rather than at the next period. Once per failure streak: a
   * beat that fails again waits for its period, whatever the other roads hear meanwhile. Answers the function that
   * stops it.
   */
  catchUpWhenServiceAnswers(beat: () => void): () => void {
    const stop = this.deps.signs?.onBack((road) => {
      if (road === "beat" || this.stopped || this.failures === 0 || this.unanswered > 0 || this.caughtUp) return;
      this.caughtUp = true;
      beat();
    });
    return stop ?? (() => undefined);
  }

  stop(): void {
    this.stopped = true;
  }

  /**
   * Sends one beat and judges it. An answered beat reports its round trip to the service without waiting; a
   * refusal is the caller's to act on.
   */
  async beat(): Promise<BeatOutcome> {
    if (this.stopped) return { kind: "dropped" };
    const { api, limitMs, signs } = this.deps;
    const afterFailure = this.unanswered > 0 || this.failures > 0;
    this.unanswered += 1;
    let answer: { reply: HeartbeatResult; totalRttMs: number };
    try {
      answer = await withinTime(this.send(afterFailure), limitMs, HEARTBEAT_TIMED_OUT, this.deps);
    } catch (reason) {
      if (this.stopped) return { kind: "dropped" };
      this.unanswered -= 1;
      this.failures += 1;
      tellFailure(signs, "beat", reason);
      return { kind: "failed", error: errorText(reason) };
    }
    if (this.stopped) return { kind: "dropped" };
    this.unanswered -= 1;
    this.failures = 0;
    this.caughtUp = false;
    signs?.answered("beat");
    const { reply, totalRttMs } = answer;
    const { sessionId, userType } = this.input;
    ignoreFailure(() =>
      api.reportLatency({ sessionId, totalRttMs, serverProcessingMs: serverProcessingMs(reply), userType }),
    );
    return { kind: "answered", reply, totalRttMs };
  }

  /** The heartbeat input, after the tokens' renewal when it follows a failure; the round trip of the beat alone. */
  private async send(afterFailure: boolean): Promise<{ reply: HeartbeatResult; totalRttMs: number }> {
    const { api, monotonicNow } = this.deps;
    if (afterFailure && api.refreshTokens) await this.renewTokens(api.refreshTokens.bind(api));
    const sentAt = monotonicNow();
    const reply = await api.heartbeat(this.input);
    return { reply, totalRttMs: Math.round(monotonicNow() - sentAt) };
  }

  /**
   * Renews the tokens within a third of the beat's limit, leaving the beat the rest; a renewal that fails or never
   * answers leaves the beat to go with the token there is.
   */
  private async renewTokens(refreshTokens: () => Promise<unknown>): Promise<void> {
    try {
      await withinTime(refreshTokens(), this.deps.limitMs / 3, TOKEN_RENEWAL_TIMED_OUT, this.deps);
    } catch (reason) {
      this.deps.log.warn("heartbeat: tokens not renewed after a failed beat", {
        sessionId: this.input.sessionId,
        connectionId: this.input.connectionId,
        error: errorText(reason),
      });
    }
  }
}
