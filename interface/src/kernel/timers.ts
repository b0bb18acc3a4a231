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
