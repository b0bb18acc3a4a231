import { afterEach, describe, expect, it, vi } from "vitest";
import { logger } from "../kernel/logger";
import { createSessionDeadline, type SessionDeadline } from "./sessionDeadline";
import {
  closeSessionAtDeadline,
  createSessionDeadlineCheck,
  type CloseResult,
  type SessionDeadlineCheckDeps,
} from "./sessionDeadlineCheck";
import { SessionDeadlineStore } from "./sessionDeadlineStore";

const NOW = Date.UTC(2025, 5, 1, 10, 0);
const MIN = 60_000;
const scope = { environment: "prod", region: "eu", userId: "host-1" };
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => vi.restoreAllMocks());

function setUp(overrides: Partial<SessionDeadlineCheckDeps> = {}, now = NOW) {
  let clock = now;
  const store = new SessionDeadlineStore({ storage: null, now: () => clock });
  const reports: Array<[string, CloseResult]> = [];
  const deps: SessionDeadlineCheckDeps = {
    deadlines: () => store.deadlines,
    sessionStatus: () => "ACTIVE",
    close: vi.fn(async (): Promise<CloseResult> => ({ ended: true })),
    openWarning: store.openWarning,
    forget: store.forget,
    recordCloseFailure: (id) => store.recordCloseFailure(id, clock),
    report: (deadline, result) => reports.push([deadline.sessionId, result]),
    ...overrides,
  };
  const check = createSessionDeadlineCheck(deps);
  return {
    store,
    deps,
    reports,
    check: () => check(new Date(clock)),
    advance: (ms: number) => (clock += ms),
    track: (sessionId: string, endsAt: number, extra: Partial<SessionDeadline> = {}) =>
      store.track({
        ...createSessionDeadline({ sessionId, sessionName: `Name ${sessionId}` }, scope, endsAt),
        ...extra,
      }),
  };
}

describe("createSessionDeadlineCheck", () => {
  it("forgets a session the host store knows as TERMINATED, silently", () => {
    const t = setUp({ sessionStatus: (id) => (id === "a" ? "TERMINATED" : "ACTIVE") });
    t.track("a", NOW - MIN);
    t.track("b", NOW + 60 * MIN);
    t.check();
    expect(t.store.deadlines.map((d) => d.sessionId)).toEqual(["b"]);
    expect(t.deps.close).not.toHaveBeenCalled();
    expect(t.reports).toEqual([]);
  });

  it("opens the warning while ending soon, and not once dismissed for this end", () => {
    const t = setUp();
    t.track("a", NOW + 10 * MIN);
    t.check();
    expect(t.store.warningSessionId).toBe("a");
    t.store.dismissWarning("a");
    t.check();
    expect(t.store.warningSessionId).toBeNull();
  });

  it("closes a due session once, forgets it and reports it", async () => {
    let finish: (result: CloseResult) => void = () => undefined;
    const close = vi.fn(() => new Promise<CloseResult>((resolve) => (finish = resolve)));
    const t = setUp({ close });
    t.track("a", NOW);
    t.check();
    await settle();
    t.check();
    expect(close).toHaveBeenCalledTimes(1);
    finish({ ended: true });
    await settle();
    expect(t.store.deadlines).toEqual([]);
    expect(t.reports).toEqual([["a", { ended: true }]]);
  });

  it("logs attempts 1 and 2 of a failing close, reports only the first, and waits out the pause", async () => {
    const warn = vi.spyOn(logger, "warn").mockImplementation(() => undefined);
    const close = vi.fn(async (): Promise<CloseResult> => {
      throw new Error("network down");
    });
    const t = setUp({ close });
    t.track("a", NOW);
    t.check();
    await settle();
    t.check();
    expect(close).toHaveBeenCalledTimes(1);
    t.advance(30_000);
    t.check();
    await settle();
    expect(close).toHaveBeenCalledTimes(2);
    expect(warn.mock.calls).toEqual([
      ["sessionDeadlineCheck: automatic close failed", { sessionId: "a", attempt: 1, reason: "network down" }],
      ["sessionDeadlineCheck: automatic close failed", { sessionId: "a", attempt: 2, reason: "network down" }],
    ]);
    expect(t.reports).toEqual([["a", { ended: false, reason: "network down" }]]);
    expect(t.store.get("a")).toMatchObject({ closeAttempts: 2, nextCloseAttemptAt: NOW + 30_000 + MIN });
  });

  it("before a retry, forgets a session the service reports TERMINATED; a failed read changes nothing", async () => {
    const fetchSessionStatus = vi.fn(async (id: string) => {
      if (id === "b") throw new Error("offline");
      return "TERMINATED";
    });
    const t = setUp({
      fetchSessionStatus,
      close: vi.fn(async (): Promise<CloseResult> => ({ ended: false, reason: "x" })),
    });
    t.track("first", NOW);
    t.track("a", NOW - MIN, { closeAttempts: 3, nextCloseAttemptAt: NOW - 1 });
    t.track("b", NOW - MIN, { closeAttempts: 1, nextCloseAttemptAt: NOW - 1 });
    vi.spyOn(logger, "warn").mockImplementation(() => undefined);
    t.check();
    await settle();
    expect(fetchSessionStatus).not.toHaveBeenCalledWith("first");
    expect(t.store.get("a")).toBeUndefined();
    expect(t.deps.close).toHaveBeenCalledTimes(2);
    expect(t.deps.close).not.toHaveBeenCalledWith("a");
    expect(t.store.get("b")!.closeAttempts).toBe(2);
    expect(t.reports.map(([id]) => id)).toEqual(["first"]);
  });

  it("a restarted group sharing the closes in flight does not start a second close", async () => {
    const inFlight = new Set<string>();
    const close = vi.fn(() => new Promise<CloseResult>(() => undefined));
    const first = setUp({ close, inFlight });
    first.track("a", NOW);
    first.check();
    const restarted = createSessionDeadlineCheck({ ...first.deps, inFlight });
    restarted(new Date(NOW));
    await settle();
    expect(close).toHaveBeenCalledTimes(1);
  });
});

describe("closeSessionAtDeadline", () => {
  const backend = { endOnBackend: vi.fn(async () => true), lastError: () => "Failed to end session" };

  it.each([
    ["the controller's result", { ended: true }, { participantCount: 3 }, "ended"],
    ["null while the controller's phase became ended", { ended: true }, null, "ended"],
    ["null while ownership is kept", { ended: false, reason: "Failed to end session" }, null, "release-unconfirmed"],
  ])("through the owning controller: %s", async (_name, expected, answer, phase) => {
    const lifecycle = {
      status: { phase: "live" },
      endSession: vi.fn(async () => ((lifecycle.status.phase = phase), answer)),
    };
    const endOnBackend = vi.fn(async () => true);
    expect(await closeSessionAtDeadline("a", { ...backend, endOnBackend, ownedLifecycle: () => lifecycle })).toEqual(
      expected,
    );
    expect(endOnBackend).not.toHaveBeenCalled();
  });

  it("through the backend without an owning controller", async () => {
    const endOnBackend = vi.fn(async () => false);
    const result = await closeSessionAtDeadline("a", { ...backend, endOnBackend, ownedLifecycle: () => undefined });
    expect(result).toEqual({ ended: false, reason: "Failed to end session" });
    expect(endOnBackend).toHaveBeenCalledWith("a");
  });
});
