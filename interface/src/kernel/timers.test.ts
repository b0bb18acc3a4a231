import { afterEach, describe, expect, it, vi } from "vitest";
import {
  clearIntervalFn,
  clearTimeoutFn,
  onVisibilityRegained,
  setIntervalFn,
  setTimeoutFn,
  withinTime,
} from "./timers";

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

describe("withinTime", () => {
  it("answers what settles within the limit and fails with its message once the limit has passed", async () => {
    vi.useFakeTimers();
    await expect(withinTime(Promise.resolve("on time"), 100, "late")).resolves.toBe("on time");
    await expect(withinTime(Promise.reject(new Error("refused")), 100, "late")).rejects.toThrow("refused");
    let answer!: (value: string) => void;
    const hanging = withinTime(new Promise<string>((resolve) => (answer = resolve)), 100, "ID token request timed out");
    const outcome = expect(hanging).rejects.toThrow("ID token request timed out");
    vi.advanceTimersByTime(100);
    await outcome;
    answer("too late");
    expect(vi.getTimerCount()).toBe(0);
  });
});
