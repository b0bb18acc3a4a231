import { runInAction } from "mobx";
import { describe, expect, it, vi } from "vitest";
import type { SubscriptionHandlers } from "../../service/subscriptionRegistry";

import {
  createLiveGateway,
  LiveSessionWiring,
  OwnedSubscriptions,
  subscribeHostForceDisconnect,
} from "./liveSessionWiring";
import { LiveSessionStore } from "./liveSessionStore";
import { ConnectionHeartbeatStore } from "../heartbeat/connectionHeartbeatStore";

/** A registry that keeps one entry per id, as the real one does. */
function fakeRegistry() {
  const entries = new Map<
    string,
    { query: string; variables: Record<string, unknown>; handlers: SubscriptionHandlers }
  >();
  const log: string[] = [];
  return {
    entries,
    log,
    register: vi.fn((id: string, query: string, variables: Record<string, unknown>, handlers: SubscriptionHandlers) => {
      log.push(`register ${id}`);
      entries.set(id, { query, variables, handlers });
    }),
    unregister: vi.fn((id: string) => (log.push(`unregister ${id}`), entries.delete(id))),
    push: (id: string, message: unknown) => entries.get(id)?.handlers.next(message),
  };
}

async function setup() {
  const api = {
    getSessionUsers: vi.fn(async () => []),
    fetchSessionInfo: vi.fn(async (sessionId: string) => ({ sessionId })),
    forceDisconnectUser: vi.fn(async () => true),
  };
  const log = { info: vi.fn(), warn: vi.fn() };
  const store = new LiveSessionStore({ log });
  const heartbeat = new ConnectionHeartbeatStore({
    log,
    randomUUID: () => "conn-1",
    onVisibilityRegained: () => () => undefined,
  });
  const registry = fakeRegistry();
  const wiring = new LiveSessionWiring({ store, heartbeat });
  return {
    wiring,
    api,
    store,
    heartbeat,
    registry,
    configure: () =>
      wiring.configure({ subscriptions: registry, api, getLatencyQuality: () => heartbeat.latencyQuality }),
  };
}

describe("before the wiring is configured", () => {
  it("binds nothing and disconnects nobody", async () => {
    const { wiring, registry } = await setup();
    wiring.bindHostSession("s1")();
    wiring.bindLiveSession("s1")();
    wiring.bindHostForceDisconnect("s1", "c1")();
    await expect(wiring.forceDisconnectViewer("s1", "u1")).resolves.toBe(false);
    expect(registry.register).not.toHaveBeenCalled();
  });
});

describe("binding a hosted session", () => {
  it("registers users and status, follows the connection id, and releases once in order", async () => {
    const { wiring, store, heartbeat, registry, configure } = await setup();
    configure();
    const release = wiring.bindHostSession("s1");
    expect(registry.log).toEqual(["register live-users-s1", "register live-status-s1"]);
    expect(registry.entries.get("live-users-s1")?.variables).toEqual({ sessionId: "s1" });
    expect(store.sessionId).toBe("s1");
    expect(store.trackedSubscriptionCount).toBe(2);

    heartbeat.initConnectionId();
    expect(registry.log.at(-1)).toBe("register host-force-disconnect-s1");
    runInAction(() => (heartbeat.currentConnectionId = "conn-2"));
    expect(registry.log.slice(-2)).toEqual([
      "unregister host-force-disconnect-s1",
      "register host-force-disconnect-s1",
    ]);
    const request = { sessionId: "s1", type: "DISCONNECT_REQUEST", targetConnectionId: "conn-1" };
    registry.push("host-force-disconnect-s1", { data: { onHostForceDisconnect: request } });
    expect(heartbeat.isDisplaced).toBe(false);
    registry.push("host-force-disconnect-s1", {
      data: { onHostForceDisconnect: { ...request, targetConnectionId: "conn-2" } },
    });
    expect(heartbeat).toMatchObject({ isDisplaced: true, displacedSessionId: "s1" });

    registry.log.length = 0;
    release();
    release();
    expect(registry.log).toEqual([
      "unregister host-force-disconnect-s1",
      "unregister live-users-s1",
      "unregister live-status-s1",
    ]);
    expect(store).toMatchObject({ sessionId: null, trackedSubscriptionCount: 0 });
    runInAction(() => (heartbeat.currentConnectionId = "conn-3"));
    expect(registry.log).toHaveLength(3);
  });

  it("hands each message's payload to the store, in either message form", async () => {
    const { wiring, store, registry, configure } = await setup();
    configure();
    wiring.bindLiveSession("s1");
    registry.push("live-users-s1", {
      data: {
        onSessionUsersUpdate: {
          sessionId: "s1",
          user: { cognitoUsername: "u1", connectionStatus: "ACTIVE", connectedAt: "soon" },
        },
      },
    });
    registry.push("live-users-s1", { onSessionUsersUpdate: { user: { cognitoUsername: "u2" } } });
    registry.push("live-status-s1", { onSessionStatusUpdate: { sessionId: "s1", type: "SESSION_ENDING_SOON" } });
    registry.push("live-status-s1", { data: { onSessionStatusUpdate: { sessionId: "s1", type: null } } });
    registry.push("live-status-s1", "noise");
    expect(store.users).toEqual([
      {
        cognitoUsername: "u1",
        connectionStatus: "ACTIVE",
        name: null,
        selectedLanguageName: null,
        selectedLanguageFlag: null,
        selectedVoice: null,
        latencyMs: null,
        isHost: null,
      },
    ]);
    expect(store.isEndingSoon).toBe(true);
    expect(store.statusEvents).toHaveLength(1);
  });

  it("a termination event ends the tracked subscriptions at the registry", async () => {
    const { wiring, store, registry, configure } = await setup();
    configure();
    wiring.bindHostSession("s1");
    registry.push("live-status-s1", { data: { onSessionStatusUpdate: { sessionId: "s1", type: "AUTO_NO_HOST" } } });
    expect(registry.entries.has("live-users-s1")).toBe(false);
    expect(registry.entries.has("live-status-s1")).toBe(false);
    expect(store).toMatchObject({ isSessionTerminated: true, requiresTeardown: true, trackedSubscriptionCount: 0 });
  });

  it("a take-over's subscription released after the host binding took its id leaves the host's in place", async () => {
    const { wiring, heartbeat, registry, configure } = await setup();
    configure();
    const releaseTakeover = wiring.bindHostForceDisconnect("s1", "conn-1");
    heartbeat.initConnectionId();
    const releaseHost = wiring.bindHostSession("s1");
    releaseTakeover();
    expect(registry.entries.has("host-force-disconnect-s1")).toBe(true);
    releaseHost();
    expect(registry.entries.has("host-force-disconnect-s1")).toBe(false);
  });

  it("keeps the registrations of two registries apart: each release ends its own", async () => {
    const { wiring, heartbeat, registry, configure } = await setup();
    configure();
    const takeoverRegistry = fakeRegistry();
    heartbeat.initConnectionId();
    const releaseHost = wiring.bindHostSession("s1");
    const releaseTakeover = subscribeHostForceDisconnect({
      subscriptions: new OwnedSubscriptions(takeoverRegistry),
      store: heartbeat,
      sessionId: "s1",
      connectionId: "c2",
    });
    releaseHost();
    expect(registry.entries.has("host-force-disconnect-s1")).toBe(false);
    expect(takeoverRegistry.entries.has("host-force-disconnect-s1")).toBe(true);
    releaseTakeover();
    expect(takeoverRegistry.entries.has("host-force-disconnect-s1")).toBe(false);
  });

  it("a registry that cannot subscribe fails the binding, the store staying entered", async () => {
    const { wiring, store, registry, configure } = await setup();
    configure();
    registry.register
      .mockImplementationOnce(() => undefined)
      .mockImplementationOnce(() => {
        throw new Error("GraphQL client did not return a subscription");
      });
    expect(() => wiring.bindLiveSession("s1")).toThrow("GraphQL client did not return a subscription");
    expect(store.sessionId).toBe("s1");
    expect(store.trackedSubscriptionCount).toBe(1);
  });

  it("disconnects a viewer through the gateway", async () => {
    const { wiring, api, configure } = await setup();
    configure();
    await expect(wiring.forceDisconnectViewer("s1", "u1")).resolves.toBe(true);
    expect(api.forceDisconnectUser).toHaveBeenCalledWith("s1", "u1");
  });
});

describe("createLiveGateway", () => {
  it("keeps times only when they are numbers", async () => {
    const gateway = createLiveGateway({
      getSessionUsers: async () => [{ cognitoUsername: "u", connectedAt: 5, lastActiveAt: "x", isHost: true }],
      fetchSessionInfo: async (sessionId) => ({ sessionId, startedAt: "2024-01-01" }),
    });
    await expect(gateway.getSessionUsers("s", false)).resolves.toEqual([
      {
        cognitoUsername: "u",
        connectedAt: 5,
        isHost: true,
        name: null,
        selectedLanguageName: null,
        selectedLanguageFlag: null,
        selectedVoice: null,
        latencyMs: null,
      },
    ]);
    await expect(gateway.fetchSessionInfo("s")).resolves.toEqual({ sessionId: "s" });
    expect(gateway.forceDisconnectUser).toBeUndefined();
  });
});
