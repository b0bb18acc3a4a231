import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeLog, settle } from "../../../testing/fakeShellWindows";
import type { HostMonitorApi, HostMonitorBeat, HostMonitorEntry, HostMonitorScope } from "./hostMonitorApi";
import { OverlayViewerDemand, viewerDemandGate } from "./overlayViewerDemand";

type Request = {
  kind: "join" | "update" | "heartbeat" | "leave";
  scope: HostMonitorScope;
  languages?: string[];
  at: number;
};

function fakeHostMonitor() {
  const requests: Request[] = [];
  const answers = { sync: [] as (boolean | Error)[], beat: [] as (HostMonitorBeat | Error)[] };
  const take = <T>(queue: (T | Error)[], fallback: T): T => {
    const next = queue.length > 0 ? queue.shift()! : fallback;
    if (next instanceof Error) throw next;
    return next;
  };
  const languages = (entries: HostMonitorEntry[]) => entries.map((entry) => entry.language);
  const api: HostMonitorApi = {
    sync: async (scope, entries, join) => {
      requests.push({ kind: join ? "join" : "update", scope, languages: languages(entries), at: Date.now() });
      return take(answers.sync, true);
    },
    heartbeat: async (scope, entries) => {
      requests.push({ kind: "heartbeat", scope, languages: languages(entries), at: Date.now() });
      return take(answers.beat, { success: true, status: "OK" });
    },
    leave: async (scope) => {
      requests.push({ kind: "leave", scope, at: Date.now() });
      return true;
    },
  };
  return { api, requests, answers, kinds: () => requests.map((request) => request.kind) };
}

function setup() {
  const monitor = fakeHostMonitor();
  const log = fakeLog();
  let connection = 0;
  let regained: (() => void) | undefined;
  const demand = new OverlayViewerDemand(monitor.api, {
    newConnectionId: () => `conn-${++connection}`,
    newInstanceId: () => "instance-1",
    onVisibilityRegained: (callback) => {
      regained = callback;
      return () => (regained = undefined);
    },
    log,
  });
  return { demand, monitor, log, regain: () => regained?.() };
}

beforeEach(() => vi.useFakeTimers({ now: 0 }));
afterEach(() => vi.useRealTimers());

describe("registering demand", () => {
  it("makes one join for two languages ensured in the same moment, then beats every 30 s", async () => {
    const { demand, monitor, log } = setup();
    await Promise.all([demand.ensure("s1", "fr"), demand.ensure("s1", "de")]);
    expect(monitor.requests.slice(0, 2)).toEqual([
      {
        kind: "join",
        scope: { sessionId: "s1", instanceId: "instance-1", monitorSetId: "s1", connectionId: "conn-1" },
        languages: ["fr", "de"],
        at: 0,
      },
      expect.objectContaining({ kind: "heartbeat", at: 0 }),
    ]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(monitor.requests.filter(({ kind }) => kind === "heartbeat").map(({ at }) => at)).toEqual([
      0, 30_000, 60_000,
    ]);
    expect(log.lines.filter(([, message]) => !message.includes("registering"))).toEqual([
      ["info", "overlayViewerDemand: starting heartbeat", { sessionId: "s1", connectionId: "conn-1" }],
    ]);
    expect(log.lines[0]).toEqual([
      "info",
      "overlayViewerDemand: registering translation demand",
      { sessionId: "s1", language: "fr", instanceId: "instance-1", connectionId: "conn-1" },
    ]);
    await demand.ensure("s1", "de");
    expect(monitor.kinds().filter((kind) => kind !== "heartbeat")).toEqual(["join"]);
  });

  it("updates while joined, leaves with the last language, and joins again under a new connection", async () => {
    const { demand, monitor, log } = setup();
    await demand.ensure("s1", "de");
    await demand.ensure("s1", "fr");
    await demand.release("s1", "de");
    await demand.release("s1", "fr");
    await demand.release("s1", "fr");
    const sent = monitor.requests.filter(({ kind }) => kind !== "heartbeat");
    expect(sent.map(({ kind, languages }) => [kind, languages])).toEqual([
      ["join", ["de"]],
      ["update", ["de", "fr"]],
      ["update", ["fr"]],
      ["leave", undefined],
    ]);
    expect(log.lines.at(-1)).toEqual([
      "info",
      "overlayViewerDemand: released all translation demand for session",
      { sessionId: "s1", connectionId: "conn-1" },
    ]);
    const beats = monitor.requests.length;
    await vi.advanceTimersByTimeAsync(90_000);
    expect(monitor.requests).toHaveLength(beats);

    await demand.ensure("s1", "de");
    expect(monitor.requests.at(-2)).toMatchObject({ kind: "join", scope: { connectionId: "conn-2" } });
  });

  it("forgets a session's demand without a word to the service: no leave, no beat, no retry", async () => {
    const { demand, monitor } = setup();
    monitor.answers.sync = [true, false];
    await demand.ensure("s1", "de");
    await demand.ensure("s2", "fr");
    const sent = monitor.requests.length;
    demand.forget("s1");
    demand.forget("s2");
    await demand.release("s1", "de");
    await vi.advanceTimersByTimeAsync(120_000);
    expect(monitor.requests).toHaveLength(sent);
  });

  it("retries a refused join after 5, 10, 20 and then every 30 seconds, and starts over after a success", async () => {
    const { demand, monitor, log } = setup();
    monitor.answers.sync.push(false, new Error("offline"), false, false, false);
    await demand.ensure("s1", "de");
    await vi.advanceTimersByTimeAsync(200_000);
    expect(monitor.requests.filter(({ kind }) => kind === "join").map(({ at }) => at)).toEqual([
      0, 5_000, 15_000, 35_000, 65_000, 95_000,
    ]);
    expect(log.lines).toContainEqual([
      "warn",
      "overlayViewerDemand: sync returned false",
      { sessionId: "s1", key: "de" },
    ]);
    expect(log.lines).toContainEqual([
      "warn",
      "overlayViewerDemand: sync failed",
      { sessionId: "s1", key: "de", error: "offline" },
    ]);
    expect(log.lines).toContainEqual([
      "info",
      "overlayViewerDemand: retrying unconfirmed demand later",
      { sessionId: "s1", delayMs: 30_000 },
    ]);

    // Beats run from the successful join at 95 s: the one at 215 s is refused.
    monitor.answers.beat.push({ success: false, status: "NOT_JOINED" });
    await vi.advanceTimersByTimeAsync(15_000);
    expect(log.lines).toContainEqual([
      "warn",
      "overlayViewerDemand: heartbeat rejected, re-joining",
      { sessionId: "s1", status: "NOT_JOINED" },
    ]);
    expect(log.lines.at(-1)).toEqual([
      "info",
      "overlayViewerDemand: retrying unconfirmed demand later",
      { sessionId: "s1", delayMs: 5_000 },
    ]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(monitor.requests.filter(({ kind }) => kind === "join").at(-1)).toMatchObject({
      at: 220_000,
      scope: { connectionId: "conn-1" },
    });
  });

  it("while joins are refused, sends one join at a time: languages ensured meanwhile wait for the pending retry", async () => {
    const { demand, monitor } = setup();
    monitor.answers.sync.push(false, false, false);
    await Promise.all([demand.ensure("s1", "fr"), demand.ensure("s1", "de")]);
    await demand.ensure("s1", "it");
    await vi.advanceTimersByTimeAsync(20_000);
    expect(monitor.requests.filter(({ kind }) => kind === "join").map(({ at, languages }) => [at, languages])).toEqual([
      [0, ["fr", "de"]],
      [5_000, ["fr", "de", "it"]],
      [15_000, ["fr", "de", "it"]],
    ]);
    await demand.release("s1", "fr");
    await demand.release("s1", "de");
    await demand.release("s1", "it");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(monitor.requests.filter(({ kind }) => kind === "join")).toHaveLength(3);
  });

  it.each([
    ["SESSION_TERMINATED", false],
    ["GRAPHQL_ERROR", true],
  ])("after a heartbeat refused with %s joins again: %s", async (status, rejoins) => {
    const { demand, monitor, log } = setup();
    monitor.answers.beat.push({ success: true }, { success: false, status });
    await demand.ensure("s1", "de");
    await vi.advanceTimersByTimeAsync(30_000);
    const afterRefusal = monitor.requests.length;
    await vi.advanceTimersByTimeAsync(120_000);
    const later = monitor.requests.slice(afterRefusal).map(({ kind }) => kind);
    expect(later.includes("join")).toBe(rejoins);
    if (!rejoins) {
      expect(later).toEqual([]);
      expect(log.lines.at(-1)).toEqual([
        "warn",
        "overlayViewerDemand: session terminated, dropping local demand",
        { sessionId: "s1" },
      ]);
      await demand.ensure("s1", "de");
      expect(monitor.requests.at(-2)).toMatchObject({ kind: "join", scope: { connectionId: "conn-2" } });
    }
  });

  it("beats on regaining visibility, logs a failed beat and goes on, and reconciles an unconfirmed session at once", async () => {
    const { demand, monitor, log, regain } = setup();
    monitor.answers.beat.push(new Error("socket closed"));
    await demand.ensure("s1", "de");
    await settle();
    expect(log.lines.at(-1)).toEqual([
      "warn",
      "overlayViewerDemand: heartbeat send failed",
      { sessionId: "s1", error: "socket closed" },
    ]);
    regain();
    await settle();
    expect(log.lines).toContainEqual([
      "info",
      "overlayViewerDemand: heartbeat catch-up on visibility regain",
      { sessionId: "s1" },
    ]);
    expect(monitor.kinds()).toEqual(["join", "heartbeat", "heartbeat"]);

    monitor.answers.sync.push(false);
    await demand.ensure("s2", "fr");
    await demand.reconcileNow("s2");
    await demand.reconcileNow("s1");
    expect(monitor.requests.filter(({ scope }) => scope.sessionId === "s2").map(({ kind, at }) => [kind, at])).toEqual([
      ["join", 0],
      ["join", 0],
      ["heartbeat", 0],
    ]);
  });
});

describe("viewerDemandGate", () => {
  it("tests the capability at every call, and withdraws what it registered after the capability went off", async () => {
    let capable = false;
    const manager = {
      ensure: vi.fn(async () => undefined),
      release: vi.fn(async () => undefined),
      reconcileNow: vi.fn(async () => undefined),
      forget: vi.fn(),
    };
    const make = vi.fn(() => manager);
    const gate = viewerDemandGate(() => capable, make);
    await gate.ensure("s1", "de");
    await gate.reconcileNow("s1");
    await gate.release("s1", "de");
    gate.forget("s1");
    expect(make).not.toHaveBeenCalled();
    capable = true;
    await gate.ensure("s1", "de");
    capable = false;
    await gate.ensure("s1", "fr");
    await gate.release("s1", "de");
    gate.forget("s1");
    expect(make).toHaveBeenCalledOnce();
    expect(manager.ensure.mock.calls).toEqual([["s1", "de"]]);
    expect(manager.release.mock.calls).toEqual([["s1", "de"]]);
    expect(manager.forget.mock.calls).toEqual([["s1"]]);
  });
});
