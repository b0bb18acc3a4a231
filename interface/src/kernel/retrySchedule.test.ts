import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BackoffPolicy } from "./backoff";
import { RetrySchedule, type RetryState } from "./retrySchedule";

const policy: BackoffPolicy = { minMs: 1_000, maxMs: 4_000, factor: 2, jitter: 0, attempts: Infinity };

function schedule(answers: (boolean | Error)[], given: BackoffPolicy = policy) {
  const startedAt = Date.now();
  const attemptsAt: number[] = [];
  const states: (RetryState | null)[] = [];
  const retry = new RetrySchedule(given, { onChange: (state) => states.push(state) });
  retry.start(async () => {
    attemptsAt.push(Date.now() - startedAt);
    const answer = answers.shift() ?? false;
    if (answer instanceof Error) throw answer;
    return answer;
  });
  return { retry, attemptsAt, states, startedAt };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("RetrySchedule", () => {
  it("tries after each wait of its policy, a failed attempt counting as one to repeat, until one is done", async () => {
    const { retry, attemptsAt, states, startedAt } = schedule([false, new Error("refused"), false, false, true]);
    expect(states).toEqual([{ kind: "waiting", at: startedAt + 1_000 }]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(attemptsAt).toEqual([1_000, 3_000, 7_000, 11_000, 15_000]);
    expect(states.slice(1, 3)).toEqual([{ kind: "trying" }, { kind: "waiting", at: startedAt + 3_000 }]);
    expect([states.at(-1), retry.state]).toEqual([null, null]);
  });

  it("ends once a policy's retries are spent", async () => {
    const { retry, attemptsAt } = schedule([], { ...policy, attempts: 2 });
    await vi.advanceTimersByTimeAsync(60_000);
    expect([attemptsAt, retry.state]).toEqual([[1_000, 3_000], null]);
  });

  it("tries at once when told, then from the first wait again; after the attempt under way when there is one", async () => {
    const { retry, attemptsAt } = schedule([]);
    await vi.advanceTimersByTimeAsync(3_500);
    expect(attemptsAt).toEqual([1_000, 3_000]);
    retry.tryNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(attemptsAt).toEqual([1_000, 3_000, 3_500]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(attemptsAt.at(-1)).toBe(4_500);

    let answer!: (done: boolean) => void;
    const held = new RetrySchedule(policy);
    const heldAt: number[] = [];
    held.start(() => (heldAt.push(Date.now()), new Promise<boolean>((resolve) => (answer = resolve))));
    await vi.advanceTimersByTimeAsync(1_000);
    held.tryNow();
    expect(heldAt).toHaveLength(1);
    answer(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(heldAt).toHaveLength(2);
  });

  it("makes no attempt after a cancel, not even after one under way", async () => {
    let answer!: (done: boolean) => void;
    const retry = new RetrySchedule(policy);
    const attempt = vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve)));
    retry.start(attempt);
    await vi.advanceTimersByTimeAsync(1_000);
    retry.cancel();
    answer(false);
    retry.tryNow();
    await vi.advanceTimersByTimeAsync(60_000);
    expect([attempt.mock.calls.length, retry.state]).toEqual([1, null]);
  });

  it.each([
    ["a success that has not held goes on from the wait it had reached", 1_999, 4_000],
    ["a success that held starts again from the first wait", 2_000, 1_000],
  ])("%s", async (_, heldMs, nextWaitMs) => {
    const { retry } = schedule([false, true], { ...policy, holdMs: 2_000 });
    await vi.advanceTimersByTimeAsync(3_000);
    expect(retry.state).toBeNull();
    await vi.advanceTimersByTimeAsync(heldMs);
    retry.start(async () => false);
    expect(retry.state).toEqual({ kind: "waiting", at: Date.now() + nextWaitMs });
    // A cancel forgets the success: the next start is a new schedule.
    retry.cancel();
    retry.start(async () => false);
    expect(retry.state).toEqual({ kind: "waiting", at: Date.now() + 1_000 });
  });
});
