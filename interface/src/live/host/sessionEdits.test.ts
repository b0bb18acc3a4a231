import { describe, expect, it, vi } from "vitest";
import type { SessionInfo } from "../../service/graphqlTypes";
import { SessionEdits } from "./sessionEdits";

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

function dependencies(calls: string[], status = "ACTIVE") {
  const record = (name: string, value: unknown = true) =>
    vi.fn(async (...args: unknown[]) => (calls.push(`${name} ${JSON.stringify(args)}`), value));
  return {
    fetchSessionInfo: vi.fn(
      async (sessionId: string): Promise<SessionInfo> => (calls.push("fetch"), { sessionId, sessionStatus: status }),
    ),
    updateSessionWifi: record("wifi"),
    updateSessionSchedule: record("schedule"),
    updateHostSessionLanguage: record("language"),
    updateSessionContext: record("context"),
    updateSessionEndpointDelay: record("delay"),
    getConnectionId: () => "conn-now",
    wasRecording: vi.fn(() => true),
    stopAudio: vi.fn(async () => void calls.push("stop")),
    restartAudio: vi.fn(async () => (calls.push("restart"), true)),
    resyncViewerDemand: vi.fn(async () => undefined),
  };
}

const context = {
  sessionId: "s1",
  connectionId: "stale",
  sessionStatus: "ACTIVE",
  wasRecording: false,
  inputLanguage: "en",
  endpointDelayMs: 2000,
};

describe("runSessionEdit", () => {
  it("fails, and reads no context, without its dependencies", async () => {
    const edits = new SessionEdits();
    await expect(edits.runSessionEdit(context, { kind: "delay", endpointDelayMs: 1500 })).resolves.toEqual({
      ok: false,
      reason: "failed",
    });
    await expect(edits.fetchSessionEditContext("s1")).resolves.toBeNull();
  });

  it("stops, sends, checks and restarts a language edit while live, then renews the viewer demand", async () => {
    const calls: string[] = [];
    const resyncViewerDemand = vi.fn(async () => void calls.push("resync"));
    const edits = new SessionEdits({ ...dependencies(calls), resyncViewerDemand });
    await expect(edits.runSessionEdit(context, { kind: "language", inputLanguage: "de" })).resolves.toEqual({
      ok: true,
    });
    expect(calls).toEqual(["stop", 'language ["s1","conn-now","de"]', "fetch", "restart", "resync"]);
    expect(resyncViewerDemand).toHaveBeenCalledWith("s1");
  });

  it.each<[string, Parameters<SessionEdits["runSessionEdit"]>[1], string[]]>([
    [
      "Wi-Fi, live, leaves the audio alone",
      { kind: "wifi", wifiNetworkName: "Hall", wifiPassword: "pw", shareWifi: true },
      ['wifi [{"sessionId":"s1","wifiNetworkName":"Hall","wifiPassword":"pw","shareWifi":true}]', "fetch"],
    ],
    [
      "a schedule",
      { kind: "schedule", expectedStartAt: 1, expectedEndAt: null },
      ['schedule [{"sessionId":"s1","expectedStartAt":1,"expectedEndAt":null}]', "fetch"],
    ],
    [
      "a context: none as null, absent not sent",
      { kind: "context", sessionContext: null, sessionContextTemplateId: "t1", sessionContextDefaultId: null },
      [
        "stop",
        'context [{"sessionId":"s1","sessionContext":null,"sessionContextTemplateId":"t1","sessionContextDefaultId":null}]',
        "fetch",
        "restart",
      ],
    ],
  ])("%s", async (_, edit, expected) => {
    const calls: string[] = [];
    const edits = new SessionEdits(dependencies(calls));
    await expect(edits.runSessionEdit(context, edit)).resolves.toEqual({ ok: true });
    expect(calls).toEqual(expected);
  });

  it("sends a delay edit without touching the audio when not live", async () => {
    const calls: string[] = [];
    const deps = dependencies(calls);
    deps.wasRecording.mockReturnValue(false);
    const edits = new SessionEdits(deps);
    await edits.runSessionEdit({ ...context, wasRecording: true }, { kind: "delay", endpointDelayMs: 1500 });
    expect(calls).toEqual(['delay ["s1",1500]', "fetch"]);
  });

  it("answers busy for a second edit of the same session, with no call, and runs another session's", async () => {
    const calls: string[] = [];
    const deps = dependencies(calls);
    const held = deferred<boolean>();
    deps.updateSessionEndpointDelay.mockImplementationOnce(() => held.promise);
    const edits = new SessionEdits(deps);
    const first = edits.runSessionEdit(context, { kind: "delay", endpointDelayMs: 1000 });
    await expect(
      edits.runSessionEdit(context, { kind: "wifi", wifiNetworkName: "", wifiPassword: "", shareWifi: false }),
    ).resolves.toEqual({ ok: false, reason: "busy" });
    expect(deps.updateSessionWifi).not.toHaveBeenCalled();
    await expect(
      edits.runSessionEdit({ ...context, sessionId: "s2" }, { kind: "delay", endpointDelayMs: 500 }),
    ).resolves.toEqual({ ok: true });
    held.resolve(true);
    await expect(first).resolves.toEqual({ ok: true });
    await expect(edits.runSessionEdit(context, { kind: "delay", endpointDelayMs: 500 })).resolves.toEqual({ ok: true });
  });

  it("reports an ended session and leaves its audio stopped", async () => {
    const calls: string[] = [];
    const edits = new SessionEdits(dependencies(calls, "TERMINATED"));
    await expect(edits.runSessionEdit(context, { kind: "language", inputLanguage: "fr" })).resolves.toEqual({
      ok: false,
      reason: "terminated",
    });
    expect(calls).toEqual(["stop", 'language ["s1","conn-now","fr"]', "fetch"]);
  });

  it("a restart that does not end live fails, with no second restart", async () => {
    const calls: string[] = [];
    const deps = dependencies(calls);
    deps.restartAudio.mockResolvedValue(false);
    const edits = new SessionEdits(deps);
    await expect(edits.runSessionEdit(context, { kind: "delay", endpointDelayMs: 1000 })).resolves.toEqual({
      ok: false,
      reason: "failed",
    });
    expect(deps.restartAudio).toHaveBeenCalledTimes(1);
  });

  it("a failed mutation while live restarts the audio once and fails", async () => {
    const calls: string[] = [];
    const deps = dependencies(calls);
    deps.updateSessionContext.mockRejectedValueOnce(new Error("refused"));
    deps.restartAudio.mockRejectedValueOnce(new Error("no microphone"));
    const edits = new SessionEdits(deps);
    await expect(
      edits.runSessionEdit(context, { kind: "context", sessionContextName: "Custom context" }),
    ).resolves.toEqual({ ok: false, reason: "failed" });
    expect(calls).toEqual(["stop"]);
    expect(deps.restartAudio).toHaveBeenCalledTimes(1);
  });
});

describe("fetchSessionEditContext", () => {
  it("turns the session information into the edit frame, with defaults", async () => {
    const deps = dependencies([]);
    deps.fetchSessionInfo.mockResolvedValueOnce({
      sessionId: "s1",
      sessionStatus: "ACTIVE",
      inputLanguage: "es",
      endpointDelayMs: 1500,
      wifiNetworkName: "Hall",
      shareWifi: true,
      expectedStartAt: 10,
      sessionContextTemplateId: "t1",
    });
    deps.fetchSessionInfo.mockResolvedValueOnce({ sessionId: "s2" });
    deps.fetchSessionInfo.mockResolvedValueOnce(null as never);
    const edits = new SessionEdits(deps);
    await expect(edits.fetchSessionEditContext("s1")).resolves.toEqual({
      sessionId: "s1",
      connectionId: "conn-now",
      sessionStatus: "ACTIVE",
      wasRecording: true,
      inputLanguage: "es",
      endpointDelayMs: 1500,
      wifiNetworkName: "Hall",
      wifiPassword: "",
      shareWifi: true,
      expectedStartAt: 10,
      expectedEndAt: null,
      sessionContextTemplateId: "t1",
      sessionContextDefaultId: null,
    });
    await expect(edits.fetchSessionEditContext("s2")).resolves.toMatchObject({
      endpointDelayMs: 2000,
      shareWifi: false,
      wifiNetworkName: "",
    });
    await expect(edits.fetchSessionEditContext("s3")).resolves.toBeNull();
  });
});
