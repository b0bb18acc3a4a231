// Taking up, after the control page was loaded anew, the session this computer hosted: the record kept in the
// page's session storage, and what the service's host connection decides.
import { observable, reaction, runInAction } from "mobx";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HOSTING_RECOVERY } from "../../kernel/backoff";
import { ConnectionSigns } from "../../service/connectionSigns";
import type { HostConnection } from "../../service/graphqlTypes";
import { HOSTING_RECORD_KEY, hostingRecordStore, type HostingRecord } from "./hostingRecord";
import { protectWhileHostingRecorded } from "./hostingProtection";
import { HOSTING_RECOVERY_LIMIT_MS, InterruptedHostingRecovery, type HostingRecoveryDeps } from "./hostingRecovery";

const log = () => ({ info: vi.fn(), warn: vi.fn() });

/** The page's recoveries, made anew for each test as the root makes them for each page. */
let recoveries: InterruptedHostingRecovery;
beforeEach(() => (recoveries = new InterruptedHostingRecovery()));

describe("the hosting record", () => {
  it("keeps one session with its connection, forgets it only for that session, and reads nothing from a stray value", () => {
    const storage = window.sessionStorage;
    storage.clear();
    const record = hostingRecordStore({ storage, log: log() });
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

  it("keeps the session's name and account the page knew, through a resume on a page that knows neither yet", () => {
    const storage = window.sessionStorage;
    storage.clear();
    const names = new Map([["s-1", "Harbour vespers"]]);
    hostingRecordStore({ storage, log: log(), sessionName: (id) => names.get(id), account: () => "ana" }).remember({
      sessionId: "s-1",
      connectionId: "c-1",
    });
    // The page loaded anew: no list has named the session, and nobody has signed in, when the resume records it.
    const reloaded = hostingRecordStore({
      storage,
      log: log(),
      sessionName: () => undefined,
      account: () => undefined,
    });
    reloaded.remember({ sessionId: "s-1", connectionId: "c-1" });
    const kept = { sessionId: "s-1", connectionId: "c-1", sessionName: "Harbour vespers", account: "ana" };
    expect(reloaded.read()).toEqual(kept);
    reloaded.remember({ sessionId: "s-2", connectionId: "c-2" });
    expect(reloaded.read()).toEqual({ sessionId: "s-2", connectionId: "c-2" });
  });

  it("tells what reads it of each write made through it", () => {
    window.sessionStorage.clear();
    const record = hostingRecordStore();
    const seen: (string | null)[] = [];
    const stop = reaction(
      () => record.read()?.sessionId ?? null,
      (sessionId) => seen.push(sessionId),
    );
    record.remember({ sessionId: "s-1", connectionId: "c-1" });
    record.forget("s-1");
    stop();
    expect(seen).toEqual(["s-1", null]);
  });

  it("logs a write the storage refuses and goes on", () => {
    const refusing = {
      getItem: () => null,
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
    } as unknown as Storage;
    const logged = log();
    hostingRecordStore({ storage: refusing, log: logged }).remember({ sessionId: "s-1", connectionId: "c-1" });
    expect(logged.warn).toHaveBeenCalledWith("hostingRecord: remember failed", { error: "QuotaExceededError" });
  });
});

function recovery(
  host: () => Promise<HostConnection | null>,
  {
    owned = false,
    record = { sessionId: "s-1", connectionId: "c-1", account: "ana" } as HostingRecord | null,
    account = "ana" as string | null,
  } = {},
) {
  const state = { owned, record, account };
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
    signedInAccount: vi.fn(() => state.account),
    leftForAnotherAccount: vi.fn(),
    signs: new ConnectionSigns(),
    log: log(),
  } satisfies HostingRecoveryDeps;
  return { ...deps, state };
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
    expect(await recoveries.recover(deps)).toBe("resumed");
    expect(deps.openSession).toHaveBeenCalledWith("s-1");
    expect(deps.resumeActiveSession).toHaveBeenCalledWith("s-1", "c-1");
    expect(deps.restoreOutputs).toHaveBeenCalledWith("s-1");
    expect([deps.markDisplaced, deps.record.forget].map((fn) => fn.mock.calls.length)).toEqual([0, 0]);
  });

  it("resumes the audio when the outputs cannot be opened again, and logs why", async () => {
    const deps = recovery(async () => hostOf("c-1"));
    deps.restoreOutputs.mockRejectedValueOnce(new Error("no shell"));
    expect(await recoveries.recover(deps)).toBe("resumed");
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
    expect(await recoveries.recover(deps)).toBe(outcome);
    expect(deps.resumeActiveSession).not.toHaveBeenCalled();
    expect(deps.openSession).not.toHaveBeenCalled();
    expect(deps.restoreOutputs).not.toHaveBeenCalled();
    expect(deps.record.forget).toHaveBeenCalledWith("s-1");
    expect(deps.markDisplaced.mock.calls).toEqual(outcome === "displaced" ? [["s-1"]] : []);
  });

  it.each([
    ["signed in already", async (deps: ReturnType<typeof recovery>) => deps],
    [
      "signing in while the service is silent",
      async (deps: ReturnType<typeof recovery>) => {
        deps.state.account = "ana";
        deps.getMyHostConnection.mockImplementationOnce(() =>
          Promise.reject(new Error("A network error has occurred.")),
        );
        deps.resumeActiveSession.mockImplementationOnce(async () => "audio-failed");
        return deps;
      },
    ],
  ])("leaves the session of the account before to the service when another account is %s", async (_when, prepare) => {
    vi.useFakeTimers();
    try {
      const deps = await prepare(recovery(async () => hostOf("c-1"), { account: "bea" }));
      const running = recoveries.recover(deps);
      deps.state.account = "bea";
      await vi.advanceTimersByTimeAsync(2 * HOSTING_RECOVERY_LIMIT_MS + HOSTING_RECOVERY.maxMs);
      expect(await running).toBe("left");
      expect(deps.record.forget).toHaveBeenCalledWith("s-1");
      expect(deps.leftForAnotherAccount).toHaveBeenCalledWith(deps.state.record);
      expect(deps.state.owned).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["nothing was hosted", { record: null }],
    ["this page hosts the session already", { owned: true }],
  ])("does nothing when %s", async (_when, options) => {
    const deps = recovery(async () => hostOf("c-1"), options);
    expect(await recoveries.recover(deps)).toBe("none");
    expect(deps.getMyHostConnection).not.toHaveBeenCalled();
  });

  it("takes the session up once when a second run starts while the first asks the service", async () => {
    let answer!: (host: HostConnection) => void;
    const first = recovery(() => new Promise((resolve) => (answer = resolve)));
    const second = recovery(async () => hostOf("c-1"));
    const running = recoveries.recover(first);
    expect(await recoveries.recover(second)).toBe("none");
    answer(hostOf("c-1"));
    expect(await running).toBe("resumed");
    expect(second.resumeActiveSession).not.toHaveBeenCalled();
    expect(first.resumeActiveSession).toHaveBeenCalledTimes(1);
  });

  it("waits for the sign-in and runs once", async () => {
    const signedIn = observable.box(false);
    const deps = recovery(async () => hostOf("c-1"));
    recoveries.recoverWhenSignedIn(() => signedIn.get(), deps);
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
      const outcome = recoveries.recover(deps);
      await vi.advanceTimersByTimeAsync(10 * 60_000);
      expect(deps.getMyHostConnection.mock.calls.length).toBeGreaterThan(10);
      const waits = deps.log.info.mock.calls
        .filter(([message]) => message === "hostingRecovery: trying again")
        .map(([, context]) => (context as { waitMs: number }).waitMs);
      expect(waits[0]).toBeLessThan(waits[3]);
      expect(waits.slice(4).every((wait) => wait >= 12_000 && wait <= HOSTING_RECOVERY.maxMs)).toBe(true);

      network.up = true;
      await vi.advanceTimersByTimeAsync(ONE_TRY_AND_ITS_WAIT_MS);
      expect(await outcome).toBe("resumed");
      expect(deps.resumeActiveSession).toHaveBeenLastCalledWith("s-1", "c-1");
      expect([deps.openSession, deps.restoreOutputs].map((fn) => fn.mock.calls)).toEqual([[["s-1"]], [["s-1"]]]);
    },
  );

  it("tries at once when another road hears the service answer again", async () => {
    const { deps, network } = behindANetwork(faults[0][1]);
    let settled: string | null = null;
    void recoveries.recover(deps).then((outcome) => (settled = outcome));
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
    const outcome = recoveries.recover(deps);
    await vi.advanceTimersByTimeAsync(30_000);
    change(deps);
    await vi.advanceTimersByTimeAsync(ONE_TRY_AND_ITS_WAIT_MS);
    expect(await outcome).toBe("none");
    const asked = deps.getMyHostConnection.mock.calls.length;
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(deps.getMyHostConnection).toHaveBeenCalledTimes(asked);
  });
});

describe("quit protection while a hosted session is recorded", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    window.sessionStorage.clear();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  /** A page loaded anew over the record of the page that died, with its protection and its recovery. */
  function reloadedPage(host: () => Promise<HostConnection | null>) {
    const record = hostingRecordStore({ log: log() });
    record.remember({ sessionId: "s-1", connectionId: "c-1", sessionName: "Harbour vespers" });
    const holds = new Set<object>();
    const stop = protectWhileHostingRecorded(
      record,
      () => {
        const hold = {};
        holds.add(hold);
        return () => void holds.delete(hold);
      },
      log(),
    );
    const deps = { ...recovery(host), record };
    deps.resumeActiveSession.mockImplementation(async () => "audio-failed");
    return { deps, record, holds, stop };
  }

  const refused = () => Promise.reject(new Error("Unauthorized"));

  it("is on from the start, while a recovery fails, and while the host is not signed in or is refused", async () => {
    // A recovery that ends in a fault of its own leaves the session as live as it was.
    const failing = reloadedPage(refused);
    failing.deps.openSession.mockImplementation(() => {
      throw new Error("the panel is gone");
    });
    await expect(recoveries.recover(failing.deps)).rejects.toThrow("the panel is gone");
    expect(failing.holds.size).toBe(1);
    failing.stop();

    const { deps, record, holds } = reloadedPage(refused);
    expect(holds.size).toBe(1);
    const signedIn = observable.box(false);
    recoveries.recoverWhenSignedIn(() => signedIn.get(), deps);
    await vi.advanceTimersByTimeAsync(60_000);
    runInAction(() => signedIn.set(true));
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(deps.resumeActiveSession.mock.calls.length).toBeGreaterThan(1);
    expect(holds.size).toBe(1);
    record.forget("s-1");
    expect(holds.size).toBe(0);
    // The recovery sees the record gone at its next try and stops.
    await vi.advanceTimersByTimeAsync(2 * HOSTING_RECOVERY_LIMIT_MS + HOSTING_RECOVERY.maxMs);
    expect(deps.log.info).toHaveBeenCalledWith(
      "hostingRecovery: nothing left to take up: the record is gone, or the session was taken up meanwhile",
      { sessionId: "s-1" },
    );
  });

  it.each([
    ["the service says the session ended", async () => hostOf("c-1", "TERMINATED"), "ended"],
    ["the service says another connection hosts it", async () => hostOf("c-other"), "displaced"],
  ])("lets go once %s", async (_when, host, outcome) => {
    const { deps, holds } = reloadedPage(host);
    expect(await recoveries.recover(deps)).toBe(outcome);
    expect(holds.size).toBe(0);
  });

  it("stays on through the session taken up, and lets go with the release that forgets it", async () => {
    const { deps, record, holds, stop } = reloadedPage(async () => hostOf("c-1"));
    deps.resumeActiveSession.mockImplementation(async () => {
      deps.state.owned = true;
      return "live";
    });
    expect(await recoveries.recover(deps)).toBe("resumed");
    expect(holds.size).toBe(1);
    record.forget("s-2");
    expect(holds.size).toBe(1);
    record.forget("s-1");
    expect(holds.size).toBe(0);
    record.remember({ sessionId: "s-3", connectionId: "c-3" });
    expect(holds.size).toBe(1);
    stop();
    expect(holds.size).toBe(0);
  });
});
