// The roads to the service wired together as the application wires them, with the real client library against the
// local stand-in: the connection signs, the subscription registry over the client's real-time connection, the
// host's heartbeat and the audio pipeline under the host lifecycle. Each road is tested against fakes of the others
// elsewhere; here what one road's answers make another do is counted, and none goes faster than its policy.
import { reaction } from "mobx";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { control, facades, miniatureAudioReconnection, origin, signInHostByCode } from "../../testing/standIn";
import { startedSession } from "../../testing/standInHost";
import { backoffWaitMs, type BackoffPolicy } from "../kernel/backoff";
import type { AuthStore } from "../service/authStore";
import { ConnectionSigns } from "../service/connectionSigns";
import { OnSessionStatusUpdate } from "../service/graphqlDocuments";
import { amplifyHubListen, listenConnectionState, listenSubscriptionStarts } from "../service/graphqlClient";
import { MemoryKeyValueStorage } from "../service/keyValueStorage";
import { adaptGraphqlSubscribe, createSubscriptionRegistry } from "../service/subscriptionRegistry";
import { AudioSocketPipeline } from "./audio/audioSocketPipeline";
import { QuitProtectionChain } from "./audio/quitProtectionChain";
import { ConnectionHeartbeatStore, ensureConnectionId } from "./heartbeat/connectionHeartbeatStore";
import { HostStore } from "./host/hostStore";
import { runGoLiveSequence, runResumeActiveSequence } from "./lifecycle/goLiveSequence";
import { createLifecycleController } from "./lifecycle/hostLifecycleController";

const identifier = "roads-host@example.com";
/** Heartbeat periods run a hundred times faster here. */
const SPEED_UP = 100;
const quiet = { info: () => undefined, warn: () => undefined };

interface RealtimeRecord {
  event: string;
  field?: string;
}

let auth: AuthStore;
const hostStore = new HostStore({ api: facades.host, live: { applySessionStart: () => undefined } });
const signs = new ConnectionSigns();
const registry = createSubscriptionRegistry({
  ensureValidSession: (force) => auth.ensureValidSession(force),
  subscribe: adaptGraphqlSubscribe(facades.graphql.startSubscription, (started) =>
    listenSubscriptionStarts(amplifyHubListen, started),
  ),
  onSessionExpired: () => undefined,
  signs,
});
listenConnectionState(amplifyHubListen, (state) => registry.handleConnectionState(state));
const timers: ReturnType<typeof setInterval>[] = [];

/** Waits until the stand-in holds a subscription of the session. */
const subscribedAtService = (sessionId: string) =>
  vi.waitFor(
    async () =>
      expect(
        (await control<{ variables: { sessionId?: string } }[]>("/subscriptions")).some(
          ({ variables }) => variables.sessionId === sessionId,
        ),
      ).toBe(true),
    { timeout: 15_000, interval: 200 },
  );

beforeAll(async () => {
  auth = await signInHostByCode(identifier, new MemoryKeyValueStorage());
  await hostStore.fetchMyVenues();
});

afterEach(async () => {
  for (const timer of timers.splice(0)) clearInterval(timer);
  registry.unregisterAll();
  await control("/settings/refresh", "PUT", { mode: "ok" });
});

describe("beats that fail fast over a healthy real-time connection", () => {
  it("beat at their period with one catch-up at most, probe the connection once at most, and captions go on", async () => {
    const sessionId = await startedSession(hostStore, "roads-beats", "Fast failing beats");
    const messages: unknown[] = [];
    registry.register(
      `live-status-${sessionId}`,
      OnSessionStatusUpdate,
      { sessionId },
      { next: (message) => messages.push(message) },
    );
    await subscribedAtService(sessionId);
    // The service refuses the host's tokens, and every renewal of them fails at once.
    await control("/tokens/expire", "POST", { identifier });
    await control("/settings/refresh", "PUT", { mode: "fail" });
    const since = (await control<{ seq: number }[]>("/records")).at(-1)?.seq ?? 0;
    let beats = 0;
    let periods = 0;
    const heartbeat = new ConnectionHeartbeatStore({
      api: { ...facades.connection, heartbeat: (input) => (beats++, facades.connection.heartbeat(input)) },
      signs,
      log: quiet,
      setIntervalFn: (callback, periodMs) => {
        const timer = setInterval(() => (periods++, callback()), periodMs / SPEED_UP);
        timers.push(timer);
        return timer;
      },
    });
    heartbeat.startHeartbeat(sessionId, "roads-beats", "HOST");
    await vi.waitFor(() => expect(periods).toBeGreaterThanOrEqual(20), { timeout: 20_000 });
    heartbeat.stopHeartbeat();
    expect(heartbeat.heartbeatFailing).toBe(true);
    // The first beat, one a period, and one catch-up at most in the failure streak.
    expect(beats).toBeLessThanOrEqual(periods + 2);
    const starts = (await control<RealtimeRecord[]>(`/records?kind=realtime&since=${since}`)).filter(
      ({ event }) => event === "started",
    );
    expect(starts.length).toBeLessThanOrEqual(1);
    await control("/publish/status", "POST", { sessionId, type: "VIEWER_JOINED" });
    await vi.waitFor(() => expect(messages).toHaveLength(1));
  });
});

describe("a sign-in lost while the captions flow", () => {
  it(
    "keeps the entries through it, paused once they cannot be made, and subscribes them again as the host signs in again",
    { timeout: 60_000 },
    async () => {
      const sessionId = await startedSession(hostStore, "roads-signin", "Sign-in lost");
      const messages: unknown[] = [];
      const expired = vi.fn();
      const account = auth.user?.userId ?? null;
      const paused = createSubscriptionRegistry({
        ensureValidSession: (force) => auth.ensureValidSession(force),
        subscribe: adaptGraphqlSubscribe(facades.graphql.startSubscription, (started) =>
          listenSubscriptionStarts(amplifyHubListen, started),
        ),
        onSessionExpired: expired,
        account: () => account,
        signs,
      });
      const stopStates = listenConnectionState(amplifyHubListen, (state) => paused.handleConnectionState(state));
      try {
        paused.register(
          `live-status-${sessionId}`,
          OnSessionStatusUpdate,
          { sessionId },
          { next: (message) => messages.push(message) },
        );
        await subscribedAtService(sessionId);
        // The pool refuses the refresh: the library drops the tokens, and the connection that was open falls.
        await control("/settings/refresh", "PUT", { mode: "refuse" });
        expect(await auth.ensureValidSession(true)).toBe(false);
        await control("/realtime/drop", "POST");
        await vi.waitFor(() => expect(paused.signInPaused).toBe(true), { timeout: 20_000 });
        expect([paused.size, expired.mock.calls.length > 0]).toEqual([1, true]);
        // The same host signs in again: the entry is subscribed again and delivers.
        await control("/settings/refresh", "PUT", { mode: "ok" });
        await auth.initiateAuth(identifier);
        const { code } = await control<{ code: string }>(`/code?identifier=${encodeURIComponent(identifier)}`);
        await auth.verifyOtp(code);
        paused.signedIn(auth.user?.userId ?? null);
        expect(paused.signInPaused).toBe(false);
        await vi.waitFor(
          async () => {
            await control("/publish/status", "POST", { sessionId, type: "VIEWER_JOINED" });
            expect(messages.length).toBeGreaterThan(0);
          },
          { timeout: 15_000, interval: 1_000 },
        );
      } finally {
        stopStates();
        paused.unregisterAll();
      }
    },
  );
});

describe("an audio connection that connects and is closed again at once", () => {
  it("is tried again on the audio's own policy, its own connections waking nothing", { timeout: 60_000 }, async () => {
    // The audio's policy, ten times faster.
    const policy: BackoffPolicy = { minMs: 500, maxMs: 6_000, factor: 2, jitter: 0, attempts: Infinity, holdMs: 6_000 };
    const attemptsAt: number[] = [];
    const heartbeat = new ConnectionHeartbeatStore({ api: facades.connection, signs, log: quiet });
    const lifecycle = createLifecycleController({
      runGoLiveSequence,
      runResumeActiveSequence,
      audioPipeline: new AudioSocketPipeline({
        getIdToken: () => auth.getCurrentIdToken(),
        hostAudio: facades.connection,
        invoke: async () => null,
        quitProtection: new QuitProtectionChain(),
        signs,
        ...miniatureAudioReconnection,
      }),
      host: hostStore,
      heartbeat,
      ecsOrchestrator: { ensureWorkerReady: async () => "ready" },
      getConnectionId: () => ensureConnectionId(heartbeat),
      fetchSessionInfo: facades.host.fetchSessionInfo,
      getAudioConfig: () => ({ language: "en", sampleRate: 48_000, audioUrl: origin }),
      startCapture: async () => undefined,
      stopCapture: () => undefined,
      switchCaptureDevice: async () => false,
      microphoneStandsIn: () => false,
      audioRetry: policy,
      signs,
      log: {
        info: (message: string) => {
          if (message === "retryAudio: trying by itself") attemptsAt.push(Date.now());
        },
        warn: () => undefined,
      },
    });
    const created = await hostStore.createSession({
      venueId: hostStore.venues[0].venueId,
      sessionName: "Audio that falls again",
      inputLanguage: "en",
      sendTranscription: false,
      sendSummary: false,
      sendStats: false,
      shareWifi: false,
    });
    // Every time the audio is back, the audio service closes it.
    const stopClosing = reaction(
      () => lifecycle.status.phase === "live",
      (live) => {
        if (live) void control("/audio/close", "POST");
      },
    );
    try {
      expect(await lifecycle.goLive(created!.sessionId)).toBe("live");
      await vi.waitFor(() => expect(attemptsAt.length).toBeGreaterThanOrEqual(5), { timeout: 40_000 });
    } finally {
      stopClosing();
      heartbeat.stopHeartbeat();
      await lifecycle.endSession();
    }
    // Each attempt after the one before by at least the policy's next wait: no success reset it.
    const gaps = attemptsAt.slice(1).map((at, index) => at - attemptsAt[index]);
    gaps.forEach((gap, index) => expect(gap).toBeGreaterThanOrEqual(backoffWaitMs(policy, index + 1)));
  });
});
