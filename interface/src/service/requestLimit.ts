// The one time limit of every request to the service. Over a network that holds its packets an answer may never
// come, and whatever waited for it (a button, a retry, every request behind a token renewal) would wait for good.
import { withinTime, type TimeoutFns } from "../kernel/timers";

/** How long a request to the service may take from its sending to its answer, a renewal of its tokens included. */
export const REQUEST_LIMIT_MS = 10_000;

/** What a request that the service left unanswered fails with, after the request's own name. */
export const NO_ANSWER = `the service did not answer within ${REQUEST_LIMIT_MS / 1_000} s`;

/**
 * The outcome of a request, or a `TimedOutError` with `message` once the limit has passed; what the request
 * answers later is dropped.
 */
export function withinRequestLimit<T>(promise: Promise<T>, message: string, timers?: TimeoutFns): Promise<T> {
  return withinTime(promise, REQUEST_LIMIT_MS, message, timers);
}
