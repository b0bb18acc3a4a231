import { describe, expect, it } from "vitest";
import { AUDIO_RETRY, AUDIO_SOCKET, Backoff, backoffWaitMs, SUBSCRIPTION_PASS } from "./backoff";

describe("backoff", () => {
  it.each([
    ["the audio's retry doubles to its cap and stays there", AUDIO_RETRY, [5_000, 10_000, 10_000, 10_000]],
    ["a subscription pass waits 100 and 200 ms, then gives up", SUBSCRIPTION_PASS, [100, 200, null, null]],
  ])("%s", (_name, policy, waits) => {
    const backoff = new Backoff(policy, () => 0.5);
    expect(waits.map(() => backoff.next())).toEqual(waits);
  });

  it("spreads each wait by its jitter, never past the cap", () => {
    expect(backoffWaitMs(AUDIO_SOCKET, 0, () => 0)).toBe(1_000);
    expect(backoffWaitMs(AUDIO_SOCKET, 0, () => 1)).toBe(3_000);
    expect(backoffWaitMs(AUDIO_SOCKET, 5, () => 1)).toBe(6_000);
  });

  it("starts again from the first wait after a reset", () => {
    const backoff = new Backoff(SUBSCRIPTION_PASS);
    backoff.next();
    backoff.next();
    expect(backoff.next()).toBeNull();
    backoff.reset();
    expect([backoff.count, backoff.next()]).toEqual([0, 100]);
  });
});
