// The live hosting stores with the real client library (Amplify 6.22.2) and the subscription registry against
// the local stand-in of the service: a session created and started, its heartbeat and latency, take-overs
// between two heartbeat stores of one account, status events, a session the service ends, and a document.
import { reaction } from "mobx";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import {
  control,
  facades,
  miniatureAudioReconnection,
  origin,
  signInByCode,
  signInHostByCode,
} from "../../../testing/standIn";
import type { ConnectionApi } from "../../service/connectionApi";
import { startedSession as startedSessionOf } from "../../../testing/standInHost";
import type { AuthStore } from "../../service/authStore";
import { MemoryKeyValueStorage } from "../../service/keyValueStorage";
import {
  adaptGraphqlSubscribe,
  createSubscriptionRegistry,
  type SubscriptionRegistry,
} from "../../service/subscriptionRegistry";
import { AudioSocketPipeline } from "../audio/audioSocketPipeline";
import { QuitProtectionChain } from "../audio/quitProtectionChain";
import {
  ConnectionHeartbeatStore,
  ensureConnectionId,
  HEARTBEAT_INTERVAL_MS,
  type ConnectionHeartbeatStoreOptions,
} from "../heartbeat/connectionHeartbeatStore";
import { runGoLiveSequence, runResumeActiveSequence } from "./goLiveSequence";
import { createLifecycleController, type LifecycleDeps, type LifecycleStatus } from "./hostLifecycleController";
import { HostStore } from "../host/hostStore";
import { LiveSessionStore } from "../session/liveSessionStore";
import {
  createLiveGateway,
  LiveSessionWiring,
  OwnedSubscriptions,
  subscribeHostForceDisconnect,
} from "../session/liveSessionWiring";
import { bindSessionSelection, displacementOf } from "../session/sessionBinding";
import { InterruptedHostingRecovery } from "./hostingRecovery";
import { serviceStart, SessionLifecycle } from "./sessionLifecycle";
import type { CaptureGraph } from "../audio/captureGraph";
import { ConnectionSigns } from "../../service/connectionSigns";
import { serviceAnswerOf } from "../../service/serviceAnswer";

const identifier = "live-host@example.com";
/** A GraphQL request as the stand-in recorded it (a refused token leaves its operation unread). */
interface GraphqlCall {
  operation: string | null;
  at: number;
  status: number;
}
/** Heartbeat periods run a hundred times faster here; the period asked for is still checked. */
const SPEED_UP = 100;

interface Record_ {
  seq: number;
  operation: string;
  variables: Record<string, unknown> | null;
}
const graphqlRecords = async (operation: string) =>
  (await control<Record_[]>("/records?kind=graphql")).filter((record) => record.operation === operation);
const liveSubscriptions = async (sessionId: string) =>
  (await control<{ field: string; variables: { sessionId?: string } }[]>("/subscriptions")).filter(
    ({ variables }) => variables.sessionId === sessionId,
  );

const quiet = { info: () => undefined, warn: () => undefined };
const periods: number[] = [];
const timers: ReturnType<typeof setInterval>[] = [];

/** One computer's heartbeat store over the real connection facade. */
function heartbeatStore(options: Partial<ConnectionHeartbeatStoreOptions> = {}) {
  return new ConnectionHeartbeatStore({
    api: facades.connection,
    log: quiet,
    setIntervalFn: (callback, periodMs) => {
      periods.push(periodMs);
      const timer = setInterval(callback, periodMs / SPEED_UP);
      timers.push(timer);
      return timer;
    },
    ...options,
  });
}

/**
 * The connection facade with its beats behind a gate the test shuts: while shut, a beat waits before it is sent,
 * and `shut` answers once the beats already sent have their answers. A case that ages a host and then claims
 * shuts it in between, so that no beat of the host makes it fresh again.
 */
function gatedBeats() {
  const sent = new Set<Promise<unknown>>();
  let gate = Promise.resolve();
  let open: () => void = () => undefined;
  const api: ConnectionApi = {
    ...facades.connection,
    heartbeat: async (input) => {
      await gate;
      const answer = facades.connection.heartbeat(input);
      sent.add(answer);
      try {
        return await answer;
      } finally {
        sent.delete(answer);
      }
    },
  };
  return {
    api,
    shut: async () => {
      gate = new Promise((resolve) => (open = resolve));
      await Promise.allSettled([...sent]);
    },
    open: () => open(),
  };
}

/** One computer's subscription registry over the real client. */
function registryOf(store: AuthStore): SubscriptionRegistry {
  return createSubscriptionRegistry({
    ensureValidSession: store.ensureValidSession,
    subscribe: adaptGraphqlSubscribe(facades.graphql.startSubscription),
    onSessionExpired: () => undefined,
  });
}

let auth: AuthStore;
/** Where the sign-in library keeps the host's tokens. */
const tokenStorage = new MemoryKeyValueStorage();
const hostStore = new HostStore({ api: facades.host, live: { applySessionStart: () => undefined } });

const startedSession = (connectionId: string, name = "Evening service") =>
  startedSessionOf(hostStore, connectionId, name);

beforeAll(async () => {
  auth = await signInHostByCode(identifier, tokenStorage);
  expect(auth.isAuthenticated).toBe(true);
  await hostStore.fetchMyVenues();
});

afterEach(() => {
  for (const timer of timers.splice(0)) clearInterval(timer);
});

/**
 * A session's lifecycle on this computer against the stand-in, with an audio pipeline of its own over the sign-in
 * the library holds now; `options` replace the defaults.
 */
function hostLifecycle(heartbeat: ConnectionHeartbeatStore, options: Partial<LifecycleDeps> = {}) {
  const audioPipeline = new AudioSocketPipeline({
    getIdToken: () => auth.getCurrentIdToken(),
    hostAudio: facades.connection,
    invoke: async () => null,
    quitProtection: new QuitProtectionChain(),
    ...miniatureAudioReconnection,
  });
  const lifecycle = createLifecycleController({
    runGoLiveSequence,
    runResumeActiveSequence,
    audioPipeline,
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
    log: quiet,
    ...options,
  });
  return { audioPipeline, lifecycle };
}

describe("hosting a session", () => {
  it("lists the seeded venues, creates and starts a session, and beats with latency reports every period", async () => {
    expect(hostStore.venues.map((venue) => venue.venueName)).toEqual(["Harbour Chapel", "Hill Hall"]);
    expect(hostStore.selectedVenue).toBeNull();
    const store = heartbeatStore();
    const connectionId = store.initConnectionId();
    const sessionId = await startedSession(connectionId);
    expect(hostStore.createdSession?.sessionStatus).toBe("ACTIVE");
    await hostStore.fetchMyHostedSessions("ACTIVE", "TODAY");
    expect(hostStore.hostedSessions.map((session) => session.sessionId)).toContain(sessionId);

    store.startHeartbeat(sessionId, connectionId, "HOST");
    expect(periods.at(-1)).toBe(HEARTBEAT_INTERVAL_MS);
    await vi.waitFor(
      async () => {
        const beats = (await graphqlRecords("Heartbeat")).filter(
          ({ variables }) => (variables?.input as { sessionId: string }).sessionId === sessionId,
        );
        expect(beats.length).toBeGreaterThanOrEqual(3);
      },
      { timeout: 10_000 },
    );
    const reports = (await graphqlRecords("ReportLatency")).filter(
      ({ variables }) => (variables?.input as { sessionId: string }).sessionId === sessionId,
    );
    expect(reports.length).toBeGreaterThanOrEqual(2);
    expect(reports[0].variables?.input).toMatchObject({ sessionId, userType: "HOST", totalRttMs: expect.any(Number) });
    expect(store.latencyQuality).not.toBeNull();
    store.stopHeartbeat();

    expect(await hostStore.endSession(sessionId, connectionId)).toMatchObject({ sessionStatus: "TERMINATED" });
  });
});

describe("a second computer's start of a session another computer hosts", () => {
  it("fails with the service's own words", async () => {
    const sessionId = await startedSession("computer-a", "Hosted elsewhere");
    await expect(serviceStart(hostStore)(sessionId, "computer-b")).rejects.toThrow(
      "The session is hosted by another connection",
    );
    expect(await hostStore.endSession(sessionId, "computer-a")).toMatchObject({ sessionStatus: "TERMINATED" });
  });
});

describe("the heartbeat over a network that fails", () => {
  /** Beats once a second here, each given that long to be answered. */
  const SLOWER = 30;

  /**
   * Each test's beats renew the tokens after a failure through the shared sign-in. A renewal the network held
   * answers when it lets go, perhaps during the next test, so each test waits for its own before it ends.
   */
  function everySecond(options: Partial<ConnectionHeartbeatStoreOptions> = {}) {
    const failures: string[] = [];
    const flags: boolean[] = [];
    const renewals: Promise<unknown>[] = [];
    const store = heartbeatStore({
      api: {
        ...facades.connection,
        refreshTokens: () => {
          const renewal = auth.ensureValidSession(true);
          renewals.push(renewal);
          return renewal;
        },
      },
      setIntervalFn: (callback, periodMs) => {
        const timer = setInterval(callback, periodMs / SLOWER);
        timers.push(timer);
        return timer;
      },
      setTimeoutFn: (callback, delayMs) => setTimeout(callback, delayMs / SLOWER),
      log: {
        info: () => undefined,
        warn: (message, context) => {
          if (message === "heartbeat: send failed") failures.push(String(context?.error));
        },
      },
      ...options,
    });
    const stopWatching = reaction(
      () => store.heartbeatFailing,
      (failing) => flags.push(failing),
    );
    const stop = async () => {
      store.stopHeartbeat();
      stopWatching();
      await Promise.allSettled(renewals);
    };
    return { store, failures, flags, stop };
  }

  it(
    "shows the connection unstable while a blackhole holds the beats, and steady once it ends",
    { timeout: 40_000 },
    async () => {
      const { store, flags, stop } = everySecond();
      const connectionId = store.initConnectionId();
      const sessionId = await startedSession(connectionId, "Blackholed service");
      store.startHeartbeat(sessionId, connectionId, "HOST");
      try {
        await vi.waitFor(() => expect(store.currentLatencyMs).not.toBeNull(), { timeout: 5_000 });
        await control("/network/blackhole", "POST", { ms: 6_000 });
        await vi.waitFor(() => expect(flags).toEqual([true, false]), { timeout: 20_000 });
      } finally {
        await control("/network/restore", "POST");
        await stop();
      }
    },
  );

  it(
    "renews the tokens a beat finds refused, where the library still trusted them, and the beat goes through",
    { timeout: 40_000 },
    async () => {
      const { store, failures, flags, stop } = everySecond();
      const connectionId = store.initConnectionId();
      const sessionId = await startedSession(connectionId, "Lapsed service");
      store.startHeartbeat(sessionId, connectionId, "HOST");
      try {
        await vi.waitFor(() => expect(store.currentLatencyMs).not.toBeNull(), { timeout: 5_000 });
        // The service ends the tokens the library still trusts, as when their lifetime ran out early by its clock.
        const expiredAt = Date.now();
        await control("/tokens/expire", "POST", { identifier });
        await vi.waitFor(
          async () => {
            const since = (await control<GraphqlCall[]>("/records?kind=graphql")).filter(({ at }) => at >= expiredAt);
            const refused = since.findIndex(({ status }) => status === 401);
            expect(refused).toBeGreaterThanOrEqual(0);
            const answered = since
              .slice(refused)
              .filter(({ operation, status }) => operation === "Heartbeat" && status === 200);
            expect(answered).not.toEqual([]);
          },
          { timeout: 15_000, interval: 250 },
        );
        // The beat that met the lapse was sent again with renewed tokens (an answered beat after the refusal above),
        // never "Connection unstable"; on a slow machine a beat may still run past its limit.
        expect(failures.length).toBeLessThan(3);
        expect(flags).toEqual([]);
      } finally {
        await stop();
        await auth.ensureValidSession(true);
      }
    },
  );
});

describe("the host lifecycle over a network that fails", () => {
  it(
    "brings the audio back by itself once the service answers after the connection was lost, trying on while its requests hang",
    { timeout: 60_000 },
    async () => {
      const attemptsAt: number[] = [];
      const log = {
        info: (message: string) => {
          if (message === "retryAudio: trying by itself") attemptsAt.push(Date.now());
        },
        warn: () => undefined,
      };
      const heartbeat = heartbeatStore();
      const { lifecycle } = hostLifecycle(heartbeat, {
        audioRetry: { minMs: 1_000, maxMs: 1_000, factor: 1, jitter: 0, attempts: Infinity },
        requestTimeoutMs: 1_000,
        log,
      });
      const seen: LifecycleStatus[] = [];
      const stopWatching = reaction(
        () => lifecycle.status,
        (status) => seen.push(status),
      );
      const created = await hostStore.createSession({
        venueId: hostStore.venues[0].venueId,
        sessionName: "Cut off service",
        inputLanguage: "en",
        sendTranscription: false,
        sendSummary: false,
        sendStats: false,
        shareWifi: false,
      });
      try {
        expect(await lifecycle.goLive(created!.sessionId)).toBe("live");
        // Longer than the audio client's three attempts take here.
        await control("/network/reset", "POST", { ms: 50 });
        const { endsAt } = await control<{ endsAt: number }>("/network/blackhole", "POST", { ms: 16_000 });
        await vi.waitFor(() => expect(lifecycle.status.phase).toBe("audio-failed"), { timeout: 20_000 });
        expect(lifecycle.status.detail).toBe("Audio connection lost");
        await vi.waitFor(() => expect(lifecycle.status.phase).toBe("live"), { timeout: 30_000 });
        // The blackhole held each attempt's session info: the attempt gave up on it and the next one followed.
        expect(attemptsAt.filter((at) => at < endsAt).length).toBeGreaterThanOrEqual(2);
        const failed = seen.slice(
          seen.findIndex((status) => status.phase === "audio-failed"),
          -1,
        );
        expect(failed.every(({ detail, busy }) => detail === "Audio connection lost" && !busy)).toBe(true);
      } finally {
        stopWatching();
        await control("/network/restore", "POST");
        await lifecycle.endSession();
      }
    },
  );
});

describe("Exit and End pressed while the network is a blackhole", () => {
  it.each([
    ["Exit", "exitSession"],
    ["End", "endSession"],
  ] as const)(
    "%s ends unconfirmed within a request's time limit with ownership kept, and Try again releases once it is back",
    { timeout: 60_000 },
    async (operation, release) => {
      const heartbeat = heartbeatStore();
      const { audioPipeline, lifecycle } = hostLifecycle(heartbeat);
      const sessionId = (await hostStore.createSession({
        venueId: hostStore.venues[0].venueId,
        sessionName: `${operation} in a blackhole`,
        inputLanguage: "en",
        sendTranscription: false,
        sendSummary: false,
        sendStats: false,
        shareWifi: false,
      }))!.sessionId;
      try {
        expect(await lifecycle.goLive(sessionId)).toBe("live");
        // Far longer than the time limit: only the limit can end the release while it lasts.
        await control("/network/blackhole", "POST", { ms: 120_000 });
        const released = lifecycle[release]();
        expect([lifecycle.status.phase, lifecycle.status.busy]).toEqual(["ending", true]);
        await released;
        expect((await control<{ fault: string | null }>("/network")).fault).toBe("blackhole");
        expect(lifecycle.status).toMatchObject({ phase: "release-unconfirmed", busy: false });
        expect(lifecycle.status.detail).toMatch(
          new RegExp(`^${operation} unconfirmed; HOST ownership remains protected`),
        );
        expect(lifecycle.hasHostOwnership).toBe(true);

        await control("/network/restore", "POST");
        await lifecycle.retryRelease();
        expect([lifecycle.status.phase, lifecycle.hasHostOwnership]).toEqual(["ended", false]);
      } finally {
        await control("/network/restore", "POST");
        heartbeat.stopHeartbeat();
        audioPipeline.disconnect();
        if (lifecycle.hasHostOwnership) await lifecycle.endSession();
      }
    },
  );
});

describe("the host lifecycle while the service answers the session info with an error", () => {
  it(
    "brings the audio back by itself with the language it has, and names the answer",
    { timeout: 30_000 },
    async () => {
      const heartbeat = heartbeatStore();
      const { lifecycle } = hostLifecycle(heartbeat, {
        audioRetry: { minMs: 1_000, maxMs: 1_000, factor: 1, jitter: 0, attempts: Infinity },
      });
      const created = await hostStore.createSession({
        venueId: hostStore.venues[0].venueId,
        sessionName: "Session info failing",
        inputLanguage: "en",
        sendTranscription: false,
        sendSummary: false,
        sendStats: false,
        shareWifi: false,
      });
      const sessionId = created!.sessionId;
      try {
        expect(await lifecycle.goLive(sessionId)).toBe("live");
        await control("/settings/graphql-failure", "PUT", { operation: "GetSessionInfo", status: 500 });
        const failure = await facades.host.fetchSessionInfo(sessionId).catch((error: unknown) => error);
        expect(serviceAnswerOf(failure)).toMatch(/^HTTP 500/);
        await control("/audio/close", "POST");
        await vi.waitFor(() => expect(lifecycle.status.phase).toBe("audio-failed"), { timeout: 5_000 });
        await vi.waitFor(() => expect(lifecycle.status.phase).toBe("live"), { timeout: 10_000 });
        // The attempt asked for the session info, had the error answer, and went on.
        const answered = (await control<GraphqlCall[]>("/records?kind=graphql")).filter(
          (call) => call.operation === "GetSessionInfo" && call.status === 500,
        );
        expect(answered.length).toBeGreaterThanOrEqual(2);
      } finally {
        await control("/settings/graphql-failure", "PUT", { operation: "GetSessionInfo", status: null });
        await lifecycle.endSession();
      }
    },
  );
});

describe("a control page loaded anew during a reset of the network", () => {
  it("takes the session it hosted up again by itself once the network is back", { timeout: 60_000 }, async () => {
    const diedUnder = "connection-of-the-page-that-died";
    const sessionId = await startedSession(diedUnder, "Reloaded service");
    const heartbeat = heartbeatStore();
    const audioPipeline = new AudioSocketPipeline({
      getIdToken: () => auth.getCurrentIdToken(),
      hostAudio: facades.connection,
      invoke: async () => null,
      quitProtection: new QuitProtectionChain(),
      ...miniatureAudioReconnection,
    });
    const capture: CaptureGraph = {
      sampleRate: 48_000,
      start: async () => ({ usedFallback: false }),
      switchDevice: async () => false,
      onInputEnded: () => () => undefined,
      stop: () => undefined,
    };
    const lifecycle = new SessionLifecycle({
      controller: {
        runGoLiveSequence,
        runResumeActiveSequence,
        audioPipeline,
        host: hostStore,
        heartbeat,
        ecsOrchestrator: { ensureWorkerReady: async () => "ready" },
        getConnectionId: () => ensureConnectionId(heartbeat),
        fetchSessionInfo: facades.host.fetchSessionInfo,
        log: quiet,
      },
      pipeline: audioPipeline,
      fetchSessionInfo: facades.host.fetchSessionInfo,
      createCapture: async () => capture,
      selectedMicId: () => null,
      microphones: { listDevices: async () => [], onDeviceChange: () => () => undefined },
      audioUrl: () => origin,
      owningLifecycles: () => [],
    });
    await control("/network/reset", "POST", { ms: 4_000 });
    const networkBackAt = Date.now() + 4_000;
    try {
      const outcome = await new InterruptedHostingRecovery().recover({
        record: { read: () => ({ sessionId, connectionId: diedUnder }), forget: () => undefined },
        ownsSession: () => lifecycle.hasHostOwnership,
        getMyHostConnection: facades.connection.getMyHostConnection,
        openSession: () => undefined,
        resumeActiveSession: (id, connectionId) => lifecycle.resumeActiveSession(id, connectionId),
        restoreOutputs: async () => undefined,
        markDisplaced: () => undefined,
        signedInAccount: () => null,
        leftForAnotherAccount: () => undefined,
        signs: new ConnectionSigns(),
        log: quiet,
      });
      expect(outcome).toBe("resumed");
      await vi.waitFor(() => expect(lifecycle.status.phase).toBe("live"), { timeout: 20_000 });
      const beats = (await control<GraphqlCall[]>("/records?kind=graphql")).filter(
        ({ operation, status, at }) => operation === "Heartbeat" && status === 200 && at >= networkBackAt,
      );
      expect(beats).not.toEqual([]);
    } finally {
      await control("/network/restore", "POST");
      await lifecycle.endSession();
    }
  });
});

describe("two heartbeat stores of one account", () => {
  it("the second claims at once once the stand-in aged the host past 65 s; the first is displaced from that session only", async () => {
    const firstBeats = gatedBeats();
    const first = heartbeatStore({ api: firstBeats.api });
    const second = heartbeatStore();
    const firstId = first.initConnectionId();
    const sessionId = await startedSession(firstId);
    first.startHeartbeat(sessionId, firstId, "HOST");
    await vi.waitFor(() => expect(first.currentLatencyMs).not.toBeNull(), { timeout: 5_000 });

    const secondId = second.initConnectionId();
    await expect(second.takeOverSession(sessionId, secondId)).resolves.toEqual({
      kind: "force-disconnect-requested",
      waitSeconds: 5,
    });
    // The first's beats wait from the ageing to the claim, so none can make the host fresh again in between.
    await firstBeats.shut();
    await control("/live/age", "POST", { sessionId, byMs: 65_001 });
    await expect(second.waitForTakeover(sessionId, secondId)).resolves.toEqual({ kind: "claimed", sessionId });
    firstBeats.open();

    await vi.waitFor(() => expect(first.isDisplaced).toBe(true), { timeout: 5_000 });
    expect(first).toMatchObject({ isHeartbeatRejected: true, displacedSessionId: sessionId, currentSessionId: null });
    const displaced = displacementOf(first);
    expect([displaced.isDisplaced(sessionId), displaced.isDisplaced("another-session")]).toEqual([true, false]);
    const [{ hostConnectionId }] = (
      await control<{ sessionId: string; hostConnectionId: string }[]>("/live/sessions")
    ).filter((session) => session.sessionId === sessionId);
    expect(hostConnectionId).toBe(secondId);
  });

  it("hands a fresh session over when asked, confirmed by the first, and the first winds down", async () => {
    const first = heartbeatStore();
    const second = heartbeatStore();
    const firstRegistry = registryOf(auth);
    const secondRegistry = registryOf(auth);
    const live = new LiveSessionStore({ log: quiet });
    const wiring = new LiveSessionWiring({ store: live, heartbeat: first });
    wiring.configure({
      subscriptions: firstRegistry,
      api: createLiveGateway(facades.host),
      getLatencyQuality: () => first.latencyQuality,
    });

    const firstId = first.initConnectionId();
    const sessionId = await startedSession(firstId, "Hand-over");
    first.startHeartbeat(sessionId, firstId, "HOST");
    const releaseHost = wiring.bindHostSession(sessionId);
    await vi.waitFor(
      async () =>
        expect((await liveSubscriptions(sessionId)).map(({ field }) => field).sort()).toEqual([
          "onHostForceDisconnect",
          "onSessionStatusUpdate",
          "onSessionUsersUpdate",
        ]),
      { timeout: 10_000 },
    );

    const secondId = second.initConnectionId();
    const releaseTakeover = subscribeHostForceDisconnect({
      subscriptions: new OwnedSubscriptions(secondRegistry),
      store: second,
      sessionId,
      connectionId: secondId,
    });
    await vi.waitFor(async () => expect(await liveSubscriptions(sessionId)).toHaveLength(4), { timeout: 10_000 });
    await expect(second.waitForTakeover(sessionId, secondId)).resolves.toEqual({ kind: "claimed", sessionId });

    expect(first).toMatchObject({ isDisplaced: true, displacedSessionId: sessionId, currentSessionId: null });
    expect((await graphqlRecords("ConfirmHostDisconnect")).at(-1)?.variables).toEqual({
      sessionId,
      requestingConnectionId: secondId,
    });
    await vi.waitFor(() => expect(live).toMatchObject({ isDisplaced: true, requiresTeardown: true }), {
      timeout: 5_000,
    });
    releaseTakeover();
    releaseHost();
    await vi.waitFor(async () => expect(await liveSubscriptions(sessionId)).toHaveLength(0), { timeout: 10_000 });
  });

  it("without CONNECTION_TAKEOVER the displaced host still winds down its selected session", async () => {
    const firstBeats = gatedBeats();
    const first = heartbeatStore({ api: firstBeats.api });
    const second = heartbeatStore();
    const live = new LiveSessionStore({ log: quiet });
    const wiring = new LiveSessionWiring({ store: live, heartbeat: first });
    wiring.configure({
      subscriptions: registryOf(auth),
      api: createLiveGateway(facades.host),
      getLatencyQuality: () => null,
    });
    const firstId = first.initConnectionId();
    const sessionId = await startedSession(firstId, "Quiet take-over");
    first.startHeartbeat(sessionId, firstId, "HOST");
    const teardownSession = vi.fn(async () => undefined);
    const stop = bindSessionSelection({
      selection: () => ({ sessionId, mode: "host" }),
      bindHostSession: (id) => wiring.bindHostSession(id),
      bindAudience: (id) => wiring.bindLiveSession(id),
      live,
      ...displacementOf(first),
      sessionActive: () => false,
      onSessionActive: () => undefined,
      lifecycleFor: () => undefined,
      teardownSession,
      sessionName: (id) => id,
      joinUrl: () => "",
      generateQr: async () => null,
      overlays: { listForSession: () => [], update: async () => undefined },
    });
    await vi.waitFor(async () => expect(await liveSubscriptions(sessionId)).toHaveLength(3), { timeout: 10_000 });

    await control("/live/takeover-event", "PUT", { enabled: false });
    await firstBeats.shut();
    await control("/live/age", "POST", { sessionId, byMs: 70_000 });
    await expect(second.waitForTakeover(sessionId, second.initConnectionId())).resolves.toEqual({
      kind: "claimed",
      sessionId,
    });
    firstBeats.open();
    await vi.waitFor(() => expect(teardownSession).toHaveBeenCalledWith(sessionId), { timeout: 5_000 });
    expect(live.requiresTeardown).toBe(false);
    stop();
    await control("/live/takeover-event", "PUT", { enabled: true });
  });

  it("a cancelled wait ends at once and claims nothing, even when the host confirms later", async () => {
    const second = heartbeatStore();
    const created = await hostStore.createSession({
      venueId: "venue-hill",
      sessionName: "Held elsewhere",
      inputLanguage: "en",
      sendTranscription: false,
      sendSummary: false,
      sendStats: false,
      shareWifi: false,
    });
    const sessionId = created!.sessionId;
    const { connectionId: computer } = await control<{ connectionId: string }>("/live/computer", "POST", {
      sessionId,
    });
    const registry = registryOf(auth);
    const secondId = second.initConnectionId();
    const release = subscribeHostForceDisconnect({
      subscriptions: new OwnedSubscriptions(registry),
      store: second,
      sessionId,
      connectionId: secondId,
    });
    await vi.waitFor(async () => expect(await liveSubscriptions(sessionId)).toHaveLength(1), { timeout: 10_000 });
    await control("/live/wait-seconds", "PUT", { seconds: 30 });

    const outcome = second.waitForTakeover(sessionId, secondId);
    const requested = async () =>
      (await graphqlRecords("RequestHostForceDisconnect")).filter(
        ({ variables }) => variables?.sessionId === sessionId,
      );
    await vi.waitFor(async () => expect(await requested()).toHaveLength(1), { timeout: 5_000 });
    second.cancelTakeover();
    await expect(outcome).resolves.toEqual({ kind: "cancelled", sessionId });
    // The host lets go only now, however long the request took to be seen.
    await expect(control("/live/computer/confirm", "POST", { connectionId: computer })).resolves.toEqual({
      confirmed: [secondId],
    });
    await new Promise((resolve) => setTimeout(resolve, 500));
    const claims = (await graphqlRecords("ClaimHostSession")).filter(
      ({ variables }) => variables?.sessionId === sessionId,
    );
    expect(claims).toEqual([]);
    const [held] = (await control<{ sessionId: string; hostConnectionId: string }[]>("/live/sessions")).filter(
      (session) => session.sessionId === sessionId,
    );
    expect(held.hostConnectionId).toBe(computer);
    release();
    await control("/live/wait-seconds", "PUT", { seconds: 5 });
  });
});

describe("a claim the service refuses", () => {
  const hostOf = async (sessionId: string) =>
    (await control<{ sessionId: string; hostConnectionId: string }[]>("/live/sessions")).find(
      (session) => session.sessionId === sessionId,
    )?.hostConnectionId;

  it("ends the take-over with that failure, over a stale host and after the host let go", async () => {
    const first = heartbeatStore();
    const firstId = first.initConnectionId();
    const stale = await startedSession(firstId, "Refused over a stale host");
    const created = await hostStore.createSession({
      venueId: "venue-hill",
      sessionName: "Refused after letting go",
      inputLanguage: "en",
      sendTranscription: false,
      sendSummary: false,
      sendStats: false,
      shareWifi: false,
    });
    const handedOver = created!.sessionId;
    const { connectionId: computer } = await control<{ connectionId: string }>("/live/computer", "POST", {
      sessionId: handedOver,
      onRequest: "confirm",
    });
    const second = heartbeatStore();
    const secondId = second.initConnectionId();
    const release = subscribeHostForceDisconnect({
      subscriptions: new OwnedSubscriptions(registryOf(auth)),
      store: second,
      sessionId: handedOver,
      connectionId: secondId,
    });
    await vi.waitFor(async () => expect(await liveSubscriptions(handedOver)).toHaveLength(1), { timeout: 10_000 });

    await control("/live/claim-refusal", "PUT", { enabled: true });
    try {
      await control("/live/age", "POST", { sessionId: stale, byMs: 70_000 });
      await expect(second.waitForTakeover(stale, secondId)).rejects.toThrow(
        `The service refused to hand session ${stale} to this computer`,
      );
      await expect(second.waitForTakeover(handedOver, secondId)).rejects.toThrow(
        `The service refused to hand session ${handedOver} to this computer`,
      );
    } finally {
      await control("/live/claim-refusal", "PUT", { enabled: false });
      release();
    }
    expect([await hostOf(stale), await hostOf(handedOver)]).toEqual([firstId, computer]);
    expect([second.currentSessionId, second.takeoverWaitSeconds]).toEqual([null, null]);
  });
});

describe("the live-session store at the stand-in", () => {
  async function watched() {
    const live = new LiveSessionStore({ log: quiet });
    const heartbeat = heartbeatStore();
    const wiring = new LiveSessionWiring({ store: live, heartbeat });
    wiring.configure({
      subscriptions: registryOf(auth),
      api: createLiveGateway(facades.host),
      getLatencyQuality: () => null,
    });
    const connectionId = heartbeat.initConnectionId();
    const sessionId = await startedSession(connectionId, "Watched");
    const release = wiring.bindLiveSession(sessionId);
    await vi.waitFor(async () => expect(await liveSubscriptions(sessionId)).toHaveLength(2), { timeout: 10_000 });
    await vi.waitFor(() => expect(live.sessionStartedAt).not.toBeNull(), { timeout: 5_000 });
    return { live, sessionId, release };
  }

  const publish = (sessionId: string, type: string, fields: Record<string, unknown> = {}) =>
    control("/publish/status", "POST", { sessionId, type, ...fields });

  it("takes every status type pushed by the service", async () => {
    const { live, sessionId, release } = await watched();
    const cases: [string, Record<string, unknown>, Record<string, unknown>][] = [
      ["HOST_OFFLINE", {}, { hostConnectionStatus: "OFFLINE", audioStreamActive: false }],
      ["HOST_ONLINE", { hostConnectionStatus: "ONLINE" }, { hostConnectionStatus: "ONLINE" }],
      ["SESSION_ENDING_SOON", {}, { isEndingSoon: true }],
      ["SILENCE_DETECTED", {}, { silenceDetected: true }],
      ["AUDIO_RESUMED", {}, { silenceDetected: false }],
      ["AUDIO_STREAM_CHANGED", { audioStreamActive: true }, { audioStreamActive: true }],
      [
        "LANGUAGE_CHANGED",
        { inputLanguage: "de", inputLanguageName: "German" },
        { inputLanguage: "de", inputLanguageName: "German" },
      ],
      ["HOST_LATENCY", { hostLatencyMs: 87 }, { hostLatencyMs: 87 }],
      [
        "SCHEDULE_UPDATE",
        { expectedStartAt: 1000, expectedEndAt: null },
        { expectedStartAt: 1000, expectedEndAt: null },
      ],
      ["WIFI_UPDATE", {}, {}],
      ["SOMETHING_NEW", {}, { lastUnknownStatus: "SOMETHING_NEW" }],
      ["CONNECTION_TAKEOVER", {}, { isDisplaced: true, requiresTeardown: true }],
    ];
    for (const [type, fields, expected] of cases) {
      await publish(sessionId, type, fields);
      await vi.waitFor(() => expect(live.statusEvents.at(-1)?.type).toBe(type), { timeout: 5_000 });
      expect(live).toMatchObject(expected);
    }
    expect(live.unknownStatusEvents.map(({ type }) => type)).toEqual(["SOMETHING_NEW"]);
    await control("/publish/status", "POST", { sessionId: "another-session", type: "SESSION_TERMINATED" });
    await publish(sessionId, "SESSION_TERMINATED", { sessionStatus: "TERMINATED" });
    await vi.waitFor(() => expect(live).toMatchObject({ isSessionTerminated: true, sessionStatus: "TERMINATED" }), {
      timeout: 5_000,
    });
    expect(live.statusEvents.every((event) => event.sessionId === sessionId)).toBe(true);
    release();
  });

  it("AUTO_NO_HOST ends the tracked subscriptions at the stand-in and brings the reason", async () => {
    const { live, sessionId, release } = await watched();
    await control("/live/end", "POST", { sessionId, type: "AUTO_NO_HOST", reason: "No host for ten minutes" });
    await vi.waitFor(
      () =>
        expect(live).toMatchObject({ isSessionTerminated: true, requiresTeardown: true, trackedSubscriptionCount: 0 }),
      { timeout: 5_000 },
    );
    await vi.waitFor(async () => expect(await liveSubscriptions(sessionId)).toEqual([]), { timeout: 10_000 });
    await vi.waitFor(() => expect(live.terminationReason).toBe("No host for ten minutes"), { timeout: 5_000 });
    release();
  });
});

describe("a document", () => {
  it("goes to the service and comes back as a context, or with the service's text", async () => {
    const document = Buffer.from("Harvest festival with the parish choir and the bishop").toString("base64");
    const result = await hostStore.processContextDocument(document, "order.txt", "text/plain");
    expect(hostStore.error).toBe("");
    expect(result?.context.terms).toEqual(expect.arrayContaining(["Harvest", "festival"]));
    expect(hostStore.contextProcessing).toBe(false);
    const [sent] = (await graphqlRecords("ProcessContextDocument")).slice(-1);
    expect(sent.variables?.input).toMatchObject({
      documentName: "order.txt",
      contentType: "text/plain",
      requestId: expect.any(String),
    });

    await control("/live/documents", "PUT", { mode: "fail", message: "The file could not be read" });
    await expect(hostStore.processContextDocument(document, "scan.pdf", "application/pdf")).resolves.toBeNull();
    expect(hostStore.error).toBe("The file could not be read");
    await control("/live/documents", "PUT", { mode: "answer" });
  });
});

describe("another account signing in on a computer that hosts a session", () => {
  const secondIdentifier = "second-host@example.com";
  /** A session's lifecycle on this computer, its audio over the sign-in the library holds now. */
  const lifecycleOver = (heartbeat: ConnectionHeartbeatStore, host: HostStore) =>
    hostLifecycle(heartbeat, { host }).lifecycle;
  const newSession = async (host: HostStore, sessionName: string) => {
    const created = await host.createSession({
      venueId: host.venues[0].venueId,
      sessionName,
      inputLanguage: "en",
      sendTranscription: false,
      sendSummary: false,
      sendStats: false,
      shareWifi: false,
    });
    if (!created) throw new Error(`the stand-in made no session "${sessionName}": ${host.error}`);
    return created.sessionId;
  };
  const lastSeq = async () => (await control<{ seq: number }[]>("/records")).at(-1)?.seq ?? 0;
  const liveSession = async (sessionId: string) =>
    (await control<{ sessionId: string }[]>("/live/sessions")).find((session) => session.sessionId === sessionId);

  it(
    "stops the first account's audio and beats here without calling the service, and lets the second go live with their own",
    { timeout: 60_000 },
    async () => {
      const heartbeat = heartbeatStore();
      const first = lifecycleOver(heartbeat, hostStore);
      const firstSession = await newSession(hostStore, "First host's service");
      expect(await first.goLive(firstSession)).toBe("live");
      const firstConnection = first.connectionId;

      await control("/hosts", "POST", { identifier: secondIdentifier });
      auth = await signInByCode(secondIdentifier, tokenStorage);
      const since = await lastSeq();
      await first.leaveForAnotherAccount();
      expect([first.status.phase, first.hasHostOwnership, heartbeat.currentSessionId]).toEqual(["ended", false, null]);
      // Three heartbeat periods, at this file's speed.
      await new Promise((resolve) => setTimeout(resolve, (3 * HEARTBEAT_INTERVAL_MS) / SPEED_UP));
      const sent = await control<{ kind: string; event?: string; variables?: unknown }[]>(`/records?since=${since}`);
      const aboutFirst = sent.filter(
        ({ kind, variables }) => kind === "graphql" && JSON.stringify(variables ?? null).includes(firstSession),
      );
      expect(aboutFirst).toEqual([]);
      expect(sent.some(({ kind, event }) => kind === "audio" && event === "disconnected")).toBe(true);
      expect(await liveSession(firstSession)).toMatchObject({
        sessionStatus: "ACTIVE",
        hostConnectionId: firstConnection,
        audioStreamActive: true,
      });

      const secondHost = new HostStore({ api: facades.host, live: { applySessionStart: () => undefined } });
      await secondHost.fetchMyVenues();
      const own = lifecycleOver(heartbeat, secondHost);
      const ownSession = await newSession(secondHost, "Second host's service");
      try {
        expect(await own.goLive(ownSession)).toBe("live");
        expect(await liveSession(ownSession)).toMatchObject({ sessionStatus: "ACTIVE", audioStreamActive: true });
      } finally {
        await own.endSession();
        auth = await signInByCode(identifier, tokenStorage);
        await hostStore.endSession(firstSession, firstConnection as string);
      }
      expect(own.status.phase).toBe("ended");
    },
  );
});
