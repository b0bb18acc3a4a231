import { describe, expect, it, vi } from "vitest";
import { TimedOutError } from "../kernel/timers";
import { ConnectionSigns, lossKindOf } from "./connectionSigns";

describe("ConnectionSigns", () => {
  it("tells every loss, and the first answer after one only", () => {
    const signs = new ConnectionSigns();
    const lost = vi.fn();
    const back = vi.fn();
    signs.onLost(lost);
    const stop = signs.onBack(back);
    signs.answered("beat");
    signs.lost("audio");
    signs.lost("beat", "silent");
    expect(signs.isTroubled).toBe(true);
    signs.answered("request");
    expect(signs.isTroubled).toBe(false);
    signs.answered("beat");
    expect(lost.mock.calls).toEqual([
      ["audio", "refused"],
      ["beat", "silent"],
    ]);
    expect(back.mock.calls).toEqual([["request"]]);
    stop();
    signs.lost("audio");
    signs.answered("audio");
    expect(back).toHaveBeenCalledTimes(1);
  });

  it("tells a request that timed out from one that failed", () => {
    expect([lossKindOf(new TimedOutError("Heartbeat timed out")), lossKindOf(new Error("Network error"))]).toEqual([
      "silent",
      "refused",
    ]);
  });
});
