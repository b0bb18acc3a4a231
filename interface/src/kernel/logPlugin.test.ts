import { afterEach, describe, expect, it } from "vitest";
import { callerLocation, info, warn } from "./logPlugin";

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

describe("callerLocation", () => {
  it.each([
    [
      "V8",
      "Error\n    at send (app://h/assets/logPlugin-a.js:1:10)\n    at info (app://h/assets/logPlugin-a.js:1:90)\n    at write (app://h/assets/tokens-b.js:3:7)",
      "write@app://h/assets/tokens-b.js:3:7",
    ],
    [
      "V8 without a function name",
      "Error\n    at app://h/assets/logPlugin-a.js:1:10\n    at app://h/assets/tokens-b.js:3:7",
      "app://h/assets/tokens-b.js:3:7",
    ],
    [
      "JavaScriptCore with native frames",
      "info@app://h/assets/logPlugin-a.js:1:90\nmap@[native code]\n@app://h/assets/tokens-b.js:3:7",
      "app://h/assets/tokens-b.js:3:7",
    ],
    ["a stack that never leaves the file", "send@app://h/a.js:1:1\ninfo@app://h/a.js:2:2", undefined],
    ["no stack", undefined, undefined],
  ])("%s", (_, stack, location) => {
    expect(callerLocation(stack)).toBe(location);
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
