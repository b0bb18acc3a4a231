// The registry on fake timers, over a fake subscribe function and over the adapter with fake message sources.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { logger } from "../kernel/logger";
import { ConnectionSigns } from "./connectionSigns";
import type { MessageObserver } from "./graphqlClient";
import {
  adaptGraphqlSubscribe,
  CLIENT_START_LIMIT_MS,
  createSubscriptionRegistry,
  PROBE_ID,
  SESSION_CHECK_LIMIT_MS,
  STUCK_PROBE_LIMIT_MS,
  subscriptionData,
  UNACKNOWLEDGED_KEPT_LIMIT,
  type SubscribeRequest,
  type SubscriptionRegistry,
  type SubscriptionRegistryDeps,
} from "./subscriptionRegistry";

/**
 * A subscribe dependency whose calls are recorded with their times; `failNext` makes the next calls throw, `live`
 * holds the open ones.
 */
function fakeSubscribe() {
  const calls: SubscribeRequest[] = [];
  const times: number[] = [];
  const live = new Set<SubscribeRequest>();
  let failures = 0;
  const subscribe = vi.fn((request: SubscribeRequest) => {
    calls.push(request);
    times.push(Date.now());
    if (failures > 0) {
      failures -= 1;
      throw new Error("subscribe refused");
    }
    live.add(request);
    return { unsubscribe: () => live.delete(request) };
  });
  return {
    subscribe,
    calls,
    times,
    live,
    failNext(count: number) {
      failures = count;
    },
  };
}

function setup(overrides: Partial<SubscriptionRegistryDeps> = {}) {
  const fake = fakeSubscribe();
  const deps = {
    ensureValidSession: vi.fn(async () => true),
    subscribe: fake.subscribe,
    onSessionExpired: vi.fn(),
    onSubscriptionFailed: vi.fn(),
    onOutage: vi.fn(),
    // No jitter: each wait is the back-off's own.
    random: () => 0.5,
    ...overrides,
  };
  const registry = createSubscriptionRegistry(deps);
  const register = (id: string, handlers = { next: vi.fn(), error: vi.fn() }) => {
    registry.register(id, `subscription ${id}`, { sessionId: id }, handlers);
    return handlers;
  };
  const recover = () => {
    registry.handleConnectionState("ConnectionDisrupted");
    registry.handleConnectionState("Connecting");
    registry.handleConnectionState("Connected");
  };
  return { fake, deps, registry, register, recover };
}

/** Message sources through the adapter whose observers the test drives. */
function failingSources() {
  const observers: MessageObserver[] = [];
  const subscribe = adaptGraphqlSubscribe(() => ({
    subscribe: (observer) => {
      observers.push(observer);
      return { unsubscribe: () => undefined };
    },
  }));
  return { observers, subscribe };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(logger, "warn").mockImplementation(() => undefined);
  vi.spyOn(logger, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("registering", () => {
  it("subscribes with the entry's request, replaces an id's old subscription and unregisters by id", () => {
    const { fake, registry, register } = setup();
    register("live-users-s1");
    register("live-users-s1");
    expect(fake.calls.map(({ id, query, variables, authMode }) => ({ id, query, variables, authMode }))).toEqual([
      {
        id: "live-users-s1",
        query: "subscription live-users-s1",
        variables: { sessionId: "live-users-s1" },
        authMode: undefined,
      },
      {
        id: "live-users-s1",
        query: "subscription live-users-s1",
        variables: { sessionId: "live-users-s1" },
        authMode: undefined,
      },
    ]);
    expect(fake.live.size).toBe(1);
    expect(registry.size).toBe(1);
    expect(registry.unregister("live-users-s1")).toBe(true);
    expect(registry.unregister("live-users-s1")).toBe(false);
    expect([fake.live.size, registry.size]).toEqual([0, 0]);
  });

  it("passes a failure to subscribe to the caller and stores nothing", () => {
    const { fake, registry, register } = setup();
    fake.failNext(1);
    expect(() => register("live-status-s1")).toThrow("subscribe refused");
    expect(registry.size).toBe(0);
  });

  it("hands each message to the entry's handler", () => {
    const { fake, register } = setup();
    const handlers = register("overlay-lang-s1-fr");
    fake.calls[0].handlers.next({ data: { onViewerTranslationUpdate: { resultId: "r" } } });
    expect(handlers.next).toHaveBeenCalledWith({ data: { onViewerTranslationUpdate: { resultId: "r" } } });
  });
});

describe("connection states", () => {
  it.each([
    ["a first Connected", ["Connecting", "Connected"], 0],
    ["a disruption and recovery", ["ConnectionDisrupted", "Connecting", "Connected"], 1],
    ["a disruption pending network and recovery", ["ConnectionDisruptedPendingNetwork", "Connected"], 1],
    ["two recoveries within 500 ms", ["ConnectionDisrupted", "Connected", "ConnectionDisrupted", "Connected"], 1],
  ])("%s leads to %s reconnection(s)", async (_, states, passes) => {
    const { deps, registry, register } = setup();
    register("live-users-s1");
    for (const state of states) {
      registry.handleConnectionState(state);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(registry.connectionState).toBe(states.at(-1));
    expect(deps.ensureValidSession).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(500);
    expect(deps.ensureValidSession).toHaveBeenCalledTimes(passes);
    if (passes) expect(deps.ensureValidSession).toHaveBeenCalledWith(true);
  });

  it("asks nothing when the registry is empty", async () => {
    const { deps, recover } = setup();
    recover();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(deps.ensureValidSession).not.toHaveBeenCalled();
  });
});

describe("a reconnection pass", () => {
  it("subscribes every entry again in order, 100 ms apart, leaving one live subscription per entry", async () => {
    const { fake, registry, register, recover } = setup();
    for (const id of ["a", "b", "c"]) register(id);
    recover();
    await vi.advanceTimersByTimeAsync(500);
    const started = Date.now();
    const ids = () => fake.calls.slice(3).map(({ id }) => id);
    expect(ids()).toEqual(["a"]);
    await vi.advanceTimersByTimeAsync(100);
    expect(ids()).toEqual(["a", "b"]);
    await vi.advanceTimersByTimeAsync(200);
    expect(ids()).toEqual(["a", "b", "c"]);
    expect(Date.now() - started).toBe(300);
    expect(fake.live.size).toBe(3);
    expect(registry.size).toBe(3);
  });

  it.each([
    ["the same account", "host-1", ["a", "b"], 2],
    ["another account", "host-2", [], 0],
    ["an account not known", null, [], 0],
  ])(
    "pauses the entries when the session is gone, reporting the expiry once without an alert; %s signing in again gets %j",
    async (_, account, subscribed, size) => {
      const { fake, deps, registry, register, recover } = setup({
        ensureValidSession: vi.fn(async () => false),
        account: () => "host-1",
      });
      register("a");
      register("b");
      recover();
      await vi.advanceTimersByTimeAsync(1_000);
      expect(deps.onSessionExpired).toHaveBeenCalledTimes(1);
      expect(deps.onSubscriptionFailed).not.toHaveBeenCalled();
      // Kept, not retried while nobody is signed in: a connection that still carries them goes on.
      expect([registry.size, registry.signInPaused, fake.live.size, fake.calls.length]).toEqual([2, true, 2, 2]);
      registry.handleConnectionState("ConnectionDisrupted");
      await vi.advanceTimersByTimeAsync(60_000);
      expect(fake.calls).toHaveLength(2);
      registry.signedIn(account);
      await vi.advanceTimersByTimeAsync(1_000);
      expect(fake.calls.slice(2).map(({ id }) => id)).toEqual(subscribed);
      expect([registry.size, registry.signInPaused, fake.live.size]).toEqual([size, false, size]);
    },
  );

  it("pauses the entries when a start refused for its tokens finds the sign-in gone, and leaves delivering ones be", async () => {
    const { fake, deps, registry, register } = setup({
      ensureValidSession: vi.fn(async () => false),
      account: () => "host-1",
    });
    register("a");
    register("b");
    fake.calls[0].handlers.started?.();
    fake.calls[1].handlers.error?.(new Error("Unauthorized"));
    await vi.advanceTimersByTimeAsync(60_000);
    expect([vi.mocked(deps.onSessionExpired).mock.calls.length, registry.signInPaused, fake.calls.length]).toEqual([
      1,
      true,
      2,
    ]);
    registry.signedIn("host-1");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(fake.calls.slice(2).map(({ id }) => id)).toEqual(["b"]);
  });

  it("goes on when the session could not be checked: no expiry, entries kept and subscribed again", async () => {
    const { fake, deps, registry, register, recover } = setup({
      ensureValidSession: vi.fn(async () => Promise.reject(new Error("Network error"))),
    });
    register("a");
    recover();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(deps.onSessionExpired).not.toHaveBeenCalled();
    expect(registry.size).toBe(1);
    expect(fake.calls).toHaveLength(2);
    expect(logger.warn).toHaveBeenCalledWith("subscriptions: session check failed; subscribing again anyway", {
      error: "Network error",
    });
  });

  it("tries an entry three times (100 then 200 ms apart), raises one alert and retries it alone after 5, 10, 20, 30, 30 s", async () => {
    const { fake, deps, register, recover } = setup();
    register("a");
    register("b");
    recover();
    fake.failNext(3);
    await vi.advanceTimersByTimeAsync(500);
    const attempts = () => fake.calls.slice(2).filter(({ id }) => id === "a").length;
    expect(attempts()).toBe(1);
    await vi.advanceTimersByTimeAsync(100);
    expect(attempts()).toBe(2);
    await vi.advanceTimersByTimeAsync(200);
    expect(attempts()).toBe(3);
    expect(deps.onSubscriptionFailed).toHaveBeenCalledTimes(1);
    expect(deps.onSubscriptionFailed).toHaveBeenCalledWith("a", { sessionId: "a" });
    await vi.advanceTimersByTimeAsync(100);
    expect(fake.calls.at(-1)?.id).toBe("b");

    fake.failNext(5);
    // The solo retries are due 5, 10, 20, 30 and 30 s apart, the first 5 s after the third failure (100 ms ago).
    for (const gap of [4_900, 10_000, 20_000, 30_000, 30_000]) {
      const before = attempts();
      await vi.advanceTimersByTimeAsync(gap - 1);
      expect(attempts()).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      expect(attempts()).toBe(before + 1);
    }
    expect(deps.onSubscriptionFailed).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(fake.live.size).toBe(2);
  });

  it("raises one alert per failing entry", async () => {
    const { fake, deps, register, recover } = setup();
    register("a");
    register("b");
    recover();
    fake.failNext(6);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(vi.mocked(deps.onSubscriptionFailed).mock.calls.map(([id]) => id)).toEqual(["a", "b"]);
  });

  it("cancels a pending solo retry on unregister and on unregisterAll; a retry for a gone entry does nothing", async () => {
    const { fake, registry, register, recover } = setup();
    register("a");
    register("b");
    recover();
    fake.failNext(6);
    await vi.advanceTimersByTimeAsync(2_000);
    const count = fake.calls.length;
    registry.unregister("a");
    registry.unregisterAll();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fake.calls.length).toBe(count);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("skips entries unregistered or replaced while it runs, and the entries registered meanwhile are not part of it", async () => {
    const { fake, registry, register, recover } = setup();
    for (const id of ["a", "b", "c"]) register(id);
    recover();
    await vi.advanceTimersByTimeAsync(500);
    registry.unregister("b");
    register("c");
    register("d");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(fake.calls.map(({ id }) => id)).toEqual(["a", "b", "c", "a", "c", "d"]);
    expect(fake.live.size).toBe(3);
  });

  it("runs one pass at a time: one asked for while another runs follows it", async () => {
    const { fake, register, recover } = setup();
    for (const id of ["a", "b", "c"]) register(id);
    recover();
    // The pass from 500 ms: "a" twice refused, then subscribed at 800, "b" at 900, "c" at 1,000, done at 1,100.
    fake.failNext(2);
    await vi.advanceTimersByTimeAsync(550);
    // Its reconnection at 1,070 asks for a pass while the first still runs.
    await vi.advanceTimersByTimeAsync(20);
    recover();
    await vi.advanceTimersByTimeAsync(3_000);
    const passes = fake.calls.slice(3).map(({ id }, index) => [id, fake.times[3 + index] - fake.times[2]]);
    expect(passes).toEqual([
      ["a", 500],
      ["a", 600],
      ["a", 800],
      ["b", 900],
      ["c", 1_000],
      ["a", 1_100],
      ["b", 1_200],
      ["c", 1_300],
    ]);
    expect(fake.live.size).toBe(3);
  });

  it("overlapping passes leave each entry with one live subscription through the adapter", async () => {
    const sources: { id: string; closed: boolean }[] = [];
    const subscribe = adaptGraphqlSubscribe((_query, variables) => ({
      subscribe: () => {
        const source = { id: String(variables.sessionId), closed: false };
        sources.push(source);
        return { unsubscribe: () => void (source.closed = true) };
      },
    }));
    const { registry, register, recover } = setup({ subscribe });
    const ids = Array.from({ length: 10 }, (_, index) => `e${index}`);
    for (const id of ids) register(id);
    recover();
    await vi.advanceTimersByTimeAsync(700);
    recover();
    await vi.advanceTimersByTimeAsync(800);
    expect(sources.length).toBeGreaterThan(10 + 10);
    expect(sources.length).toBeLessThan(10 + 20);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(sources).toHaveLength(30);
    const open = sources.filter(({ closed }) => !closed).map(({ id }) => id);
    expect(open.sort()).toEqual(ids);
    expect(registry.size).toBe(10);
  });
});

describe("a disruption that lasts", () => {
  it("subscribes every entry again after 5, 10, 10, 10, 10 s until the connection is back, telling the host once from the second retry", async () => {
    const { fake, deps, registry, register } = setup();
    register("a");
    register("b");
    registry.handleConnectionState("ConnectionDisrupted");
    const retried = () => fake.calls.slice(2).map(({ id }) => id);
    // The client tries with each new subscription and fails again, or gives up: the schedule goes on.
    const flaps = ["Connecting", "ConnectionDisrupted", "Disconnected"];
    let elapsed = 0;
    for (const [index, due] of [5_000, 15_000, 25_000, 35_000, 45_000].entries()) {
      await vi.advanceTimersByTimeAsync(due - 1 - elapsed);
      expect(retried()).toHaveLength(2 * index);
      expect(deps.onOutage).toHaveBeenCalledTimes(index < 2 ? 0 : 1);
      await vi.advanceTimersByTimeAsync(1_000);
      elapsed = due + 999;
      expect(retried()).toEqual(Array.from({ length: index + 1 }, () => ["a", "b"]).flat());
      for (const state of flaps) registry.handleConnectionState(state);
    }
    expect(deps.onOutage).toHaveBeenCalledTimes(1);
    expect(deps.onSubscriptionFailed).not.toHaveBeenCalled();
    expect(fake.live.size).toBe(2);
    expect(vi.mocked(logger.warn).mock.calls.map(([message]) => message)).toEqual([
      "subscriptions: real-time connection disrupted",
      ...Array.from(
        { length: 5 },
        () => "subscriptions: real-time connection still disrupted; subscribing every entry again",
      ),
    ]);

    registry.handleConnectionState("Connecting");
    registry.handleConnectionState("Connected");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(deps.ensureValidSession).toHaveBeenCalledTimes(1);
    expect(retried()).toHaveLength(12);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(retried()).toHaveLength(12);
    expect(deps.onOutage).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    [0, [4_000, 8_000, 8_000, 8_000, 8_000], [4_000, 8_000, 16_000, 24_000, 24_000]],
    [1, [6_000, 10_000, 10_000, 10_000, 10_000], [6_000, 12_000, 24_000, 30_000, 30_000]],
  ])(
    "spreads the outage's retries and an entry's own by the back-off's jitter (random %d)",
    async (random, outage, solo) => {
      const { fake, registry, register } = setup({ random: () => random });
      register("a");
      registry.handleConnectionState("ConnectionDisrupted");
      await vi.advanceTimersByTimeAsync(60_000);
      expect(fake.times.slice(1, 6).map((time, index) => time - fake.times[index])).toEqual(outage);

      registry.handleConnectionState("Connected");
      await vi.advanceTimersByTimeAsync(1_000);
      // The service refuses the entry, then each of its solo retries before it delivers anything.
      for (const gap of solo) {
        const count = fake.calls.length;
        fake.calls.at(-1)?.handlers.error?.(new Error("refused"));
        await vi.advanceTimersByTimeAsync(gap - 1);
        expect(fake.calls).toHaveLength(count);
        await vi.advanceTimersByTimeAsync(1);
        expect(fake.calls).toHaveLength(count + 1);
      }
    },
  );

  it("renews the tokens a start was refused for, once at a time, and again after a check the pool left unanswered", async () => {
    const { fake, deps, register } = setup({ ensureValidSession: vi.fn(() => new Promise<boolean>(() => undefined)) });
    register("a");
    fake.calls.at(-1)?.handlers.error?.(new Error("Unauthorized"));
    fake.calls.at(-1)?.handlers.error?.(new Error("Unauthorized"));
    expect(deps.ensureValidSession).toHaveBeenCalledTimes(1);
    expect(deps.ensureValidSession).toHaveBeenCalledWith(true);
    await vi.advanceTimersByTimeAsync(SESSION_CHECK_LIMIT_MS);
    fake.calls.at(-1)?.handlers.error?.(new Error("Connection failed: UnauthorizedException"));
    expect(deps.ensureValidSession).toHaveBeenCalledTimes(2);
    expect(deps.onSessionExpired).not.toHaveBeenCalled();
  });

  it.each([
    ["back before the second retry", (registry: SubscriptionRegistry) => registry.handleConnectionState("Connected")],
    ["with its entries gone", (registry: SubscriptionRegistry) => registry.unregisterAll()],
  ])("asks nothing of the host %s", async (_, meanwhile) => {
    const { fake, deps, registry, register } = setup();
    register("a");
    registry.handleConnectionState("ConnectionDisruptedPendingNetwork");
    await vi.advanceTimersByTimeAsync(14_000);
    meanwhile(registry);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(deps.onOutage).not.toHaveBeenCalled();
    // Registered, subscribed again at 5 s, and by the pass after the recovery.
    expect(fake.calls.length).toBeLessThanOrEqual(3);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("raises no alert of an entry's own while the outage it told of lasts, nor before the pass after it", async () => {
    const { observers, subscribe } = failingSources();
    const { deps, registry, register } = setup({ subscribe });
    register("a");
    registry.handleConnectionState("ConnectionDisrupted");
    await vi.advanceTimersByTimeAsync(15_000);
    expect([observers.length, vi.mocked(deps.onOutage).mock.calls.length]).toEqual([3, 1]);
    observers[2].error?.(new Error("start ack timeout"));
    registry.handleConnectionState("Connected");
    observers.at(-1)?.error?.(new Error("Duplicated operation"));
    expect(deps.onSubscriptionFailed).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1_000);
    observers.at(-1)?.error?.(new Error("ended later"));
    expect(deps.onSubscriptionFailed).toHaveBeenCalledTimes(1);
  });

  it("starts no retries while nothing is registered, and a later disruption starts them afresh", async () => {
    const { fake, deps, registry, register } = setup();
    registry.handleConnectionState("ConnectionDisrupted");
    register("a");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fake.calls).toHaveLength(1);
    registry.handleConnectionState("Connecting");
    registry.handleConnectionState("ConnectionDisrupted");
    await vi.advanceTimersByTimeAsync(15_000);
    expect(fake.calls).toHaveLength(3);
    expect(deps.onOutage).toHaveBeenCalledTimes(1);
  });
});

describe("a live subscription that the service refuses or ends with an error", () => {
  it("reaches the entry's error handler, raises the one alert and starts the solo retry", async () => {
    const { observers, subscribe } = failingSources();
    const { deps, register } = setup({ subscribe });
    const handlers = register("overlay-lang-s1-fr");
    observers[0].error?.({ errors: [{ message: "Connection failed: refused" }] });
    expect(handlers.error).toHaveBeenCalledWith(new Error("Connection failed: refused"));
    expect(deps.onSubscriptionFailed).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(observers).toHaveLength(2);

    observers[1].error?.({ errors: [{ message: "refused again" }] });
    await vi.advanceTimersByTimeAsync(9_999);
    expect(observers).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(observers).toHaveLength(3);
    expect(deps.onSubscriptionFailed).toHaveBeenCalledTimes(1);

    observers[2].next({ data: {} });
    observers[2].error?.({ errors: [{ message: "ended later" }] });
    expect(deps.onSubscriptionFailed).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(observers).toHaveLength(4);
  });

  it("is ignored once its entry is gone or replaced", async () => {
    const { observers, subscribe } = failingSources();
    const { deps, registry, register } = setup({ subscribe });
    register("a");
    register("a");
    observers[0].error?.(new Error("old one"));
    registry.unregister("a");
    observers[1].error?.(new Error("gone"));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(deps.onSubscriptionFailed).not.toHaveBeenCalled();
    expect(observers).toHaveLength(2);
  });
});

describe("telling the host a fault is over", () => {
  const notice = () => ({ over: vi.fn(), withdraw: vi.fn() });

  it("tells the outage over once every entry is subscribed again and its start acknowledged", async () => {
    const outage = notice();
    const { fake, deps, registry, register } = setup({ onOutage: vi.fn(() => outage) });
    register("a");
    register("b");
    const start = (id: string, index = -1) =>
      fake.calls
        .filter((call) => call.id === id)
        .at(index)
        ?.handlers.started?.();
    // Delivering before the cut is no sign of delivering after it.
    start("a");
    start("b");
    registry.handleConnectionState("ConnectionDisrupted");
    await vi.advanceTimersByTimeAsync(15_000);
    expect(deps.onOutage).toHaveBeenCalledTimes(1);
    registry.handleConnectionState("Connected");
    await vi.advanceTimersByTimeAsync(1_000);
    start("a");
    start("b", -2);
    expect(outage.over).not.toHaveBeenCalled();
    start("b");
    expect([outage.over.mock.calls.length, outage.withdraw.mock.calls.length]).toEqual([1, 0]);
    // Over once: a later disruption that clears by itself tells nothing more.
    registry.handleConnectionState("ConnectionDisrupted");
    registry.handleConnectionState("Connected");
    await vi.advanceTimersByTimeAsync(1_000);
    start("a");
    start("b");
    expect([vi.mocked(deps.onOutage).mock.calls.length, outage.over.mock.calls.length]).toEqual([1, 1]);
  });

  it("tells an entry the service refused with its variables, over once it delivers again, withdrawn with the entry", async () => {
    const notices = [notice(), notice()];
    const { fake, deps, registry } = setup({ onSubscriptionFailed: vi.fn(() => notices.shift()) });
    const [french, german] = notices;
    registry.register("overlay-lang-s1-fr", "q", { sessionId: "s1", language: "fr" }, { next: vi.fn() });
    registry.register("overlay-lang-s1-de", "q", { sessionId: "s1", language: "de" }, { next: vi.fn() });
    for (const call of [...fake.calls]) call.handlers.error?.(new Error("refused"));
    expect(vi.mocked(deps.onSubscriptionFailed).mock.calls).toEqual([
      ["overlay-lang-s1-fr", { sessionId: "s1", language: "fr" }],
      ["overlay-lang-s1-de", { sessionId: "s1", language: "de" }],
    ]);
    await vi.advanceTimersByTimeAsync(5_000);
    fake.calls.at(-2)?.handlers.next({ data: {} });
    expect(french.over).toHaveBeenCalledTimes(1);
    registry.unregister("overlay-lang-s1-de");
    expect([german.over.mock.calls.length, german.withdraw.mock.calls.length]).toEqual([0, 1]);
    // Told once: failing again before delivering tells nothing more.
    fake.calls.at(-2)?.handlers.error?.(new Error("ended"));
    expect(deps.onSubscriptionFailed).toHaveBeenCalledTimes(3);
  });

  it("after the pass that follows a told outage, tells on its own an entry still down, and the outage over without it", async () => {
    const outage = notice();
    const { fake, deps, registry, register } = setup({ onOutage: () => outage });
    register("a");
    register("b");
    registry.handleConnectionState("ConnectionDisrupted");
    await vi.advanceTimersByTimeAsync(15_000);
    registry.handleConnectionState("Connected");
    // The pass subscribes a 500 ms after "Connected", b 100 ms later.
    await vi.advanceTimersByTimeAsync(550);
    fake.calls.at(-1)?.handlers.started?.();
    expect(fake.calls.at(-1)?.id).toBe("a");
    await vi.advanceTimersByTimeAsync(100);
    fake.calls.at(-1)?.handlers.error?.(new Error("refused"));
    expect([vi.mocked(deps.onSubscriptionFailed).mock.calls.length, outage.over.mock.calls.length]).toEqual([0, 0]);
    await vi.advanceTimersByTimeAsync(100);
    expect(vi.mocked(deps.onSubscriptionFailed).mock.calls).toEqual([["b", { sessionId: "b" }]]);
    expect(outage.over).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["unregistered", (registry: SubscriptionRegistry) => registry.unregister("a")],
    ["all unregistered", (registry: SubscriptionRegistry) => registry.unregisterAll()],
  ])("withdraws the outage's notice once no entry is left to come back: %s", async (_, drop) => {
    const outage = notice();
    const { registry, register } = setup({ onOutage: () => outage });
    register("a");
    registry.handleConnectionState("ConnectionDisrupted");
    await vi.advanceTimersByTimeAsync(15_000);
    // An entry registered anew under its id is still to come back.
    register("a");
    expect(outage.withdraw).not.toHaveBeenCalled();
    drop(registry);
    expect([outage.over.mock.calls.length, outage.withdraw.mock.calls.length]).toEqual([0, 1]);
  });
});

describe("proving the connection on a sign that a connection to the service broke", () => {
  /** A registry over signs with two entries subscribed and the connection open; what the other roads hear. */
  function connected() {
    const signs = new ConnectionSigns();
    const heard = { lost: vi.fn(), back: vi.fn() };
    signs.onLost(heard.lost);
    signs.onBack(heard.back);
    const made = setup({ signs });
    const handlers = [made.register("a"), made.register("b")];
    made.registry.handleConnectionState("Connected");
    const probes = () => made.fake.calls.filter(({ id }) => id === PROBE_ID);
    return { ...made, signs, heard, handlers, probes };
  }

  it.each([
    ["a beat lost", ({ signs }: ReturnType<typeof connected>) => signs.lost("beat")],
    ["the audio lost", ({ signs }: ReturnType<typeof connected>) => signs.lost("audio")],
    ["the page's network back", ({ signs }: ReturnType<typeof connected>) => signs.lost("network")],
    [
      "the client's keep-alive alert",
      ({ registry }: ReturnType<typeof connected>) => registry.handleConnectionState("ConnectedPendingKeepAlive"),
    ],
  ])("%s makes the open connection send at once: one probe of the first entry's, whatever else comes", (_, sign) => {
    const made = connected();
    const { fake, signs, probes } = made;
    sign(made);
    signs.lost("beat");
    signs.lost("audio");
    expect(probes().map(({ query, variables }) => ({ query, variables }))).toEqual([
      { query: "subscription a", variables: { sessionId: "a" } },
    ]);
    expect(fake.live).toContain(probes()[0]);
    probes()[0].handlers.started?.();
    expect(fake.live).not.toContain(probes()[0]);
    expect([...fake.live].map(({ id }) => id)).toEqual(["a", "b"]);
    // A road's next loss before it answers again proves nothing new; once it has answered, its loss probes again.
    signs.lost("beat");
    expect(probes()).toHaveLength(1);
    signs.answered("beat");
    signs.lost("beat");
    expect(probes()).toHaveLength(2);
  });

  it.each([
    ["acknowledges its start", (request: SubscribeRequest) => request.handlers.started?.()],
    ["delivers a message", (request: SubscribeRequest) => request.handlers.next({ data: {} })],
    ["refuses it", (request: SubscribeRequest) => request.handlers.error?.(new Error("refused"))],
  ])("a service that %s has answered: the probe ends, the entries hear nothing of it", (_, answer) => {
    const { fake, signs, probes, handlers } = connected();
    signs.lost("beat");
    answer(probes()[0]);
    expect(fake.live).not.toContain(probes()[0]);
    expect(
      handlers.flatMap(({ next, error }) => [...vi.mocked(next).mock.calls, ...vi.mocked(error).mock.calls]),
    ).toEqual([]);
  });

  it.each([
    ["its own road's sign", (made: ReturnType<typeof connected>) => made.signs.lost("realtime")],
    [
      "a connection already disrupted",
      (made: ReturnType<typeof connected>) => {
        made.registry.handleConnectionState("ConnectionDisrupted");
        made.signs.lost("beat");
      },
    ],
    [
      "a connection still connecting",
      (made: ReturnType<typeof connected>) => {
        made.registry.handleConnectionState("Connecting");
        made.signs.lost("beat");
      },
    ],
    [
      "no entry",
      (made: ReturnType<typeof connected>) => {
        made.registry.unregisterAll();
        made.signs.lost("beat");
      },
    ],
  ])("probes nothing on %s", (_, meanwhile) => {
    const made = connected();
    meanwhile(made);
    expect(made.probes()).toEqual([]);
  });

  it("a dead connection's disruption is told to the other roads once, every entry comes back, and the probe ends once the client's next connection answers it", async () => {
    const { fake, registry, signs, heard, probes } = connected();
    signs.lost("beat");
    registry.handleConnectionState("ConnectionDisrupted");
    registry.handleConnectionState("ConnectionDisruptedPendingNetwork");
    // Ended while its start waits unacknowledged, the client would keep it pending and later report a disruption.
    expect(fake.live).toContain(probes()[0]);
    expect(heard.lost.mock.calls).toEqual([
      ["beat", "refused"],
      ["realtime", "refused"],
    ]);
    await vi.advanceTimersByTimeAsync(5_100);
    expect(fake.calls.slice(3).map(({ id }) => id)).toEqual(["a", "b"]);
    registry.handleConnectionState("Connected");
    expect(heard.back.mock.calls).toEqual([["realtime"]]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(fake.calls.slice(5).map(({ id }) => id)).toEqual(["a", "b"]);
    probes()[0].handlers.started?.();
    expect(fake.live).not.toContain(probes()[0]);
    expect(probes()).toHaveLength(1);
  });

  it("through an outage, another road hearing the service answer again subscribes every entry again at once", async () => {
    const { fake, deps, registry, signs } = connected();
    registry.handleConnectionState("ConnectionDisrupted");
    await vi.advanceTimersByTimeAsync(5_100);
    expect(fake.calls).toHaveLength(4);
    // The outage's pass is in its last pause: the next follows it.
    signs.answered("beat");
    expect(fake.calls).toHaveLength(4);
    await vi.advanceTimersByTimeAsync(100);
    expect(fake.calls.slice(4).map(({ id }) => id)).toEqual(["a"]);
    await vi.advanceTimersByTimeAsync(100);
    expect(fake.calls).toHaveLength(6);
    // The outage's own schedule goes on, and the host is told of it at its second retry as before.
    expect(deps.onOutage).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(9_699);
    expect(fake.calls).toHaveLength(6);
    await vi.advanceTimersByTimeAsync(201);
    expect(fake.calls).toHaveLength(8);
    expect(deps.onOutage).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a beat left unanswered", ({ signs }: ReturnType<typeof connected>) => signs.lost("beat", "silent")],
    ["the audio's pings left unanswered", ({ signs }: ReturnType<typeof connected>) => signs.lost("audio", "silent")],
    [
      "the client's keep-alive alert while a beat waits for an answer",
      ({ signs, registry }: ReturnType<typeof connected>) => {
        signs.lost("beat", "silent");
        registry.handleConnectionState("ConnectedPendingKeepAlive");
      },
    ],
  ])("%s probes nothing while the network may hold packets; the first answer after it probes", (_, sign) => {
    const made = connected();
    sign(made);
    expect(made.probes()).toEqual([]);
    made.signs.answered("audio");
    expect(made.probes()).toHaveLength(1);
  });

  it("a probe made once another road heard the service answer and unanswered since proves the connection stuck: nothing more starts on it, every subscription ends at the client once the client gives up on the probe, and every entry subscribes once the client has closed it", async () => {
    const { fake, registry, signs, probes, register } = connected();
    signs.lost("beat", "silent");
    signs.answered("audio");
    expect(probes()).toHaveLength(1);
    // The client reports each start it makes as a connection under way until the service acknowledges one.
    registry.handleConnectionState("Connecting");
    await vi.advanceTimersByTimeAsync(STUCK_PROBE_LIMIT_MS);
    const made = fake.calls.length;
    register("c");
    signs.lost("beat", "silent");
    signs.answered("beat");
    expect(fake.calls).toHaveLength(made);
    // The client gives up on the probe's start, reports its connection disrupted and keeps the socket.
    await vi.advanceTimersByTimeAsync(CLIENT_START_LIMIT_MS - STUCK_PROBE_LIMIT_MS);
    registry.handleConnectionState("ConnectionDisrupted");
    expect(fake.live.size).toBe(0);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(fake.calls).toHaveLength(made);
    // Left with no subscription, the client closes the socket; the entries make it open the next one.
    registry.handleConnectionState("Disconnected");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(fake.calls.slice(made).map(({ id }) => id)).toEqual(["a", "b", "c"]);
    expect([...fake.live].map(({ id }) => id)).toEqual(["a", "b", "c"]);
  });

  it.each([
    [
      "the probe answered after its limit",
      ({ probes }: ReturnType<typeof connected>) => probes()[0].handlers.started?.(),
    ],
    [
      "a reset before the client gave up on the probe",
      ({ registry }: ReturnType<typeof connected>) => registry.handleConnectionState("ConnectionDisrupted"),
    ],
  ])(
    "%s shows a connection that is not stuck: what it carries stays, and what is started goes on it",
    async (_, answer) => {
      const made = connected();
      made.signs.lost("beat", "silent");
      made.signs.answered("audio");
      await vi.advanceTimersByTimeAsync(STUCK_PROBE_LIMIT_MS);
      answer(made);
      made.register("c");
      expect(made.fake.calls.map(({ id }) => id)).toEqual(["a", "b", PROBE_ID, "c"]);
      expect([...made.fake.live].map(({ id }) => id)).toEqual(expect.arrayContaining(["a", "b", "c"]));
    },
  );

  it("a probe whose connection was reset and replaced before its limit proves nothing stuck: what is started goes on the new one", async () => {
    const { fake, registry, signs, register } = connected();
    signs.lost("beat", "silent");
    signs.answered("audio");
    registry.handleConnectionState("ConnectionDisrupted");
    registry.handleConnectionState("Connected");
    await vi.advanceTimersByTimeAsync(STUCK_PROBE_LIMIT_MS);
    const made = fake.calls.length;
    register("c");
    expect(fake.calls.slice(made).map(({ id }) => id)).toEqual(["c"]);
    await vi.advanceTimersByTimeAsync(CLIENT_START_LIMIT_MS);
    registry.handleConnectionState("ConnectionDisrupted");
    expect([...fake.live].map(({ id }) => id)).toEqual(expect.arrayContaining(["a", "b", "c"]));
  });

  it("tells the other roads the service answers once an entry delivers again", () => {
    const { fake, signs, heard } = connected();
    signs.lost("audio");
    fake.calls[1].handlers.next({ data: {} });
    expect(heard.back.mock.calls).toEqual([["realtime"]]);
  });

  it("lets an unanswered probe go after 20 s, so that the next sign probes again", async () => {
    const { fake, signs, probes } = connected();
    signs.lost("beat");
    await vi.advanceTimersByTimeAsync(19_999);
    signs.lost("beat");
    expect(probes()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.live).not.toContain(probes()[0]);
    signs.lost("beat");
    expect(probes()).toHaveLength(2);
  });
});

describe("adaptGraphqlSubscribe", () => {
  it("ends an id's subscription before the next starts, and unregisters by id or all", () => {
    const log: string[] = [];
    const subscribe = adaptGraphqlSubscribe((query, variables, authMode) => {
      log.push(`start ${query} ${JSON.stringify(variables)} ${authMode}`);
      return { subscribe: () => ({ unsubscribe: () => void log.push(`end ${query}`) }) };
    });
    const request = (id: string) => ({ id, query: id, variables: { v: 1 }, handlers: { next: () => undefined } });
    subscribe(request("a"));
    subscribe({ ...request("a"), authMode: "userPool" });
    subscribe(request("b"));
    expect(subscribe.unregister?.("x")).toBe(false);
    expect(subscribe.unregister?.("a")).toBe(true);
    expect(subscribe.unregister?.("a")).toBe(false);
    subscribe.unregisterAll?.();
    expect(log).toEqual([
      'start a {"v":1} undefined',
      "end a",
      'start a {"v":1} userPool',
      'start b {"v":1} undefined',
      "end a",
      "end b",
    ]);
  });

  it("tells a subscription of its acknowledged start once the client is done with it, named by variables of its own", async () => {
    let acknowledge: (variables: unknown) => void = () => undefined;
    const given: Record<string, unknown>[] = [];
    const subscribe = adaptGraphqlSubscribe(
      (_query, variables) => {
        given.push(variables);
        return { subscribe: () => ({ unsubscribe: () => undefined }) };
      },
      (listener) => ((acknowledge = listener), () => undefined),
    );
    const started = [vi.fn(), vi.fn()];
    const variables = { sessionId: "s1", language: "fr" };
    const handles = started.map((callback, index) =>
      subscribe({ id: `e${index}`, query: "q", variables, handlers: { next: vi.fn(), started: callback } }),
    );
    expect(given).toEqual([variables, variables]);
    acknowledge(variables);
    acknowledge(given[1]);
    // A handler that ends its subscription must not do so while the client still handles the acknowledgement.
    expect(started[1]).not.toHaveBeenCalled();
    await Promise.resolve();
    expect([started[0].mock.calls.length, started[1].mock.calls.length]).toEqual([0, 1]);
    acknowledge(given[0]);
    handles[0].unsubscribe();
    await Promise.resolve();
    expect(started[0]).not.toHaveBeenCalled();
  });

  it.each([
    ["its start is acknowledged on the client's next connection", 5_000, "acknowledged"],
    // A network that held the start for a minute delivers it then: the service starts it and acknowledges it.
    ["its start, held by the network past the client's own limit, is acknowledged", 60_000, "acknowledged"],
    ["a message comes through it", 5_000, "message"],
    ["the service refuses it", 5_000, "error"],
  ] as const)(
    "ends a subscription ended before its start was acknowledged only once %s, telling its handlers nothing more",
    async (_, endedAfterMs, answer) => {
      let acknowledge: (variables: unknown) => void = () => undefined;
      const sources: { variables: unknown; observer: MessageObserver; closed: boolean }[] = [];
      const subscribe = adaptGraphqlSubscribe(
        (_query, variables) => ({
          subscribe: (observer) => {
            const source = { variables, observer, closed: false };
            sources.push(source);
            return { unsubscribe: () => void (source.closed = true) };
          },
        }),
        (listener) => ((acknowledge = listener), () => undefined),
      );
      const handlers = { next: vi.fn(), started: vi.fn() };
      subscribe({ id: "e", query: "q", variables: { sessionId: "s1" }, handlers }).unsubscribe();
      // The entry's next subscription goes on meanwhile.
      subscribe({ id: "e", query: "q", variables: { sessionId: "s1" }, handlers: { next: vi.fn() } });
      await vi.advanceTimersByTimeAsync(endedAfterMs - 1);
      expect(sources.map(({ closed }) => closed)).toEqual([false, false]);
      if (answer === "acknowledged") acknowledge(sources[0].variables);
      if (answer === "message") sources[0].observer.next({ data: {} });
      if (answer === "error") sources[0].observer.error?.({ errors: [{ message: "Unauthorized" }] });
      await vi.advanceTimersByTimeAsync(1);
      expect(sources.map(({ closed }) => closed)).toEqual([true, false]);
      expect([handlers.next.mock.calls, handlers.started.mock.calls]).toEqual([[], []]);
    },
  );

  /** The adapter over starts the service never answers, with whether each was ended at the client. */
  const silentStarts = () => {
    const sources: { closed: boolean }[] = [];
    const subscribe = adaptGraphqlSubscribe(
      () => ({
        subscribe: () => {
          const source = { closed: false };
          sources.push(source);
          return { unsubscribe: () => void (source.closed = true) };
        },
      }),
      () => () => undefined,
    );
    return { sources, subscribe };
  };

  it(`keeps at most ${UNACKNOWLEDGED_KEPT_LIMIT} subscriptions ended unacknowledged, ending the oldest past it`, () => {
    const { sources, subscribe } = silentStarts();
    for (let pass = 0; pass <= UNACKNOWLEDGED_KEPT_LIMIT; pass++)
      subscribe({ id: "e", query: "q", variables: {}, handlers: { next: vi.fn() } }).unsubscribe();
    expect(sources.filter(({ closed }) => closed)).toEqual([sources[0]]);
  });

  it("ends at once every subscription when all are unregistered, those waiting for an acknowledgement too", () => {
    const { sources, subscribe } = silentStarts();
    subscribe({ id: "a", query: "q", variables: {}, handlers: { next: vi.fn() } }).unsubscribe();
    subscribe({ id: "b", query: "q", variables: {}, handlers: { next: vi.fn() } });
    expect(sources.map(({ closed }) => closed)).toEqual([false, false]);
    subscribe.unregisterAll?.();
    expect(sources.map(({ closed }) => closed)).toEqual([true, true]);
  });

  it("lets a failing start function's error through, holding nothing for the id", () => {
    const subscribe = adaptGraphqlSubscribe(() => {
      throw new Error("GraphQL client did not return a subscription");
    });
    expect(() => subscribe({ id: "a", query: "q", variables: {}, handlers: { next: () => undefined } })).toThrow(
      "GraphQL client did not return a subscription",
    );
    expect(subscribe.unregister?.("a")).toBe(false);
  });

  it.each([
    ["an error", new Error("boom"), "boom"],
    [
      "the library's error record",
      { errors: [{ message: "Connection failed: x" }, { message: "y" }] },
      "Connection failed: x",
    ],
    ["a text", "socket closed", "socket closed"],
  ])("turns %s from the source into an error", (_, failure, text) => {
    const error = vi.fn();
    const subscribe = adaptGraphqlSubscribe(() => ({
      subscribe: (observer) => {
        observer.error?.(failure);
        return { unsubscribe: () => undefined };
      },
    }));
    subscribe({ id: "a", query: "q", variables: {}, handlers: { next: () => undefined, error } });
    expect(error).toHaveBeenCalledWith(new Error(text));
  });
});

describe("subscriptionData", () => {
  it.each([
    ["a data member", { data: { onX: 1 } }, { onX: 1 }],
    ["no data member", { onX: 1 }, { onX: 1 }],
    ["a null data member", { data: null }, undefined],
    ["a text", "message", undefined],
    ["null", null, undefined],
  ])("%s", (_, message, data) => {
    expect(subscriptionData(message)).toEqual(data);
  });
});
