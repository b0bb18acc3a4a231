import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  classifyLatency,
  ConnectionHeartbeatStore,
  ensureConnectionId,
  isHostConnectionStale,
  type ConnectionGateway,
} from "./connectionHeartbeatStore";
import { ConnectionSigns } from "../../service/connectionSigns";
import type { HeartbeatResult as HeartbeatReply } from "../../service/graphqlTypes";

const NOW = 1_700_000_000_000;

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const accepted = (): HeartbeatReply => ({ success: true, serverReceivedAt: 100, serverRespondedAt: 104, status: "OK" });

function setup(overrides: Partial<ConnectionGateway> = {}) {
  let monotonic = 0;
  let rttMs = 40;
  let regained: (() => void) | undefined;
  const log = { info: vi.fn(), warn: vi.fn() };
  const api: ConnectionGateway = {
    heartbeat: vi.fn(async () => {
      monotonic += rttMs;
      return accepted();
    }),
    reportLatency: vi.fn(async () => true),
    getMyHostConnection: vi.fn(async () => ({ sessionId: "s1", hostLastActiveAt: NOW })),
    claimHostSession: vi.fn(async (sessionId: string) => ({ success: true, sessionId })),
    requestHostForceDisconnect: vi.fn(async () => ({ success: true, waitSeconds: 5 })),
    confirmHostDisconnect: vi.fn(async () => true),
    updateHostAudioStreamStatus: vi.fn(async () => true),
    ...overrides,
  };
  const unlisten = vi.fn();
  const store = new ConnectionHeartbeatStore({
    api,
    monotonicNow: () => monotonic,
    now: () => NOW,
    randomUUID: () => "minted-id",
    onVisibilityRegained: (callback) => ((regained = callback), unlisten),
    log,
  });
  return {
    store,
    api,
    log,
    unlisten,
    setRtt: (ms: number) => (rttMs = ms),
    regain: () => regained?.(),
  };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the heartbeat", () => {
  it("beats at once, every 30,000 ms and on regained visibility, never waiting for a reply", async () => {
    const { store, api, log, regain, unlisten } = setup({
      heartbeat: vi.fn(() => new Promise<HeartbeatReply>(() => undefined)),
    });
    store.startHeartbeat("s1", "c1", "HOST");
    expect(api.heartbeat).toHaveBeenCalledTimes(1);
    expect(api.heartbeat).toHaveBeenCalledWith({ sessionId: "s1", connectionId: "c1", userType: "HOST" });
    await vi.advanceTimersByTimeAsync(29_999);
    expect(api.heartbeat).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(api.heartbeat).toHaveBeenCalledTimes(3);
    regain();
    expect(api.heartbeat).toHaveBeenCalledTimes(4);
    expect(log.info).toHaveBeenCalledWith("startHeartbeat", { sessionId: "s1", connectionId: "c1", userType: "HOST" });
    expect(log.info).toHaveBeenCalledWith("heartbeat: catch-up on visibility regain", {
      sessionId: "s1",
      connectionId: "c1",
    });

    store.stopHeartbeat();
    expect(log.info).toHaveBeenCalledWith("stopHeartbeat", { sessionId: "s1", connectionId: "c1" });
    expect(unlisten).toHaveBeenCalledTimes(1);
    expect(store.currentSessionId).toBeNull();
    expect(store.currentConnectionId).toBe("c1");
    await vi.advanceTimersByTimeAsync(90_000);
    expect(api.heartbeat).toHaveBeenCalledTimes(4);
  });

  it.each([
    [149, "excellent"],
    [150, "good"],
    [299, "good"],
    [300, "fair"],
    [499, "fair"],
    [500, "poor"],
  ])("grades a round trip of %i ms as %s, measured on the monotonic clock, and reports it", async (ms, grade) => {
    expect(classifyLatency(ms)).toBe(grade);
    const { store, api, setRtt } = setup();
    setRtt(ms);
    store.startHeartbeat("s1", "c1", "VIEWER");
    await settle();
    expect(store).toMatchObject({ currentLatencyMs: ms, latencyQuality: grade });
    expect(api.reportLatency).toHaveBeenCalledWith({
      sessionId: "s1",
      totalRttMs: ms,
      serverProcessingMs: 4,
      userType: "VIEWER",
    });
  });

  it("sets the failing flag on the third failure in a row, and an answered beat clears it", async () => {
    const heartbeat = vi.fn(async (): Promise<HeartbeatReply> => Promise.reject(new Error("offline")));
    const { store, log } = setup({ heartbeat });
    store.startHeartbeat("s1", "c1", "HOST");
    await settle();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(store.heartbeatFailing).toBe(false);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(store.heartbeatFailing).toBe(true);
    expect(log.warn).toHaveBeenCalledWith("heartbeat: send failed", {
      sessionId: "s1",
      connectionId: "c1",
      error: "offline",
    });
    heartbeat.mockResolvedValueOnce(accepted());
    await vi.advanceTimersByTimeAsync(30_000);
    expect(store.heartbeatFailing).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(store.heartbeatFailing).toBe(false);
    expect(heartbeat).toHaveBeenCalledTimes(6);
  });

  it("fails a beat not answered within the period, and renews the tokens before the beats that follow a cut", async () => {
    const steps: string[] = [];
    const replies: ReturnType<typeof deferred<HeartbeatReply>>[] = [];
    const heartbeat = vi.fn(() => {
      steps.push("beat");
      replies.push(deferred<HeartbeatReply>());
      return replies.at(-1)!.promise;
    });
    const refreshTokens = vi.fn(async () => void steps.push("tokens renewed"));
    const { store, log } = setup({ heartbeat, refreshTokens });
    store.startHeartbeat("s1", "c1", "HOST");
    await settle();
    // A blackhole: nothing answers, nothing fails.
    await vi.advanceTimersByTimeAsync(60_000);
    expect(store.heartbeatFailing).toBe(false);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(store.heartbeatFailing).toBe(true);
    expect(log.warn).toHaveBeenCalledWith("heartbeat: send failed", {
      sessionId: "s1",
      connectionId: "c1",
      error: "Heartbeat timed out",
    });
    expect(steps).toEqual(["beat", "tokens renewed", "beat", "tokens renewed", "beat", "tokens renewed", "beat"]);
    // A beat held through the cut and answered late changes nothing; the next answered one clears the flag.
    replies[0].resolve(accepted());
    await settle();
    expect(store.heartbeatFailing).toBe(true);
    replies[3].resolve(accepted());
    await settle();
    expect(store.heartbeatFailing).toBe(false);

    // After an answered beat no renewal; after an unanswered one a renewal that fails leaves the beat to go
    // with the token there is.
    refreshTokens.mockRejectedValueOnce(new Error("Network error"));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(steps.slice(7)).toEqual(["beat", "beat"]);
    expect(refreshTokens).toHaveBeenCalledTimes(4);
    expect(log.warn).toHaveBeenCalledWith("heartbeat: tokens not renewed after a failed beat", {
      sessionId: "s1",
      connectionId: "c1",
      error: "Network error",
    });
  });

  it("sends the beat with the token there is when the renewal after a failure never answers", async () => {
    const heartbeat = vi.fn<ConnectionGateway["heartbeat"]>(async () => accepted());
    heartbeat.mockRejectedValueOnce(new Error("offline"));
    const refreshTokens = vi.fn(() => new Promise<never>(() => undefined));
    const { store, api, log } = setup({ heartbeat, refreshTokens });
    store.startHeartbeat("s1", "c1", "HOST");
    await settle();
    // The renewal may take a third of the period; the beat goes when it has not answered by then.
    await vi.advanceTimersByTimeAsync(30_000 + 9_999);
    expect(heartbeat).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(heartbeat).toHaveBeenCalledTimes(2);
    expect(log.warn).toHaveBeenCalledWith("heartbeat: tokens not renewed after a failed beat", {
      sessionId: "s1",
      connectionId: "c1",
      error: "Token renewal timed out",
    });
    expect(api.reportLatency).toHaveBeenCalledTimes(1);
    // Answered again: the beats that follow go at once, with no renewal.
    await vi.advanceTimersByTimeAsync(60_000);
    expect([heartbeat.mock.calls.length, refreshTokens.mock.calls.length]).toEqual([4, 1]);
    expect(store.heartbeatFailing).toBe(false);
  });

  it("tells the connection's signs of each beat: lost when it fails or times out, answered when it is answered", async () => {
    const replies = [deferred<HeartbeatReply>(), deferred<HeartbeatReply>(), deferred<HeartbeatReply>()];
    const heartbeat = vi.fn(() => replies[heartbeat.mock.calls.length - 1].promise);
    const signs = { lost: vi.fn(), answered: vi.fn(), onBack: vi.fn(() => () => undefined) };
    const { api, log } = setup({ heartbeat });
    const store = new ConnectionHeartbeatStore({ api, signs, log, onVisibilityRegained: () => () => undefined });
    store.startHeartbeat("s1", "c1", "HOST");
    replies[0].reject(new Error("Network error"));
    await settle();
    expect(signs.lost).toHaveBeenCalledWith("beat", "refused");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(signs.lost).toHaveBeenCalledTimes(2);
    expect(signs.lost).toHaveBeenLastCalledWith("beat", "silent");
    replies[2].resolve({ ...accepted(), success: false, status: "NOT_HOST" });
    await settle();
    expect(signs.answered).toHaveBeenCalledWith("beat");
    // A late answer of the beat that timed out is dropped: it is no sign of anything.
    replies[1].resolve(accepted());
    await settle();
    expect([signs.lost.mock.calls.length, signs.answered.mock.calls.length]).toEqual([2, 1]);
  });

  it("beats at once when another road hears the service answer after a failed beat, not before its period otherwise", async () => {
    const heartbeat = vi.fn(async () => {
      if (heartbeat.mock.calls.length === 1) throw new Error("Network error");
      return accepted();
    });
    const signs = new ConnectionSigns();
    const { api, log } = setup({ heartbeat });
    const store = new ConnectionHeartbeatStore({ api, signs, log, onVisibilityRegained: () => () => undefined });
    store.startHeartbeat("s1", "c1", "HOST");
    await settle();
    signs.lost("audio");
    signs.answered("audio");
    await settle();
    expect(heartbeat).toHaveBeenCalledTimes(2);
    // Answered now: the next answer of another road waits for the period.
    signs.lost("audio");
    signs.answered("audio");
    await settle();
    expect(heartbeat).toHaveBeenCalledTimes(2);
    store.stopHeartbeat();
  });

  it.each([
    [
      "SESSION_TERMINATED",
      { isSessionTerminated: true, isHeartbeatRejected: false, isDisplaced: false, displacedSessionId: null },
      ["heartbeat: session terminated", { sessionId: "s1", connectionId: "c1" }],
    ],
    [
      "NOT_HOST",
      { isSessionTerminated: false, isHeartbeatRejected: true, isDisplaced: true, displacedSessionId: "s1" },
      ["heartbeat: rejected", { sessionId: "s1", connectionId: "c1", status: "NOT_HOST" }],
    ],
  ])(
    "a beat refused with %s stops the heartbeat, still reports the latency, and sets its flags",
    async (status, flags, warning) => {
      const { store, api, log } = setup({ heartbeat: vi.fn(async () => ({ ...accepted(), success: false, status })) });
      store.startHeartbeat("s1", "c1", "HOST");
      await settle();
      expect(store).toMatchObject(flags);
      expect(log.warn).toHaveBeenCalledWith(...warning);
      expect(api.reportLatency).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(60_000);
      expect(api.heartbeat).toHaveBeenCalledTimes(1);
      store.startHeartbeat("s1", "c1", "HOST");
      expect(store).toMatchObject({ isSessionTerminated: false, isHeartbeatRejected: false, isDisplaced: false });
    },
  );

  it("voids the reply and the failure of a beat in flight at a stop", async () => {
    const replies = [deferred<HeartbeatReply>(), deferred<HeartbeatReply>()];
    const heartbeat = vi.fn(() => replies[heartbeat.mock.calls.length - 1].promise);
    const { store, api } = setup({ heartbeat });
    store.startHeartbeat("s1", "c1", "HOST");
    store.stopHeartbeat();
    replies[0].resolve({ ...accepted(), success: false, status: "NOT_HOST" });
    await settle();
    store.startHeartbeat("s2", "c1", "HOST");
    store.stopHeartbeat();
    replies[1].reject(new Error("late"));
    await settle();
    expect(store).toMatchObject({
      isHeartbeatRejected: false,
      isDisplaced: false,
      currentLatencyMs: null,
      heartbeatFailing: false,
    });
    expect(api.reportLatency).not.toHaveBeenCalled();
  });
});

describe("taking a session over", () => {
  it.each([
    ["65,000 ms ago is fresh", NOW - 65_000, false],
    ["65,001 ms ago is stale", NOW - 65_001, true],
    ["no activity is stale", null, true],
  ])("a host last active %s", async (_, hostLastActiveAt, stale) => {
    expect(isHostConnectionStale(hostLastActiveAt, NOW)).toBe(stale);
    const { store, api } = setup({ getMyHostConnection: vi.fn(async () => ({ sessionId: "s1", hostLastActiveAt })) });
    const outcome = await store.takeOverSession("s1", "c2");
    if (stale) {
      expect(outcome).toEqual({ kind: "claimed", sessionId: "s1" });
      expect(api.requestHostForceDisconnect).not.toHaveBeenCalled();
    } else {
      expect(outcome).toEqual({ kind: "force-disconnect-requested", waitSeconds: 5 });
      expect(api.claimHostSession).not.toHaveBeenCalled();
    }
  });

  it("answers not-found without a host connection, and a first attempt's failure reaches the caller", async () => {
    const { store, api } = setup({ getMyHostConnection: vi.fn(async () => null) });
    await expect(store.waitForTakeover("s1", "c2")).resolves.toEqual({ kind: "not-found", sessionId: "s1" });
    vi.mocked(api.getMyHostConnection).mockRejectedValueOnce(new Error("GraphQL gateway not configured"));
    await expect(store.waitForTakeover("s1", "c2")).rejects.toThrow("GraphQL gateway not configured");
  });

  it.each([
    [5, 7_000],
    [null, 2_000],
  ])("retries once %s s after asking, at %i ms, and answers that attempt", async (waitSeconds, retryAt) => {
    const { store, api, log } = setup({
      requestHostForceDisconnect: vi.fn(async () => ({ success: true, waitSeconds })),
    });
    const outcome = store.waitForTakeover("s1", "c2");
    await vi.advanceTimersByTimeAsync(retryAt - 1);
    expect(api.getMyHostConnection).toHaveBeenCalledTimes(1);
    vi.mocked(api.getMyHostConnection).mockResolvedValueOnce({ sessionId: "s1", hostLastActiveAt: NOW - 70_000 });
    await vi.advanceTimersByTimeAsync(1);
    await expect(outcome).resolves.toEqual({ kind: "claimed", sessionId: "s1" });
    expect(log.info).toHaveBeenCalledWith("waitForTakeover: wait elapsed, retrying", {
      sessionId: "s1",
      connectionId: "c2",
    });
  });

  it("claims on the host's confirmation and ends the wait; a later confirmation claims nothing", async () => {
    const { store, api } = setup();
    const outcome = store.waitForTakeover("s1", "c2");
    await settle();
    expect(store.takeoverWaitSeconds).toBe(5);
    const confirmed = {
      sessionId: "s1",
      type: "DISCONNECT_CONFIRMED",
      targetConnectionId: "c2",
      requestingConnectionId: "c2",
    };
    store.handleForceDisconnectEvent(confirmed, "c2");
    await expect(outcome).resolves.toEqual({ kind: "claimed", sessionId: "s1" });
    expect(store.takeoverWaitSeconds).toBeNull();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(api.getMyHostConnection).toHaveBeenCalledTimes(1);
    store.handleForceDisconnectEvent(confirmed, "c2");
    await settle();
    expect(api.claimHostSession).toHaveBeenCalledTimes(1);
  });

  it("a confirmation that comes before the wait has opened claims as the wait opens, without a retry", async () => {
    const request = deferred<{ success: boolean; waitSeconds: number }>();
    const { store, api } = setup({ requestHostForceDisconnect: vi.fn(() => request.promise) });
    const outcome = store.waitForTakeover("s1", "c2");
    await settle();
    store.handleForceDisconnectEvent({ sessionId: "s1", type: "DISCONNECT_CONFIRMED", targetConnectionId: "c2" }, "c2");
    expect(api.claimHostSession).not.toHaveBeenCalled();
    request.resolve({ success: true, waitSeconds: 5 });
    await expect(outcome).resolves.toEqual({ kind: "claimed", sessionId: "s1" });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(api.getMyHostConnection).toHaveBeenCalledTimes(1);
    expect(api.claimHostSession).toHaveBeenCalledTimes(1);
  });

  it("a cancel during the first attempt makes no claim; a claim already sent answers claimed", async () => {
    const host = deferred<{ sessionId: string; hostLastActiveAt: number | null }>();
    const { store, api } = setup({ getMyHostConnection: vi.fn(() => host.promise) });
    const cancelled = store.waitForTakeover("s1", "c2");
    store.cancelTakeover();
    host.resolve({ sessionId: "s1", hostLastActiveAt: null });
    await expect(cancelled).resolves.toEqual({ kind: "cancelled", sessionId: "s1" });
    expect(api.claimHostSession).not.toHaveBeenCalled();

    const claim = deferred<{ sessionId: string }>();
    vi.mocked(api.getMyHostConnection).mockResolvedValueOnce({ sessionId: "s1", hostLastActiveAt: null });
    api.claimHostSession = vi.fn(() => claim.promise);
    const claimed = store.waitForTakeover("s1", "c2");
    await settle();
    store.cancelTakeover();
    claim.resolve({ sessionId: "s1" });
    await expect(claimed).resolves.toEqual({ kind: "claimed", sessionId: "s1" });
  });

  it("a cancel ends an open wait; the host's confirmation then claims nothing", async () => {
    const { store, api } = setup();
    const outcome = store.waitForTakeover("s1", "c2");
    await settle();
    store.cancelTakeover();
    await expect(outcome).resolves.toEqual({ kind: "cancelled", sessionId: "s1" });
    store.handleForceDisconnectEvent({ sessionId: "s1", type: "DISCONNECT_CONFIRMED", targetConnectionId: "c2" }, "c2");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(api.claimHostSession).not.toHaveBeenCalled();
    expect(api.getMyHostConnection).toHaveBeenCalledTimes(1);
  });

  it("waiting on after a second ask never asks again: a confirmation claims, a cancel ends it", async () => {
    const { store, api } = setup();
    const confirmed = {
      sessionId: "s1",
      type: "DISCONNECT_CONFIRMED",
      targetConnectionId: "c2",
      requestingConnectionId: "c2",
    };
    const claimed = store.awaitTakeoverConfirmation("s1", "c2", 15);
    expect(store.takeoverWaitSeconds).toBe(15);
    await vi.advanceTimersByTimeAsync(60_000);
    store.handleForceDisconnectEvent(confirmed, "c2");
    await expect(claimed).resolves.toEqual({ kind: "claimed", sessionId: "s1" });
    const cancelled = store.awaitTakeoverConfirmation("s1", "c2", 15);
    store.cancelTakeover();
    await expect(cancelled).resolves.toEqual({ kind: "cancelled", sessionId: "s1" });
    expect(store.takeoverWaitSeconds).toBeNull();
    expect(api.getMyHostConnection).not.toHaveBeenCalled();
    expect(api.requestHostForceDisconnect).not.toHaveBeenCalled();
    expect(api.claimHostSession).toHaveBeenCalledTimes(1);
  });

  it("a failed retry ends the wait with its failure", async () => {
    const { store, api } = setup();
    const outcome = store.waitForTakeover("s1", "c2");
    const failure = expect(outcome).rejects.toThrow("service unavailable");
    await settle();
    vi.mocked(api.getMyHostConnection).mockRejectedValueOnce(new Error("service unavailable"));
    await vi.advanceTimersByTimeAsync(7_000);
    await failure;
  });
});

describe("force-disconnect events", () => {
  it("lets go when asked for this connection, confirming only to a named requester", async () => {
    const { store, api, log } = setup();
    store.startHeartbeat("s1", "c1", "HOST");
    store.handleForceDisconnectEvent(
      { sessionId: "s1", type: "DISCONNECT_REQUEST", targetConnectionId: "other", requestingConnectionId: "c2" },
      "c1",
    );
    expect(store.currentSessionId).toBe("s1");
    store.handleForceDisconnectEvent({ sessionId: "s1", type: "DISCONNECT_REQUEST", targetConnectionId: "c1" }, "c1");
    expect(store).toMatchObject({ currentSessionId: null, isDisplaced: true, displacedSessionId: "s1" });
    expect(api.confirmHostDisconnect).not.toHaveBeenCalled();
    expect(log.info).toHaveBeenCalledWith("handleForceDisconnectEvent: DISCONNECT_REQUEST for this connection", {
      sessionId: "s1",
      connectionId: "c1",
    });
    store.handleForceDisconnectEvent(
      { sessionId: "s1", type: "DISCONNECT_REQUEST", targetConnectionId: "c1", requestingConnectionId: "c2" },
      "c1",
    );
    expect(api.confirmHostDisconnect).toHaveBeenCalledWith("s1", "c2");
  });

  it("mints connection ids on demand", () => {
    const { store, log } = setup();
    expect(ensureConnectionId(store)).toBe("minted-id");
    expect(log.info).toHaveBeenCalledWith("initConnectionId: minted", { previous: undefined, next: "minted-id" });
    expect(ensureConnectionId(store)).toBe("minted-id");
    expect(log.info).toHaveBeenCalledTimes(1);
  });

  it("fails every beat and attempt until bound", async () => {
    const log = { info: vi.fn(), warn: vi.fn() };
    const store = new ConnectionHeartbeatStore({ log, onVisibilityRegained: () => () => undefined });
    store.startHeartbeat("s1", "c1", "HOST");
    await settle();
    expect(log.warn).toHaveBeenCalledWith("heartbeat: send failed", {
      sessionId: "s1",
      connectionId: "c1",
      error: "GraphQL gateway not configured",
    });
    await expect(store.takeOverSession("s1", "c1")).rejects.toThrow("GraphQL gateway not configured");
    store.stopHeartbeat();
  });
});
