import { afterEach, describe, expect, it, vi } from "vitest";
import { clearIntervalFn, clearTimeoutFn, onVisibilityRegained, setIntervalFn, setTimeoutFn } from "./timers";

function becomes(state: DocumentVisibilityState) {
  vi.spyOn(document, "visibilityState", "get").mockReturnValue(state);
  document.dispatchEvent(new Event("visibilitychange"));
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("onVisibilityRegained", () => {
  it("runs the callback each time the page becomes visible, until stopped", () => {
    const callback = vi.fn();
    const stop = onVisibilityRegained(callback);
    expect(callback).not.toHaveBeenCalled();
    becomes("hidden");
    expect(callback).not.toHaveBeenCalled();
    becomes("visible");
    becomes("hidden");
    becomes("visible");
    expect(callback).toHaveBeenCalledTimes(2);
    stop();
    becomes("hidden");
    becomes("visible");
    expect(callback).toHaveBeenCalledTimes(2);
  });
});

describe("timer indirections", () => {
  it("run and cancel the web view's timers", () => {
    vi.useFakeTimers();
    const tick = vi.fn();
    const once = vi.fn();
    const interval = setIntervalFn(tick, 100);
    const cancelled = setTimeoutFn(once, 50);
    setTimeoutFn(once, 150);
    clearTimeoutFn(cancelled);
    vi.advanceTimersByTime(250);
    clearIntervalFn(interval);
    vi.advanceTimersByTime(500);
    expect(tick).toHaveBeenCalledTimes(2);
    expect(once).toHaveBeenCalledTimes(1);
  });
});
