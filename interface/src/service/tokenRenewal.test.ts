// The token renewal over a fake user pool whose answers the test gives: one renewal at a time, a time limit that
// fails whoever waits, and a renewal under way sent afresh once the service answers another road.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { logger } from "../kernel/logger";
import { TimedOutError } from "../kernel/timers";
import { REQUEST_LIMIT_MS } from "./requestLimit";
import { TokenRenewal } from "./tokenRenewal";

/** A pool whose renewals each wait for the test's answer. */
function pool() {
  const sent: { args: string; answer: (tokens: string) => void; fail: (failure: unknown) => void }[] = [];
  const renew = vi.fn(
    (args: string) =>
      new Promise<string>((answer, fail) => {
        sent.push({ args, answer, fail });
      }),
  );
  return { sent, renewal: new TokenRenewal(renew) };
}

/** What `promise` has come to so far: its value, its failure, or "pending". */
function outcomeOf<T>(promise: Promise<T>) {
  const seen: { value: unknown } = { value: "pending" };
  promise.then(
    (value) => (seen.value = value),
    (failure: unknown) => (seen.value = failure),
  );
  return seen;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(logger, "info").mockImplementation(() => undefined);
  vi.spyOn(logger, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the token renewal", () => {
  it("is one at a time: an ask while one is under way joins it, and the next after it makes a new one", async () => {
    const { sent, renewal } = pool();
    const first = renewal.refresh("a");
    const joined = renewal.refresh("b");
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.map(({ args }) => args)).toEqual(["a"]);
    sent[0].answer("tokens-1");
    await expect(Promise.all([first, joined])).resolves.toEqual(["tokens-1", "tokens-1"]);
    const next = renewal.refresh("c");
    await vi.advanceTimersByTimeAsync(0);
    sent[1].answer("tokens-2");
    await expect(next).resolves.toBe("tokens-2");
  });

  it("fails whoever waits once a request's time limit has passed unanswered, and the next ask goes out afresh", async () => {
    const { sent, renewal } = pool();
    const waiting = [renewal.refresh("a"), renewal.refresh("a")].map(outcomeOf);
    await vi.advanceTimersByTimeAsync(REQUEST_LIMIT_MS - 1);
    expect(waiting.map(({ value }) => value)).toEqual(["pending", "pending"]);
    await vi.advanceTimersByTimeAsync(1);
    for (const { value } of waiting) {
      expect(value).toBeInstanceOf(TimedOutError);
      expect((value as Error).message).toBe("Token renewal: the service did not answer within 10 s");
    }
    const fresh = renewal.refresh("b");
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.map(({ args }) => args)).toEqual(["a", "b"]);
    sent[1].answer("tokens");
    await expect(fresh).resolves.toBe("tokens");
    // What the given-up renewal answers at last changes nothing: the next ask makes a new one.
    sent[0].answer("late");
    void renewal.refresh("c");
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.map(({ args }) => args)).toEqual(["a", "b", "c"]);
  });

  it.each([
    ["the fresh one's answer, the held one's failure no longer counting", 1, "fresh"],
    ["the held one's answer, when it comes first", 0, "held"],
  ])(
    "sends a renewal under way afresh when the service answers another road; whoever waits takes %s",
    async (_, answering, tokens) => {
      const { sent, renewal } = pool();
      const waiting = outcomeOf(renewal.refresh("a"));
      await vi.advanceTimersByTimeAsync(REQUEST_LIMIT_MS / 2);
      renewal.serviceAnswered();
      await vi.advanceTimersByTimeAsync(0);
      expect(sent.map(({ args }) => args)).toEqual(["a", "a"]);
      if (answering === 1) sent[0].fail(new TypeError("fetch failed"));
      // The fresh one has a time limit of its own.
      await vi.advanceTimersByTimeAsync(REQUEST_LIMIT_MS - 1);
      expect(waiting.value).toBe("pending");
      sent[answering].answer(tokens);
      await vi.advanceTimersByTimeAsync(0);
      expect(waiting.value).toBe(tokens);
    },
  );

  it("sends nothing when the service answers with no renewal under way", async () => {
    const { sent, renewal } = pool();
    renewal.serviceAnswered();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([]);
  });
});
