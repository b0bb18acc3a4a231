// Taking up, after the control page was loaded anew, the session this computer hosted: the record kept in the
// page's session storage, and what the service's host connection decides.
import { observable, runInAction } from "mobx";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HOSTING_RECOVERY } from "../../kernel/backoff";
import { ConnectionSigns } from "../../service/connectionSigns";
import type { HostConnection } from "../../service/graphqlTypes";
import { HOSTING_RECORD_KEY, hostingRecordStore } from "./hostingRecord";
import {
  HOSTING_RECOVERY_LIMIT_MS,
  recoverInterruptedHosting,
  recoverInterruptedHostingWhenSignedIn,
  type HostingRecoveryDeps,
} from "./hostingRecovery";

const log = () => ({ info: vi.fn(), warn: vi.fn() });

describe("the hosting record", () => {
  it("keeps one session with its connection, forgets it only for that session, and reads nothing from a stray value", () => {
    const storage = window.sessionStorage;
    storage.clear();
    const record = hostingRecordStore(storage, log());
    expect(record.read()).toBeNull();
    record.remember({ sessionId: "s-1", connectionId: "c-1" });
    record.forget("s-2");
    expect(record.read()).toEqual({ sessionId: "s-1", connectionId: "c-1" });
    record.forget("s-1");
    expect(record.read()).toBeNull();
    for (const stray of ["{", '{"sessionId":"s-1"}', "null", '"s-1"']) {
      storage.setItem(HOSTING_RECORD_KEY, stray);
      expect(record.read()).toBeNull();
    }
  });

  it("logs a write the storage refuses and goes on", () => {
    const refusing = {
      getItem: () => null,
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
    } as unknown as Storage;
    const logged = log();
    hostingRecordStore(refusing, logged).remember({ sessionId: "s-1", connectionId: "c-1" });
    expect(logged.warn).toHaveBeenCalledWith("hostingRecord: remember failed", { error: "QuotaExceededError" });
  });
});

function recovery(
  host: () => Promise<HostConnection | null>,
  {
    owned = false,
    record = { sessionId: "s-1", connectionId: "c-1" } as { sessionId: string; connectionId: string } | null,
  } = {},
) {
  const state = { owned, record };
  /** The quit-protection holds not let go yet. */
  const holds = new Set<object>();
  const deps = {
    record: { read: vi.fn(() => state.record), forget: vi.fn() },
    ownsSession: vi.fn(() => state.owned),
    getMyHostConnection: vi.fn(host),
    openSession: vi.fn(),
    // A resume that reaches the session's lifecycle takes host ownership at once.
    resumeActiveSession: vi.fn(async (): Promise<unknown> => {
      state.owned = true;
      return "live";
    }),
    restoreOutputs: vi.fn(async () => undefined),
    markDisplaced: vi.fn(),
    signs: new ConnectionSigns(),
    holdQuitProtection: vi.fn(() => {
      const hold = {};
      holds.add(hold);
      return () => void holds.delete(hold);
    }),
    log: log(),
  } satisfies HostingRecoveryDeps;
  return { ...deps, state, holds };
}

const hostOf = (hostConnectionId: string | null, sessionStatus = "ACTIVE"): HostConnection => ({
  sessionId: "s-1",
  sessionStatus,
  hostConnectionId,
});

describe("recovering the interrupted hosting", () => {
  it.each([
    ["while the service still counts that connection as host", async () => hostOf("c-1")],
    [
      "when the service cannot be asked",
      async (): Promise<HostConnection | null> => Promise.reject(new Error("A network error has occurred.")),
    ],
  ])("opens and resumes the session under its connection %s", async (_when, host) => {
    const deps = recovery(host);
    expect(await recoverInterruptedHosting(deps)).toBe("resumed");
    expect(deps.openSession).toHaveBeenCalledWith("s-1");
    expect(deps.resumeActiveSession).toHaveBeenCalledWith("s-1", "c-1");
    expect(deps.restoreOutputs).toHaveBeenCalledWith("s-1");
    expect([deps.markDisplaced, deps.record.forget].map((fn) => fn.mock.calls.length)).toEqual([0, 0]);
  });

  it("resumes the audio when the outputs cannot be opened again, and logs why", async () => {
    const deps = recovery(async () => hostOf("c-1"));
    deps.restoreOutputs.mockRejectedValueOnce(new Error("no shell"));
    expect(await recoverInterruptedHosting(deps)).toBe("resumed");
    expect(deps.resumeActiveSession).toHaveBeenCalledWith("s-1", "c-1");
    expect(deps.log.warn).toHaveBeenCalledWith("hostingRecovery: the session's outputs could not be opened again", {
      sessionId: "s-1",
      error: "no shell",
    });
  });

  type Case = [string, HostConnection | null, "displaced" | "ended"];
  it.each<Case>([
    ["another connection hosts it", hostOf("c-other"), "displaced"],
    ["no connection hosts it", hostOf(null), "displaced"],
    ["the session has ended", hostOf("c-1", "TERMINATED"), "ended"],
    ["the service has no such session", null, "ended"],
  ])("when %s, resumes nothing and forgets the record", async (_when, answer, outcome) => {
    const deps = recovery(async () => answer);
    expect(await recoverInterruptedHosting(deps)).toBe(outcome);
    expect(deps.resumeActiveSession).not.toHaveBeenCalled();
    expect(deps.openSession).not.toHaveBeenCalled();
    expect(deps.restoreOutputs).not.toHaveBeenCalled();
    expect(deps.record.forget).toHaveBeenCalledWith("s-1");
    expect(deps.markDisplaced.mock.calls).toEqual(outcome === "displaced" ? [["s-1"]] : []);
  });

  it.each([
    ["nothing was hosted", { record: null }],
    ["this page hosts the session already", { owned: true }],
  ])("does nothing when %s", async (_when, options) => {
    const deps = recovery(async () => hostOf("c-1"), options);
    expect(await recoverInterruptedHosting(deps)).toBe("none");
    expect(deps.getMyHostConnection).not.toHaveBeenCalled();
  });

  it("takes the session up once when a second run starts while the first asks the service", async () => {
    let answer!: (host: HostConnection) => void;
    const first = recovery(() => new Promise((resolve) => (answer = resolve)));
    const second = recovery(async () => hostOf("c-1"));
    const running = recoverInterruptedHosting(first);
    expect(await recoverInterruptedHosting(second)).toBe("none");
    answer(hostOf("c-1"));
    expect(await running).toBe("resumed");
    expect(second.resumeActiveSession).not.toHaveBeenCalled();
    expect(first.resumeActiveSession).toHaveBeenCalledTimes(1);
  });

  it("waits for the sign-in and runs once", async () => {
    const signedIn = observable.box(false);
    const deps = recovery(async () => hostOf("c-1"));
    recoverInterruptedHostingWhenSignedIn(() => signedIn.get(), deps);
    await Promise.resolve();
    expect(deps.getMyHostConnection).not.toHaveBeenCalled();
    runInAction(() => signedIn.set(true));
    runInAction(() => signedIn.set(false));
    runInAction(() => signedIn.set(true));
    await vi.waitFor(() => expect(deps.resumeActiveSession).toHaveBeenCalledTimes(1));
  });
});

describe("a recovery during a fault of the network", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  /** Longer than one try can take (both its steps held to their limit) and its wait at the cap after. */
  const ONE_TRY_AND_ITS_WAIT_MS = 2 * HOSTING_RECOVERY_LIMIT_MS + HOSTING_RECOVERY.maxMs;

  /**
   * A service behind a network that `fault` describes until it is `up`: asked, it says that this computer's
   * connection hosts the session, and a resume takes the session up; before, a resume fails or hangs in its
   * preparation, as the session's information does, and owns nothing.
   */
  function behindANetwork(fault: () => Promise<never>, options: Parameters<typeof recovery>[1] = {}) {
    const network = { up: false };
    const deps = recovery(() => (network.up ? Promise.resolve(hostOf("c-1")) : fault()), options);
    deps.resumeActiveSession.mockImplementation(async () => {
      if (!network.up) return fault().catch(() => "audio-failed");
      deps.state.owned = true;
      return "live";
    });
    return { deps, network };
  }

  const faults: [string, () => Promise<never>][] = [
    ["fails at once", () => Promise.reject(new Error("A network error has occurred."))],
    ["never answers", () => new Promise<never>(() => undefined)],
  ];

  it.each(faults)(
    "tries again for as long as the service %s, waits longer each time up to the cap, and resumes once it answers",
    async (_how, fault) => {
      const { deps, network } = behindANetwork(fault);
      const outcome = recoverInterruptedHosting(deps);
      await vi.advanceTimersByTimeAsync(10 * 60_000);
      expect(deps.getMyHostConnection.mock.calls.length).toBeGreaterThan(10);
      const waits = deps.log.info.mock.calls
        .filter(([message]) => message === "hostingRecovery: trying again")
        .map(([, context]) => (context as { waitMs: number }).waitMs);
      expect(waits[0]).toBeLessThan(waits[3]);
      expect(waits.slice(4).every((wait) => wait >= 12_000 && wait <= HOSTING_RECOVERY.maxMs)).toBe(true);
      expect(deps.holds.size).toBe(1);

      network.up = true;
      await vi.advanceTimersByTimeAsync(ONE_TRY_AND_ITS_WAIT_MS);
      expect(await outcome).toBe("resumed");
      expect(deps.resumeActiveSession).toHaveBeenLastCalledWith("s-1", "c-1");
      expect([deps.openSession, deps.restoreOutputs].map((fn) => fn.mock.calls)).toEqual([[["s-1"]], [["s-1"]]]);
      expect(deps.holds.size).toBe(0);
    },
  );

  it("tries at once when another road hears the service answer again", async () => {
    const { deps, network } = behindANetwork(faults[0][1]);
    let settled: string | null = null;
    void recoverInterruptedHosting(deps).then((outcome) => (settled = outcome));
    await vi.advanceTimersByTimeAsync(60_000);
    const asked = deps.getMyHostConnection.mock.calls.length;
    network.up = true;
    deps.signs.answered("beat");
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe("resumed");
    expect(deps.getMyHostConnection).toHaveBeenCalledTimes(asked + 1);
  });

  it.each([
    ["the hosting record is gone", (deps: ReturnType<typeof recovery>) => (deps.state.record = null)],
    ["a lifecycle of the page took the session up", (deps: ReturnType<typeof recovery>) => (deps.state.owned = true)],
  ])("stops trying once %s", async (_when, change) => {
    const { deps } = behindANetwork(faults[0][1]);
    const outcome = recoverInterruptedHosting(deps);
    await vi.advanceTimersByTimeAsync(30_000);
    change(deps);
    await vi.advanceTimersByTimeAsync(ONE_TRY_AND_ITS_WAIT_MS);
    expect(await outcome).toBe("none");
    const asked = deps.getMyHostConnection.mock.calls.length;
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(deps.getMyHostConnection).toHaveBeenCalledTimes(asked);
    expect(deps.holds.size).toBe(0);
  });

  it("holds quit protection from the page's load, through the sign-in and a silent service, until the session is another computer's", async () => {
    const { deps } = behindANetwork(faults[1][1]);
    const signedIn = observable.box(false);
    recoverInterruptedHostingWhenSignedIn(() => signedIn.get(), deps);
    expect(deps.holds.size).toBe(1);
    await vi.advanceTimersByTimeAsync(60_000);
    runInAction(() => signedIn.set(true));
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(deps.holds.size).toBe(1);
    deps.getMyHostConnection.mockImplementation(async () => hostOf("c-other"));
    await vi.advanceTimersByTimeAsync(ONE_TRY_AND_ITS_WAIT_MS);
    expect(deps.markDisplaced).toHaveBeenCalledWith("s-1");
    expect(deps.holds.size).toBe(0);
  });

  it.each([
    ["when nothing was hosted", { record: null }, 0],
    ["when this page hosts the session already", { owned: true }, 0],
    ["until the page stops waiting for the sign-in", {}, 1],
  ])("holds quit protection before the sign-in only while a hosting waits for it: %s", (_when, options, held) => {
    const { deps } = behindANetwork(faults[0][1], options);
    const stop = recoverInterruptedHostingWhenSignedIn(() => false, deps);
    expect(deps.holds.size).toBe(held);
    stop();
    expect(deps.holds.size).toBe(0);
  });
});
