// What each road to the service learns of the connection, shared with the others. A venue's network rarely
// fails every connection at once where the application can see it: a reset reaches the end that sends next, so
// the road that sends (the audio, the beats) hears of it while another (the real-time connection, which only
// listens) keeps a socket that looks healthy. A road that sees the service fail tells the others (`lost`), so
// they can test their own connection at once; a road that hears the service answer again tells them too
// (`answered`), so that one waiting out a back-off can try now.
//
// A loss says how it came. A connection answered with a reset or an error ("refused") shows a network that
// carries packets and a connection that died: testing another at once finds out whether it died too. A request
// left unanswered past its time limit ("silent") may be a network that holds every packet for minutes: a test
// sent then is held as well, and only the first answer after it (`onBack`) tells that testing is worth it.
//
// A failed request says only what it proves. One the service answered with an error (a resolver's failure, a
// throttle, tokens refused) shows a service that answers: that is an answer, not a loss. One that never left this
// computer (it holds no sign-in tokens) says nothing of the network at all. An answer on one road proves that
// road; a road hears no wake-up of its own answer (each listener is told which road answered).

import { TimedOutError } from "../kernel/timers";
import { serviceAnswerOf } from "./serviceAnswer";

/** The roads that report what they see. */
export type ServiceRoad = "audio" | "beat" | "realtime" | "network" | "request";

export type LossKind = "refused" | "silent";

export type ConnectionSignListener = (road: ServiceRoad) => void;
export type LossListener = (road: ServiceRoad, kind: LossKind) => void;

/** What a failed request proves: a loss of either kind, an answer of the service, or nothing (`local`). */
export type FailureSign = LossKind | "answered" | "local";

/** The client's failures of a request it could not make for want of the sign-in's tokens or key. */
const LOCAL_NAMES = new Set(["NoValidAuthTokens", "NoSignedUser", "NoCredentials", "NoApiKey"]);
const LOCAL_MESSAGES = new Set(["No federated jwt", "No current user", "No credentials", "No api-key configured"]);

interface FailureCause {
  name?: unknown;
  message?: unknown;
  originalError?: unknown;
}

/** The failure, the errors of the answer it carries, and the failure each of those wraps. */
function causesOf(failure: unknown): FailureCause[] {
  if (typeof failure !== "object" || failure === null) return [];
  const errors = (failure as { errors?: unknown }).errors;
  const listed = Array.isArray(errors) ? (errors as unknown[]) : [];
  return [failure, ...listed].flatMap((cause) => {
    if (typeof cause !== "object" || cause === null) return [];
    const wrapped = (cause as FailureCause).originalError;
    return typeof wrapped === "object" && wrapped !== null ? [cause, wrapped] : [cause];
  }) as FailureCause[];
}

/**
 * What a failed request to the service proves: unanswered past its time limit (`silent`), a connection that
 * failed (`refused`), an answer of the service with an error (`answered`), or a request this computer could not
 * make (`local`).
 */
export function failureSign(failure: unknown): FailureSign {
  if (failure instanceof TimedOutError) return "silent";
  const causes = causesOf(failure);
  if (causes.some(({ name, message }) => LOCAL_NAMES.has(name as string) || LOCAL_MESSAGES.has(message as string)))
    return "local";
  return serviceAnswerOf(failure) !== null ? "answered" : "refused";
}

/** Tells the signs what a road's failed request proves; answers what it told. */
export function tellFailure(
  signs: Pick<ConnectionSigns, "lost" | "answered"> | undefined,
  road: ServiceRoad,
  failure: unknown,
): FailureSign {
  const sign = failureSign(failure);
  if (sign === "answered") signs?.answered(road);
  else if (sign !== "local") signs?.lost(road, sign);
  return sign;
}

export class ConnectionSigns {
  private readonly lostListeners = new Set<LossListener>();
  private readonly backListeners = new Set<ConnectionSignListener>();
  private readonly answerListeners = new Set<ConnectionSignListener>();
  /** Whether a road reported a loss that no answer has followed yet. */
  private troubled = false;

  /** A road saw its connection to the service break: a drop, a failed or timed-out request. */
  lost(road: ServiceRoad, kind: LossKind = "refused"): void {
    this.troubled = true;
    for (const listener of [...this.lostListeners]) listener(road, kind);
  }

  /** Whether a road reported a loss that no answer has followed yet. */
  get isTroubled(): boolean {
    return this.troubled;
  }

  /** A road heard the service answer. The listeners of `onBack` hear of the first answer after a loss. */
  answered(road: ServiceRoad): void {
    for (const listener of [...this.answerListeners]) listener(road);
    if (!this.troubled) return;
    this.troubled = false;
    for (const listener of [...this.backListeners]) listener(road);
  }

  /** Calls the listener at each loss any road reports; returns the function that stops it. */
  onLost(listener: LossListener): () => void {
    this.lostListeners.add(listener);
    return () => this.lostListeners.delete(listener);
  }

  /** Calls the listener at every answer any road hears; returns the function that stops it. */
  onAnswer(listener: ConnectionSignListener): () => void {
    this.answerListeners.add(listener);
    return () => this.answerListeners.delete(listener);
  }

  /**
   * Calls the listener when a road hears the service answer after a loss, with the road that heard it: a road
   * leaves out the wake-ups of its own answers. Returns the function that stops it.
   */
  onBack(listener: ConnectionSignListener): () => void {
    this.backListeners.add(listener);
    return () => this.backListeners.delete(listener);
  }
}
