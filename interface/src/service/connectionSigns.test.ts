import { describe, expect, it, vi } from "vitest";
import { TimedOutError } from "../kernel/timers";
import { ConnectionSigns, tellFailure } from "./connectionSigns";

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

  it.each([
    ["timed out", new TimedOutError("Heartbeat timed out"), "silent"],
    [
      "failed to connect",
      { data: {}, errors: [{ message: "Failed to fetch", originalError: { name: "NetworkError" } }] },
      "refused",
    ],
    ["failed without an answer", new Error("Audio connection lost"), "refused"],
    ["answered with a resolver error", { data: null, errors: [{ message: "Resolver error" }] }, "answered"],
    ["answered that the tokens are refused", { data: null, errors: [{ message: "Unauthorized" }] }, "answered"],
    ["had no tokens to send", Object.assign(new Error("No federated jwt"), { name: "NoValidAuthTokens" }), "local"],
    [
      "had no signed-in user",
      { data: {}, errors: [{ message: "No current user", originalError: { name: "NoSignedUser" } }] },
      "local",
    ],
  ])("a request that %s proves %s, and is told as that", (_, failure, sign) => {
    const signs = new ConnectionSigns();
    const heard: unknown[] = [];
    signs.onLost((road, kind) => heard.push(["lost", road, kind]));
    signs.onAnswer((road) => heard.push(["answered", road]));
    expect(tellFailure(signs, "beat", failure)).toBe(sign);
    expect(heard).toEqual(
      sign === "local" ? [] : sign === "answered" ? [["answered", "beat"]] : [["lost", "beat", sign]],
    );
  });
});
