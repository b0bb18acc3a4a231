import { afterEach, describe, expect, it } from "vitest";
import { callerLocation, info, parseStackFrame, warn } from "./logPlugin";

type Call = { command: string; args?: Record<string, unknown> };

function installBridge(answer: (call: Call) => Promise<unknown>): Call[] {
  const calls: Call[] = [];
  window.__BREVANT_BRIDGE__ = {
    invoke: (command, args) => {
      calls.push({ command, args });
      return answer({ command, args });
    },
    listen: () => () => undefined,
  };
  return calls;
}

afterEach(() => {
  delete window.__BREVANT_BRIDGE__;
});

describe("stack frames", () => {
  it.each([
    ["    at write (app://localhost/assets/tokens-a1.js:1:234)", "write@app://localhost/assets/tokens-a1.js:1:234"],
    ["    at app://localhost/assets/index-b2.js:3:9", "app://localhost/assets/index-b2.js:3:9"],
    ["    at async Promise.all (index 0)", null],
    ["write@app://localhost/assets/tokens-a1.js:1:234", "write@app://localhost/assets/tokens-a1.js:1:234"],
    ["@app://localhost/assets/index-b2.js:3:9", "app://localhost/assets/index-b2.js:3:9"],
    ["forEach@[native code]", null],
    ["Error", null],
  ])("%j", (line, frame) => {
    expect(parseStackFrame(line)).toBe(frame);
  });

  it("finds the frame at the given depth, skipping lines that are no frame", () => {
    const v8 = "Error\n    at send (a.js:1:1)\n    at info (a.js:2:2)\n    at write (b.js:3:3)";
    const jsc = "send@a.js:1:1\ninfo@a.js:2:2\nmap@[native code]\nwrite@b.js:3:3";
    expect(callerLocation(v8, 2)).toBe("write@b.js:3:3");
    expect(callerLocation(jsc, 2)).toBe("write@b.js:3:3");
    expect(callerLocation("send@a.js:1:1", 2)).toBeUndefined();
    expect(callerLocation(undefined, 0)).toBeUndefined();
  });
});

describe("log plugin", () => {
  it("sends the level's number and the message, with the caller's location", async () => {
    const calls = installBridge(async () => null);
    await info("#1 page: loaded");
    await warn("#2 page: slow");
    expect(calls.map(({ command, args }) => [command, args?.level, args?.message])).toEqual([
      ["plugin:log|log", 3, "#1 page: loaded"],
      ["plugin:log|log", 4, "#2 page: slow"],
    ]);
    expect(calls[0].args?.location).toMatch(/logPlugin\.test\.ts:\d+:\d+$/);
    expect(Object.keys(calls[0].args ?? {})).not.toContain("keyValues");
  });

  it("rejects with the command's error text, and without a bridge", async () => {
    installBridge(() => Promise.reject("plugin:log|log not allowed on window ov-1"));
    await expect(info("#1 x")).rejects.toBe("plugin:log|log not allowed on window ov-1");
    delete window.__BREVANT_BRIDGE__;
    await expect(info("#2 x")).rejects.toBe("desktop shell bridge unavailable");
  });
});
