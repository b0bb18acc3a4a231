import { afterEach, describe, expect, it, vi } from "vitest";
import { consoleSink, formatLogLine, FrontendLogger, logPluginSink, type LogSink } from "./logger";

function recordingSink(): LogSink & { lines: string[] } {
  const lines: string[] = [];
  const record = (line: string) => {
    lines.push(line);
  };
  return { lines, trace: record, debug: record, info: record, warn: record, error: record };
}

afterEach(() => vi.restoreAllMocks());

describe("formatLogLine", () => {
  it.each([
    ["no context", undefined, "#1 clockFormat: read"],
    ["an empty context", {}, "#1 clockFormat: read"],
    ["only undefined values", { error: undefined }, "#1 clockFormat: read"],
    ["a null value", { error: null }, "#1 clockFormat: read (error=null)"],
    ["keys in insertion order", { b: 2, a: "x" }, "#1 clockFormat: read (b=2 a=x)"],
    ["undefined values left out", { a: 1, skip: undefined, c: false }, "#1 clockFormat: read (a=1 c=false)"],
    [
      "arrays and objects",
      { list: ["en", "fr"], record: { x: 1 } },
      "#1 clockFormat: read (list=en,fr record=[object Object])",
    ],
    ["an error object", { error: new Error("boom") }, "#1 clockFormat: read (error=Error: boom)"],
    [
      "an object without a prototype",
      { record: Object.create(null), n: 1 },
      "#1 clockFormat: read (record=[object Object] n=1)",
    ],
    [
      "an object whose toString throws",
      {
        record: {
          toString: () => {
            throw new Error("no text");
          },
        },
      },
      "#1 clockFormat: read (record=[object Object])",
    ],
  ])("%s", (_, context, line) => {
    expect(formatLogLine(1, "clockFormat: read", context)).toBe(line);
  });
});

describe("FrontendLogger", () => {
  it("numbers every line of one logger from 1, whatever the level", () => {
    const sink = recordingSink();
    const logger = new FrontendLogger(sink);
    logger.info("a: first");
    logger.debug("a: second", { n: 2 });
    logger.error("a: third");
    expect(sink.lines).toEqual(["#1 a: first", "#2 a: second (n=2)", "#3 a: third"]);
  });

  it("counts each logger (each window) on its own", () => {
    const first = recordingSink();
    const second = recordingSink();
    new FrontendLogger(first).info("x: one");
    const other = new FrontendLogger(second);
    other.info("y: one");
    other.info("y: two");
    expect(first.lines).toEqual(["#1 x: one"]);
    expect(second.lines).toEqual(["#1 y: one", "#2 y: two"]);
  });

  it("never fails its caller and still counts lines whose sink failed", async () => {
    const sink = recordingSink();
    let calls = 0;
    const flaky: LogSink = {
      ...sink,
      info: (line) => {
        calls += 1;
        if (calls === 1) throw new Error("sink threw");
        if (calls === 2) return Promise.reject(new Error("sink rejected"));
        sink.lines.push(line);
      },
    };
    const logger = new FrontendLogger(flaky);
    expect(() => logger.info("a: one")).not.toThrow();
    logger.info("a: two");
    logger.info("a: three");
    await Promise.resolve();
    expect(sink.lines).toEqual(["#3 a: three"]);
  });
});

describe("logPluginSink", () => {
  it("sends each level through the plugin, loading it once", async () => {
    const plugin = { trace: vi.fn(), debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
    for (const send of Object.values(plugin)) send.mockResolvedValue(undefined);
    const load = vi.fn(async () => plugin);
    const fallback = recordingSink();
    const sink = logPluginSink(load, fallback);
    await sink.info("#1 a: info");
    await sink.warn("#2 a: warn");
    await sink.debug("#3 a: debug");
    expect(load).toHaveBeenCalledTimes(1);
    expect(plugin.info).toHaveBeenCalledWith("#1 a: info");
    expect(plugin.warn).toHaveBeenCalledWith("#2 a: warn");
    expect(plugin.debug).toHaveBeenCalledWith("#3 a: debug");
    expect(fallback.lines).toEqual([]);
  });

  it("writes the line to the fallback when the send is refused", async () => {
    const refused = vi.fn(async () => Promise.reject("plugin:log|log not allowed"));
    const plugin = { trace: refused, debug: refused, info: refused, warn: refused, error: refused };
    const fallback = recordingSink();
    const warn = vi.spyOn(fallback, "warn");
    await logPluginSink(async () => plugin, fallback).warn("#1 a: refused");
    expect(warn).toHaveBeenCalledWith("#1 a: refused");
  });

  it("writes the line to the fallback when the plugin cannot be loaded", async () => {
    const fallback = recordingSink();
    const sink = logPluginSink(() => Promise.reject(new Error("no module")), fallback);
    await sink.error("#1 a: lost?");
    expect(fallback.lines).toEqual(["#1 a: lost?"]);
  });

  it("falls back to the console outside the desktop shell", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const logger = new FrontendLogger(logPluginSink());
    logger.info("page: loaded", { root: "browser-source" });
    await vi.waitFor(() => expect(info).toHaveBeenCalledWith("#1 page: loaded (root=browser-source)"));
  });
});

describe("consoleSink", () => {
  it("writes each level with its console output and swallows console failures", () => {
    const debug = vi.spyOn(console, "debug").mockImplementation(() => undefined);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const error = vi.spyOn(console, "error").mockImplementation(() => {
      throw new Error("console gone");
    });
    consoleSink.trace("t");
    consoleSink.debug("d");
    consoleSink.warn("w");
    expect(() => consoleSink.error("e")).not.toThrow();
    expect(debug.mock.calls).toEqual([["t"], ["d"]]);
    expect(warn).toHaveBeenCalledWith("w");
    expect(error).toHaveBeenCalledWith("e");
  });
});
