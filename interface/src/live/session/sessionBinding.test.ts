import { observable, runInAction } from "mobx";
import { describe, expect, it, vi } from "vitest";
import {
  audienceLanguageStats,
  bindSessionSelection,
  displacementOf,
  type SelectedSession,
  type SessionBindingDeps,
} from "./sessionBinding";
import type { SessionUser } from "../records/sessionRecords";

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

const viewer = (
  cognitoUsername: string,
  selectedLanguage: string,
  selectedLanguageFlag: string | null = null,
): SessionUser => ({
  cognitoUsername,
  selectedLanguage,
  selectedLanguageFlag,
  connectionStatus: "ACTIVE",
});

function setup() {
  const calls: string[] = [];
  const state = observable({
    selection: null as SelectedSession | null,
    live: { isSessionTerminated: false, requiresTeardown: false, audienceUsers: [] as SessionUser[] },
    heartbeat: { isHeartbeatRejected: false, isDisplaced: false, displacedSessionId: null as string | null },
    active: new Set<string>(),
    overlays: new Map<string, string[]>(),
  });
  const lifecycle = {
    status: { sessionId: "A" as string | null },
    hasHostOwnership: true,
    handleRemoteTermination: vi.fn(async () => void calls.push("handleRemoteTermination")),
  };
  const deps: SessionBindingDeps = {
    selection: () => state.selection,
    bindHostSession: vi.fn((id: string) => (calls.push(`host ${id}`), () => void calls.push(`release host ${id}`))),
    bindAudience: vi.fn(
      (id: string) => (calls.push(`audience ${id}`), () => void calls.push(`release audience ${id}`)),
    ),
    live: state.live,
    ...displacementOf(state.heartbeat),
    sessionActive: (id) => state.active.has(id),
    onSessionActive: vi.fn((id: string) => calls.push(`active ${id}`)),
    lifecycleFor: (id) => (id === lifecycle.status.sessionId ? lifecycle : undefined),
    teardownSession: vi.fn(async (id: string) => void calls.push(`teardown ${id}`)),
    sessionName: (id) => `Session ${id}`,
    joinUrl: (id) => (id === "nolink" ? "" : `https://join.example/join/${id}`),
    generateQr: vi.fn(async (text: string) => `qr:${text}`),
    overlays: {
      listForSession: (id) => (state.overlays.get(id) ?? []).map((overlayId) => ({ overlayId })),
      update: vi.fn(async () => undefined),
    },
  };
  const select = (selection: SelectedSession | null) => runInAction(() => (state.selection = selection));
  return { state, deps, calls, lifecycle, select };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("audienceLanguageStats", () => {
  it("counts per language in order of first appearance, filling a missing flag from a later user", () => {
    expect(audienceLanguageStats([viewer("1", "fr"), viewer("2", "fr", "🇫🇷"), viewer("3", "es")])).toEqual([
      { code: "fr", flag: "🇫🇷", count: 2 },
      { code: "es", flag: null, count: 1 },
    ]);
  });
});

describe("bindSessionSelection", () => {
  it("binds by mode, rebinding only on a change of content, and leaving host-viewer tears down", () => {
    const { deps, calls, select } = setup();
    const stop = bindSessionSelection(deps);
    select({ sessionId: "A", mode: "host-viewer" });
    select({ sessionId: "A", mode: "host-viewer" });
    select({ sessionId: "B" });
    select({ sessionId: "B", mode: "host" });
    select({ sessionId: "C", mode: "host" });
    expect(calls).toEqual(["audience A", "release audience A", "teardown A", "host B", "release host B", "host C"]);
    stop();
    expect(calls.at(-1)).toBe("release host C");
  });

  it("winds down a terminated host session: handleRemoteTermination, then teardownSession", async () => {
    const { state, deps, calls, select, lifecycle } = setup();
    bindSessionSelection(deps);
    select({ sessionId: "A" });
    runInAction(() => (state.live.isSessionTerminated = true));
    await flush();
    expect(calls).toEqual(["host A", "handleRemoteTermination", "teardown A"]);
    lifecycle.hasHostOwnership = false;
    runInAction(() => (state.live.requiresTeardown = true));
    await flush();
    expect(deps.teardownSession).toHaveBeenCalledTimes(1);
  });

  it("skips handleRemoteTermination when the lifecycle holds another session or no ownership", async () => {
    const { state, deps, calls, select, lifecycle } = setup();
    lifecycle.status.sessionId = "A";
    lifecycle.hasHostOwnership = false;
    bindSessionSelection(deps);
    select({ sessionId: "A" });
    runInAction(() => (state.live.requiresTeardown = true));
    await flush();
    expect(calls).toEqual(["host A", "teardown A"]);
  });

  it("counts a heartbeat refusal or displacement only for its own session: a refusal on A spares B", async () => {
    const { state, deps, select } = setup();
    bindSessionSelection(deps);
    select({ sessionId: "B" });
    runInAction(() =>
      Object.assign(state.heartbeat, { isHeartbeatRejected: true, isDisplaced: true, displacedSessionId: "A" }),
    );
    await flush();
    expect(deps.teardownSession).not.toHaveBeenCalled();
    runInAction(() =>
      Object.assign(state.heartbeat, { isHeartbeatRejected: false, isDisplaced: true, displacedSessionId: "B" }),
    );
    await flush();
    expect(deps.teardownSession).toHaveBeenCalledWith("B");
  });

  it("never winds down a host-viewer selection on termination", async () => {
    const { state, deps, select } = setup();
    bindSessionSelection(deps);
    select({ sessionId: "A", mode: "host-viewer" });
    runInAction(() => (state.live.isSessionTerminated = true));
    await flush();
    expect(deps.teardownSession).not.toHaveBeenCalled();
  });

  it("tells the overlay output when the selected session becomes active", () => {
    const { state, deps, calls, select } = setup();
    bindSessionSelection(deps);
    select({ sessionId: "A" });
    runInAction(() => state.active.add("A"));
    runInAction(() => state.active.add("B"));
    expect(calls.filter((call) => call.startsWith("active"))).toEqual(["active A"]);
  });

  it("hands the statistics to every overlay once the session has one, and makes no QR without overlays", async () => {
    const { state, deps, select } = setup();
    bindSessionSelection(deps);
    select({ sessionId: "A" });
    runInAction(() => (state.live.audienceUsers = [viewer("1", "fr", "🇫🇷"), viewer("2", "es")]));
    await flush();
    expect(deps.generateQr).not.toHaveBeenCalled();
    runInAction(() => state.overlays.set("A", ["o1", "o2"]));
    await flush();
    const stats = {
      viewerCount: 2,
      sessionName: "Session A",
      joinUrl: "https://join.example/join/A",
      qrDataUrl: "qr:https://join.example/join/A",
      languages: [
        { code: "fr", flag: "🇫🇷", count: 1 },
        { code: "es", flag: null, count: 1 },
      ],
    };
    expect(vi.mocked(deps.overlays.update).mock.calls).toEqual([
      ["o1", { stats }],
      ["o2", { stats }],
    ]);
  });

  it("drops a stale QR image: only the later change reaches the overlays", async () => {
    const { state, deps, select } = setup();
    const first = deferred<string>();
    const second = deferred<string>();
    vi.mocked(deps.generateQr).mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    runInAction(() => state.overlays.set("A", ["o1"]));
    const stop = bindSessionSelection(deps);
    select({ sessionId: "A" });
    runInAction(() => (state.live.audienceUsers = [viewer("1", "fr")]));
    second.resolve("qr-new");
    first.resolve("qr-old");
    await flush();
    expect(vi.mocked(deps.overlays.update).mock.calls).toEqual([
      ["o1", { stats: expect.objectContaining({ viewerCount: 1, qrDataUrl: "qr-new" }) }],
    ]);

    const third = deferred<string>();
    vi.mocked(deps.generateQr).mockReturnValueOnce(third.promise);
    runInAction(() => (state.live.audienceUsers = []));
    stop();
    third.resolve("qr-after-stop");
    await flush();
    expect(deps.overlays.update).toHaveBeenCalledTimes(1);
  });

  it("sends no QR image for a session without a join link", async () => {
    const { state, deps, select } = setup();
    runInAction(() => state.overlays.set("nolink", ["o1"]));
    bindSessionSelection(deps);
    select({ sessionId: "nolink" });
    await flush();
    expect(deps.generateQr).not.toHaveBeenCalled();
    expect(deps.overlays.update).toHaveBeenCalledWith("o1", {
      stats: expect.objectContaining({ joinUrl: "", qrDataUrl: null }),
    });
  });
});
