// The roads to the service wired together as the application wires them, on fake timers: the real signs, the
// subscription registry over a healthy real-time connection, and the host's heartbeat. Each is tested alone
// against fakes of the others elsewhere; here what one road's answers do to another is counted.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { logger } from "../kernel/logger";
import { ConnectionHeartbeatStore, type ConnectionGateway } from "./heartbeat/connectionHeartbeatStore";
import { ConnectionSigns } from "../service/connectionSigns";
import { createSubscriptionRegistry, PROBE_ID, type SubscribeRequest } from "../service/subscriptionRegistry";

/** The round trip of every request and acknowledgement. */
const ROUND_TRIP_MS = 75;
const later = <T>(value: () => T) => new Promise<T>((resolve) => setTimeout(() => resolve(value()), ROUND_TRIP_MS));

/** A real-time connection that stays healthy: every start is acknowledged after a round trip. */
function healthyConnection() {
  const starts: SubscribeRequest[] = [];
  const subscribe = vi.fn((request: SubscribeRequest) => {
    starts.push(request);
    setTimeout(() => request.handlers.started?.(), ROUND_TRIP_MS);
    return { unsubscribe: () => undefined };
  });
  return { subscribe, probes: () => starts.filter(({ id }) => id === PROBE_ID).length };
}

function wired(beatFailure: () => unknown) {
  const signs = new ConnectionSigns();
  const connection = healthyConnection();
  const registry = createSubscriptionRegistry({
    ensureValidSession: async () => true,
    subscribe: connection.subscribe,
    onSessionExpired: vi.fn(),
    signs,
    random: () => 0.5,
  });
  registry.register("live-status-s1", "subscription OnSessionStatusUpdate", { sessionId: "s1" }, { next: vi.fn() });
  registry.handleConnectionState("Connected");
  const api = {
    heartbeat: vi.fn(() => later(beatFailure).then((failure) => Promise.reject(failure))),
    refreshTokens: vi.fn(async () => undefined),
    reportLatency: vi.fn(async () => true),
  } as unknown as ConnectionGateway;
  const heartbeat = new ConnectionHeartbeatStore({
    api,
    signs,
    onVisibilityRegained: () => () => undefined,
    log: { info: vi.fn(), warn: vi.fn() },
  });
  return { heartbeat, api, connection };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(logger, "info").mockImplementation(() => undefined);
  vi.spyOn(logger, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("beats that fail fast over a healthy real-time connection", () => {
  it.each([
    // The service answered: no loss, nothing to prove.
    [
      "the service answers with a resolver error",
      () => ({ data: null, errors: [{ message: "Resolver error" }] }),
      3,
      0,
    ],
    ["the service throttles", () => ({ data: null, errors: [{ message: "Rate exceeded" }] }), 3, 0],
    ["the service refuses the tokens", () => ({ data: null, errors: [{ message: "Unauthorized" }] }), 3, 0],
    // Nothing left this computer: no sign of the network.
    [
      "this computer holds no tokens",
      () => Object.assign(new Error("No federated jwt"), { name: "NoValidAuthTokens" }),
      3,
      0,
    ],
    // A connection refused: the real-time connection proves itself once, and its answer brings one catch-up.
    [
      "the network refuses the connection",
      () => ({ data: {}, errors: [{ message: "Failed to fetch", originalError: { name: "NetworkError" } }] }),
      4,
      1,
    ],
  ])("%s: beats at their period, one catch-up at most, a probe at most once", async (_, failure, beats, probes) => {
    const { heartbeat, api, connection } = wired(failure);
    heartbeat.startHeartbeat("s1", "c1", "HOST");
    await vi.advanceTimersByTimeAsync(60_000);
    heartbeat.stopHeartbeat();
    expect([vi.mocked(api.heartbeat).mock.calls.length, connection.probes()]).toEqual([beats, probes]);
  });
});
