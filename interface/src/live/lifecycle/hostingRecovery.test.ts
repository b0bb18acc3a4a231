// Taking up, after the control page was loaded anew, the session this computer hosted: the record kept in the
// page's session storage, and what the service's host connection decides.
import { observable, runInAction } from "mobx";
import { describe, expect, it, vi } from "vitest";
import type { HostConnection } from "../../service/graphqlTypes";
import { HOSTING_RECORD_KEY, hostingRecordStore } from "./hostingRecord";
import {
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
  const deps = {
    record: { read: vi.fn(() => record), forget: vi.fn() },
    ownsSession: vi.fn(() => owned),
    getMyHostConnection: vi.fn(host),
    openSession: vi.fn(),
    resumeActiveSession: vi.fn(async () => "live"),
    restoreOutputs: vi.fn(async () => undefined),
    markDisplaced: vi.fn(),
    log: log(),
  } satisfies HostingRecoveryDeps;
  return deps;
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
    expect(deps.record.read).not.toHaveBeenCalled();
    runInAction(() => signedIn.set(true));
    runInAction(() => signedIn.set(false));
    runInAction(() => signedIn.set(true));
    await vi.waitFor(() => expect(deps.resumeActiveSession).toHaveBeenCalledTimes(1));
  });
});
