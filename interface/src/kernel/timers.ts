// The timers and the visibility hook that stores take as replaceable dependencies.

export type TimerHandle = ReturnType<typeof setTimeout>;

export function setIntervalFn(callback: () => void, periodMs: number): TimerHandle {
  return setInterval(callback, periodMs);
}

export function clearIntervalFn(handle: TimerHandle): void {
  clearInterval(handle);
}

export function setTimeoutFn(callback: () => void, delayMs: number): TimerHandle {
  return setTimeout(callback, delayMs);
}

export function clearTimeoutFn(handle: TimerHandle): void {
  clearTimeout(handle);
}

/** Runs the callback each time the page becomes visible again; returns the function that stops it. */
export function onVisibilityRegained(callback: () => void): () => void {
  if (typeof document === "undefined") return () => undefined;
  const handler = () => {
    if (document.visibilityState === "visible") callback();
  };
  document.addEventListener("visibilitychange", handler);
  return () => document.removeEventListener("visibilitychange", handler);
}

/** Runs the callback each time the page's network comes back; returns the function that stops it. */
export function onNetworkRegained(callback: () => void): () => void {
  if (typeof window === "undefined") return () => undefined;
  window.addEventListener("online", callback);
  return () => window.removeEventListener("online", callback);
}

/** What a time limit needs of the timers; the page's own unless a test gives its own. */
export interface TimeoutFns {
  setTimeoutFn?: (callback: () => void, delayMs: number) => TimerHandle;
  clearTimeoutFn?: (handle: TimerHandle) => void;
}

/** The failure of work that did not settle within its time limit. */
export class TimedOutError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "TimedOutError";
  }
}

/**
 * The outcome of `promise`, or a `TimedOutError` with `message` when it has not settled within `limitMs`. The work behind
 * the promise goes on; what it answers after the limit is dropped.
 */
export function withinTime<T>(
  promise: Promise<T>,
  limitMs: number,
  message: string,
  timers: TimeoutFns = {},
): Promise<T> {
  const { setTimeoutFn: start = setTimeoutFn, clearTimeoutFn: clear = clearTimeoutFn } = timers;
  return new Promise<T>((resolve, reject) => {
    const timer = start(() => reject(new TimedOutError(message)), limitMs);
    promise.then(
      (value) => (clear(timer), resolve(value)),
      (reason: unknown) => (clear(timer), reject(reason)),
    );
  });
}
