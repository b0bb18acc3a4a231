import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { connectionHeartbeat } from "./connectionHeartbeat";
import type { HeartbeatResult as HeartbeatReply } from "../../service/graphqlTypes";
import type { HeartbeatGateway } from "../records/sessionRecords";

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

const reply = (success = true, status = "OK"): HeartbeatReply => ({
  success,
  status,
  serverReceivedAt: 10,
  serverRespondedAt: 13,
});

function setup(heartbeat: HeartbeatGateway["heartbeat"]) {
  let monotonic = 0;
  let regained: (() => void) | undefined;
  const api = { heartbeat: vi.fn(heartbeat), reportLatency: vi.fn(async () => true) };
  const log = { info: vi.fn(), warn: vi.fn() };
  const unlisten = vi.fn();
  const onRefused = vi.fn();
  const signs = { lost: vi.fn(), answered: vi.fn(), onBack: vi.fn(() => () => undefined) };
  const handle = connectionHeartbeat("s1", "v1", "VIEWER", onRefused, {
    api,
    signs,
    intervalMs: 10_000,
    monotonicNow: () => (monotonic += 25.4),
    onVisibilityRegained: (callback) => ((regained = callback), unlisten),
    log,
  });
  return { handle, api, log, unlisten, onRefused, signs, regain: () => regained?.() };
}

const context = { sessionId: "s1", connectionId: "v1", userType: "VIEWER" };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("connectionHeartbeat", () => {
  it("beats at once, every interval and on regained visibility, reporting each round trip", async () => {
    const { handle, api, log, regain, unlisten } = setup(async () => reply());
    await vi.advanceTimersByTimeAsync(0);
    expect(api.heartbeat).toHaveBeenCalledWith({ sessionId: "s1", connectionId: "v1", userType: "VIEWER" });
    expect(api.reportLatency).toHaveBeenCalledWith({
      sessionId: "s1",
      totalRttMs: 25,
      serverProcessingMs: 3,
      userType: "VIEWER",
    });
    await vi.advanceTimersByTimeAsync(20_000);
    regain();
    expect(api.heartbeat).toHaveBeenCalledTimes(4);
    expect(log.info).toHaveBeenCalledWith("connectionHeartbeat: starting", context);
    expect(log.info).toHaveBeenCalledWith("connectionHeartbeat: catch-up on visibility regain", context);
    handle.stop();
    handle.stop();
    expect(log.info.mock.calls.filter(([message]) => message === "connectionHeartbeat: stopping")).toEqual([
      ["connectionHeartbeat: stopping", context],
    ]);
    expect(unlisten).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(api.heartbeat).toHaveBeenCalledTimes(4);
  });

  it("stops and tells its owner on a refusal; a failed send only logs", async () => {
    const heartbeat = vi.fn(async (): Promise<HeartbeatReply> => Promise.reject(new Error("offline")));
    const { api, log, onRefused } = setup(heartbeat);
    await vi.advanceTimersByTimeAsync(0);
    expect(log.warn).toHaveBeenCalledWith("connectionHeartbeat: send failed", { ...context, error: "offline" });
    heartbeat.mockResolvedValue(reply(false, "SESSION_TERMINATED"));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(log.warn).toHaveBeenCalledWith("connectionHeartbeat: rejected", {
      ...context,
      status: "SESSION_TERMINATED",
    });
    expect(onRefused).toHaveBeenCalledWith("SESSION_TERMINATED");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(api.heartbeat).toHaveBeenCalledTimes(2);
  });

  it("fails a beat not answered within the interval and drops its late answer, telling the signs of each beat", async () => {
    const replies = [deferred<HeartbeatReply>(), deferred<HeartbeatReply>()];
    const heartbeat = vi.fn(() => replies[heartbeat.mock.calls.length - 1].promise);
    const { api, log, onRefused, signs } = setup(heartbeat);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(log.warn).toHaveBeenCalledWith("connectionHeartbeat: send failed", {
      ...context,
      error: "Heartbeat timed out",
    });
    expect(signs.lost).toHaveBeenCalledWith("beat", "silent");
    replies[0].resolve(reply(false, "SESSION_TERMINATED"));
    await vi.advanceTimersByTimeAsync(0);
    expect([onRefused.mock.calls.length, api.reportLatency.mock.calls.length]).toEqual([0, 0]);
    replies[1].resolve(reply());
    await vi.advanceTimersByTimeAsync(0);
    expect(signs.answered).toHaveBeenCalledWith("beat");
    expect(api.reportLatency).toHaveBeenCalledTimes(1);
    expect(signs.lost).toHaveBeenCalledTimes(1);
  });

  it("ignores a reply that comes after the stop", async () => {
    const late = deferred<HeartbeatReply>();
    const { handle, api, onRefused } = setup(() => late.promise);
    handle.stop();
    late.resolve(reply(false, "GONE"));
    await vi.advanceTimersByTimeAsync(0);
    expect(api.reportLatency).not.toHaveBeenCalled();
    expect(onRefused).not.toHaveBeenCalled();
  });
});
