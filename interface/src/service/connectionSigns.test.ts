import { describe, expect, it, vi } from "vitest";
import { ConnectionSigns } from "./connectionSigns";

describe("ConnectionSigns", () => {
  it("tells every loss, and the first answer after one only", () => {
    const signs = new ConnectionSigns();
    const lost = vi.fn();
    const back = vi.fn();
    signs.onLost(lost);
    const stop = signs.onBack(back);
    signs.answered("beat");
    signs.lost("audio");
    signs.lost("beat");
    signs.answered("request");
    signs.answered("beat");
    expect(lost.mock.calls).toEqual([["audio"], ["beat"]]);
    expect(back.mock.calls).toEqual([["request"]]);
    stop();
    signs.lost("audio");
    signs.answered("audio");
    expect(back).toHaveBeenCalledTimes(1);
  });
});
