import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LiveSessionStore, type LiveGateway } from "./liveSessionStore";
import type { SessionInfo, SessionStatusEvent } from "../../service/graphqlTypes";
import type { SessionUser } from "../records/sessionRecords";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const user = (cognitoUsername: string, selectedLanguage: string, extra: Partial<SessionUser> = {}): SessionUser => ({
  cognitoUsername,
  selectedLanguage,
  selectedLanguageName: selectedLanguage.toUpperCase(),
  selectedLanguageFlag: `flag-${selectedLanguage}`,
  connectionStatus: "ACTIVE",
  isHost: false,
  ...extra,
});

function setup(overrides: Partial<LiveGateway> = {}) {
  let now = 1_000_000;
  const log = { info: vi.fn(), warn: vi.fn() };
  const unregister = vi.fn();
  const api: LiveGateway = {
    getSessionUsers: vi.fn(async () => []),
    fetchSessionInfo: vi.fn(async (sessionId: string): Promise<SessionInfo> => ({ sessionId, startedAt: 990_000 })),
    ...overrides,
  };
  const store = new LiveSessionStore({ api, now: () => now, log });
  store.setSubscriptionUnregister(unregister);
  return { store, api, log, unregister, advanceClock: (ms: number) => (now += ms) };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("entering and leaving", () => {
  it("takes the start and the users, then re-polls every 60 s and ticks every second", async () => {
    const { store, api, advanceClock } = setup({ getSessionUsers: vi.fn(async () => [user("a", "es")]) });
    await store.enterSession("s1");
    expect(store).toMatchObject({ sessionId: "s1", sessionStartedAt: 990_000, elapsedMs: 10_000, viewerCount: 1 });
    expect(api.getSessionUsers).toHaveBeenCalledWith("s1", false);
    advanceClock(1_000);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(store.elapsedMs).toBe(11_000);
    await vi.advanceTimersByTimeAsync(59_000);
    expect(api.getSessionUsers).toHaveBeenCalledTimes(2);
    store.leaveSession();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(api.getSessionUsers).toHaveBeenCalledTimes(2);
    expect(store).toMatchObject({ sessionId: null, users: [], elapsedMs: 0 });
  });

  it("drops A's users when B is entered meanwhile", async () => {
    const replyA = deferred<SessionUser[]>();
    const getSessionUsers = vi.fn((sessionId: string) =>
      sessionId === "A" ? replyA.promise : Promise.resolve([user("b1", "fr")]),
    );
    const { store } = setup({ getSessionUsers });
    const enteringA = store.enterSession("A");
    await settle();
    await store.enterSession("B");
    replyA.resolve([user("a1", "es"), user("a2", "es")]);
    await enteringA;
    expect(store.sessionId).toBe("B");
    expect(store.users.map((u) => u.cognitoUsername)).toEqual(["b1"]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(getSessionUsers.mock.calls.map(([id]) => id)).toEqual(["A", "B", "B"]);
  });

  it("logs a failed first users fetch and starts the re-poll and the ticker anyway", async () => {
    const getSessionUsers = vi.fn(async (): Promise<SessionUser[]> => Promise.reject(new Error("timeout")));
    const { store, log } = setup({ getSessionUsers });
    await store.enterSession("s1");
    expect(log.warn).toHaveBeenCalledWith("liveSessionStore: first users fetch failed", {
      sessionId: "s1",
      error: "timeout",
    });
    getSessionUsers.mockResolvedValueOnce([user("a", "es")]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(store.viewerCount).toBe(1);
  });

  it("never gives a negative elapsed time", async () => {
    const { store } = setup({
      fetchSessionInfo: vi.fn(async (sessionId: string) => ({ sessionId, startedAt: 2_000_000 })),
    });
    await store.enterSession("s1");
    await vi.advanceTimersByTimeAsync(3_000);
    expect(store.elapsedMs).toBe(0);
  });
});

describe("users and the audience", () => {
  it("counts the audience per language, largest first, ties in collation order", async () => {
    const users = [
      user("1", "es"),
      user("2", "fr"),
      user("3", "de"),
      user("4", "es"),
      user("5", "fr"),
      user("6", "de"),
      user("7", "es"),
      user("host", "en", { isHost: true }),
      user("monitor", "en", { participantType: "MONITOR" }),
      user("gone", "en", { connectionStatus: "DISCONNECTED" }),
      user("unknown-host-flag", "it", { isHost: null }),
    ];
    const { store } = setup({ getSessionUsers: vi.fn(async () => users) });
    await store.enterSession("s1");
    expect(store.languageBreakdown.map(({ language, count }) => [language, count])).toEqual([
      ["es", 3],
      ["de", 2],
      ["fr", 2],
      ["it", 1],
    ]);
    expect(store.languageBreakdown[0]).toMatchObject({ languageName: "ES", flag: "flag-es" });
    expect(store.viewerCount).toBe(8);
    expect(store.audienceUsers).toHaveLength(8);
  });

  it("appends an unknown user, merges a known one, and ignores another session's update", async () => {
    const { store } = setup({ getSessionUsers: vi.fn(async () => [user("a", "es", { name: "Ann" })]) });
    await store.enterSession("s1");
    store.handleSessionUsersUpdate({ sessionId: "s1", user: { cognitoUsername: "a", selectedLanguage: "fr" } });
    store.handleSessionUsersUpdate({ sessionId: "s1", user: user("b", "de") });
    store.handleSessionUsersUpdate({ sessionId: "s2", user: user("c", "it") });
    expect(store.users).toEqual([{ ...user("a", "es", { name: "Ann" }), selectedLanguage: "fr" }, user("b", "de")]);
    expect(store.languageBreakdown.map(({ language }) => language)).toEqual(["de", "fr"]);
  });
});

describe("status events", () => {
  const event = (type: string, extra: Partial<SessionStatusEvent> = {}): SessionStatusEvent => ({
    sessionId: "s1",
    type,
    ...extra,
  });

  it.each<[string, Partial<SessionStatusEvent>, Record<string, unknown>]>([
    ["HOST_ONLINE", {}, { hostConnectionStatus: "ONLINE" }],
    ["HOST_ONLINE", { hostConnectionStatus: "RECONNECTED" }, { hostConnectionStatus: "RECONNECTED" }],
    ["HOST_OFFLINE", {}, { hostConnectionStatus: "OFFLINE", audioStreamActive: false }],
    ["SESSION_TERMINATED", {}, { sessionStatus: "TERMINATED", isSessionTerminated: true, requiresTeardown: true }],
    ["SESSION_TERMINATED", { sessionStatus: "ENDED" }, { sessionStatus: "ENDED", isSessionTerminated: true }],
    ["CONNECTION_TAKEOVER", {}, { isDisplaced: true, requiresTeardown: true, isSessionTerminated: false }],
    ["SESSION_ENDING_SOON", {}, { isEndingSoon: true }],
    ["SILENCE_DETECTED", {}, { silenceDetected: true }],
    ["AUTO_SILENCE", {}, { sessionStatus: "TERMINATED", isSessionTerminated: true, requiresTeardown: true }],
    [
      "AUTO_NO_HOST",
      { sessionStatus: "ENDED" },
      { sessionStatus: "TERMINATED", isSessionTerminated: true, requiresTeardown: true },
    ],
    ["AUDIO_STREAM_CHANGED", { audioStreamActive: true }, { audioStreamActive: true }],
    ["AUDIO_STREAM_CHANGED", { audioStreamActive: null }, { audioStreamActive: null }],
    [
      "LANGUAGE_CHANGED",
      { inputLanguage: "de", inputLanguageName: "" },
      { inputLanguage: "de", inputLanguageName: null },
    ],
    ["HOST_LATENCY", { hostLatencyMs: 120 }, { hostLatencyMs: 120 }],
    ["SCHEDULE_UPDATE", { expectedStartAt: 5, expectedEndAt: null }, { expectedStartAt: 5, expectedEndAt: null }],
    ["WIFI_UPDATE", {}, { lastUnknownStatus: null }],
    ["SOMETHING_NEW", {}, { lastUnknownStatus: "SOMETHING_NEW", isSessionTerminated: false }],
  ])("%s %j", async (type, extra, expected) => {
    const { store } = setup();
    await store.enterSession("s1");
    store.handleSessionStatusUpdate(event(type, extra));
    expect(store).toMatchObject(expected);
    expect(store.statusEvents).toEqual([event(type, extra)]);
    expect(store.unknownStatusEvents).toEqual(type === "SOMETHING_NEW" ? [event(type, extra)] : []);
  });

  it("audio resumed clears the silence; a schedule without a key keeps its value", async () => {
    const { store } = setup();
    await store.enterSession("s1");
    store.handleSessionStatusUpdate(event("SILENCE_DETECTED"));
    store.handleSessionStatusUpdate(event("AUDIO_RESUMED"));
    store.handleSessionStatusUpdate(event("SCHEDULE_UPDATE", { expectedStartAt: 7, expectedEndAt: 9 }));
    store.handleSessionStatusUpdate({ sessionId: "s1", type: "SCHEDULE_UPDATE", expectedEndAt: 10 });
    expect(store).toMatchObject({ silenceDetected: false, expectedStartAt: 7, expectedEndAt: 10 });
  });

  it("ignores another session's event", async () => {
    const { store } = setup();
    await store.enterSession("s1");
    store.handleSessionStatusUpdate({ sessionId: "s2", type: "SESSION_TERMINATED" });
    expect(store).toMatchObject({ isSessionTerminated: false, statusEvents: [] });
  });

  it("fetches the start on the first HOST_ONLINE only", async () => {
    const fetchSessionInfo = vi.fn(async (sessionId: string): Promise<SessionInfo> => ({ sessionId }));
    const { store, advanceClock } = setup({ fetchSessionInfo });
    await store.enterSession("s1");
    fetchSessionInfo.mockResolvedValueOnce({ sessionId: "s1", startedAt: 995_000 });
    store.handleSessionStatusUpdate(event("HOST_ONLINE"));
    await settle();
    expect(store).toMatchObject({ sessionStartedAt: 995_000, elapsedMs: 5_000 });
    advanceClock(1_000);
    store.handleSessionStatusUpdate(event("HOST_ONLINE"));
    await settle();
    expect(fetchSessionInfo).toHaveBeenCalledTimes(2);
  });

  it("takes now as the start when the service knows none, and ignores another session's start", async () => {
    const { store } = setup({
      fetchSessionInfo: vi.fn(async (): Promise<SessionInfo> => Promise.reject(new Error("down"))),
    });
    await store.enterSession("s1");
    await store.applySessionStart(123, "other");
    expect(store.sessionStartedAt).toBeNull();
    await store.applySessionStart();
    expect(store).toMatchObject({ sessionStartedAt: 1_000_000, elapsedMs: 0 });
    await store.applySessionStart(400_000, "s1");
    expect(store.elapsedMs).toBe(600_000);
  });

  it("a termination stops the re-poll and the ticker, ends the tracked subscriptions and fetches the reason", async () => {
    const fetchSessionInfo = vi.fn(async (sessionId: string): Promise<SessionInfo> => ({
      sessionId,
      startedAt: 990_000,
      terminationReason: "No host",
    }));
    const { store, api, unregister } = setup({ fetchSessionInfo });
    await store.enterSession("s1");
    store.trackSubscription("live-users-s1");
    store.trackSubscription("live-status-s1");
    expect(store.trackedSubscriptionCount).toBe(2);
    store.handleSessionStatusUpdate(event("AUTO_NO_HOST"));
    expect(unregister.mock.calls).toEqual([["live-users-s1"], ["live-status-s1"]]);
    expect(store.trackedSubscriptionCount).toBe(0);
    await settle();
    expect(store.terminationReason).toBe("No host");
    const elapsed = store.elapsedMs;
    await vi.advanceTimersByTimeAsync(120_000);
    expect(api.getSessionUsers).toHaveBeenCalledTimes(1);
    expect(store.elapsedMs).toBe(elapsed);
    expect(store.sessionId).toBe("s1");
  });

  it("drops a termination reason that lands after a re-binding", async () => {
    const reason = deferred<SessionInfo>();
    const { store, api } = setup();
    await store.enterSession("s1");
    vi.mocked(api.fetchSessionInfo).mockReturnValueOnce(reason.promise);
    store.handleSessionStatusUpdate(event("SESSION_TERMINATED"));
    await store.enterSession("s1");
    reason.resolve({ sessionId: "s1", terminationReason: "Ended by host" });
    await settle();
    expect(store.terminationReason).toBeNull();
  });
});

describe("teardownSession", () => {
  it("runs the steps in order and keeps what the service then says", async () => {
    const calls: string[] = [];
    const step = (name: string) => vi.fn(async () => void calls.push(name));
    const { store, api, unregister } = setup();
    unregister.mockImplementation((id: string) => calls.push(`unregister ${id}`));
    await store.enterSession("s1");
    store.trackSubscription("live-users-s1");
    vi.mocked(api.fetchSessionInfo).mockImplementationOnce(async (sessionId) => {
      calls.push("fetch");
      return { sessionId, sessionStatus: "TERMINATED", terminationReason: "Ended by host" };
    });
    const info = await store.teardownSession({
      stopCapture: step("capture"),
      disconnectAudioSocket: step("socket"),
      stopHostHeartbeat: vi.fn(() => void calls.push("heartbeat")),
      stopMonitorHeartbeats: step("monitor heartbeats"),
      leaveMonitorRows: step("monitor rows"),
      closeAuxiliaryWindows: step("windows"),
    });
    expect(calls).toEqual([
      "capture",
      "socket",
      "heartbeat",
      "monitor heartbeats",
      "monitor rows",
      "unregister live-users-s1",
      "windows",
      "fetch",
    ]);
    expect(info).toMatchObject({ sessionStatus: "TERMINATED" });
    expect(store).toMatchObject({
      lastFinalSessionInfo: info,
      isSessionTerminated: true,
      sessionStatus: "TERMINATED",
      terminationReason: "Ended by host",
    });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(api.getSessionUsers).toHaveBeenCalledTimes(1);
  });
});

describe("before binding", () => {
  it("fails its reads with the unbound text", async () => {
    const log = { info: vi.fn(), warn: vi.fn() };
    const store = new LiveSessionStore({ log });
    await store.enterSession("s1");
    expect(log.warn).toHaveBeenCalledWith("liveSessionStore: first users fetch failed", {
      sessionId: "s1",
      error: "GraphQL gateway not configured",
    });
    store.leaveSession();
  });
});
