// Worker readiness over a scripted worker service and fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WorkerReadiness, type WorkerApi } from "./workerReadiness";

/** A worker service whose first worker runs from `runsAtMs` on; `fails` lists the query times that fail. */
function workerService({ runsAtMs = Infinity, desiredCount = 0, fails = [] as number[] } = {}) {
  const start = Date.now();
  const queries: number[] = [];
  const api: WorkerApi & { requestEcsScaleUp: ReturnType<typeof vi.fn> } = {
    getEcsServiceStatus: vi.fn(async () => {
      const at = Date.now() - start;
      queries.push(at);
      if (fails.includes(at)) throw new Error("status unavailable");
      return { runningCount: at >= runsAtMs ? 1 : 0, desiredCount, pendingCount: 0 };
    }),
    requestEcsScaleUp: vi.fn(async () => null),
  };
  return { api, queries };
}

const log = () => ({ info: vi.fn(), warn: vi.fn() });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("WorkerReadiness", () => {
  it("answers ready at once for a running worker, without asking for one", async () => {
    const { api } = workerService({ runsAtMs: 0 });
    expect(await new WorkerReadiness(api).ensureWorkerReady()).toBe("ready");
    expect(api.requestEcsScaleUp).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("asks once for a worker when none is wanted and finds one that runs at 35 s by the poll at 40 s", async () => {
    const { api, queries } = workerService({ runsAtMs: 35_000 });
    const result = new WorkerReadiness(api).ensureWorkerReady();
    await vi.advanceTimersByTimeAsync(40_000);
    expect(await result).toBe("ready");
    expect(api.requestEcsScaleUp.mock.calls).toEqual([["host_audio_start"]]);
    expect(queries).toEqual([0, 10_000, 20_000, 30_000, 40_000]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("gives up at 180 s without asking when workers are already wanted", async () => {
    const { api } = workerService({ desiredCount: 1 });
    const result = new WorkerReadiness(api).ensureWorkerReady();
    let answer: string | undefined;
    void result.then((value) => (answer = value));
    await vi.advanceTimersByTimeAsync(179_999);
    expect(answer).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toBe("timed-out");
    expect(api.requestEcsScaleUp).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("goes on polling after a failed poll and finds the worker that runs later", async () => {
    const { api, queries } = workerService({ runsAtMs: 20_000, fails: [10_000] });
    const logger = log();
    const result = new WorkerReadiness(api, { log: logger }).ensureWorkerReady();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(await result).toBe("ready");
    expect(queries).toEqual([0, 10_000, 20_000]);
    expect(logger.warn).toHaveBeenCalledWith("workerReadiness: status poll failed", { error: "status unavailable" });
  });

  it("cancels a wait that a newer call replaces; the newer one runs its own give-up time", async () => {
    const { api } = workerService({ desiredCount: 1 });
    const readiness = new WorkerReadiness(api);
    const first = readiness.ensureWorkerReady();
    await vi.advanceTimersByTimeAsync(100_000);
    const second = readiness.ensureWorkerReady();
    expect(await first).toBe("cancelled");
    let answer: string | undefined;
    void second.then((value) => (answer = value));
    await vi.advanceTimersByTimeAsync(179_000);
    expect(answer).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(answer).toBe("timed-out");
  });

  it("lets a failure of the first query reach the caller", async () => {
    const { api } = workerService({ fails: [0] });
    await expect(new WorkerReadiness(api).ensureWorkerReady()).rejects.toThrow("status unavailable");
  });
});
