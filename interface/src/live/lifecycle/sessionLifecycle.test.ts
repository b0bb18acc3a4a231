// A session's lifecycle and its host lifecycle controller over fakes of the service, the heartbeat store, the
// worker poller, the audio pipeline and the capture.
import { observable, runInAction } from "mobx";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  AUDIO_REQUEST_TIMEOUT_MS,
  type AudioError,
  type RestartAudioParams,
  type TransportState,
} from "../audio/audioSocketPipeline";
import { ConnectionSigns } from "../../service/connectionSigns";
import { NO_ANSWER } from "../../service/requestLimit";
import { runGoLiveSequence, runResumeActiveSequence } from "./goLiveSequence";
import {
  followHostDisplacement,
  SessionLifecycle,
  START_UNREACHABLE_MESSAGE,
  startRefusedMessage,
  type SessionLifecycleDeps,
} from "./sessionLifecycle";
import type { MicDevice } from "../audio/micDevices";
import { MICROPHONE_FALLBACK_MESSAGE, MICROPHONE_LOST_MESSAGE } from "../audio/microphoneFallback";
import type { WorkerResult } from "./workerReadiness";

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

function harness() {
  const calls: string[] = [];
  let heartbeatSession: string | null = null;
  let transportFailure: (error: AudioError) => void = () => undefined;
  let transportState: (state: TransportState) => void = () => undefined;
  let inputEnded: () => void = () => undefined;
  const deviceListeners = new Set<() => void>();
  const capture = {
    sampleRate: 44_100,
    start: vi.fn(async () => (calls.push("capture started"), { usedFallback: false })),
    switchDevice: vi.fn(async (_deviceId: string | null | undefined) => true),
    onInputEnded: (handler: () => void) => ((inputEnded = handler), () => (inputEnded = () => undefined)),
    stop: vi.fn(() => void calls.push("capture stopped")),
  };
  const microphones = {
    listDevices: vi.fn(async (): Promise<MicDevice[]> => []),
    onDeviceChange: (listener: () => void) => (deviceListeners.add(listener), () => deviceListeners.delete(listener)),
  };
  const pipeline = {
    connect: vi.fn(
      async (params: { language: string; sampleRate: number }) => (
        calls.push(`connect ${params.language} ${params.sampleRate}`),
        true
      ),
    ),
    disconnect: vi.fn(() => void calls.push("disconnect")),
    restartAudio: vi.fn(async (_params: RestartAudioParams) => true),
    setHostOwnershipActive: vi.fn(async (active: boolean) => void calls.push(`ownership ${active}`)),
    onTransportFailure: (handler: (error: AudioError) => void) => ((transportFailure = handler), () => undefined),
    onTransportStateChange: (handler: (state: TransportState) => void) => ((transportState = handler), () => undefined),
    ingestWorkletMessage: vi.fn(),
  };
  const host = {
    startSession: vi.fn(async (sessionId: string) => (calls.push("start"), { sessionId }) as unknown),
    exitSession: vi.fn(async () => true),
    endSession: vi.fn(
      async () =>
        ({ sessionStatus: "TERMINATED", participantCount: 3, languagesUsed: ["de"] }) as null | {
          sessionStatus: string;
          participantCount: number;
          languagesUsed: string[];
        },
    ),
  };
  const heartbeat = {
    startHeartbeat: vi.fn((sessionId: string) => void (calls.push("heartbeat"), (heartbeatSession = sessionId))),
    stopHeartbeat: vi.fn(() => void (heartbeatSession = null)),
    get currentSessionId() {
      return heartbeatSession;
    },
    api: {
      updateHostAudioStreamStatus: vi.fn(
        async (_s: string, _c: string, active: boolean) => void calls.push(`stream ${active}`),
      ),
      getMyHostConnection: vi.fn(async () => null as { sessionId: string; hostConnectionId: string } | null),
    },
  };
  const worker = { ensureWorkerReady: vi.fn(async (): Promise<WorkerResult> => (calls.push("worker"), "ready")) };
  const fetchSessionInfo = vi.fn(
    async (sessionId: string) => ({ sessionId, sessionStatus: "ACTIVE", inputLanguage: "de" }) as never,
  );
  const log = { info: vi.fn(), warn: vi.fn() };
  const lifecycles: SessionLifecycle[] = [];
  const createCapture = vi.fn(async () => capture);
  const hostingRecord = { remember: vi.fn(), forget: vi.fn() };
  const signs = new ConnectionSigns();
  const networkListeners = new Set<() => void>();
  const deps: SessionLifecycleDeps = {
    controller: {
      runGoLiveSequence,
      runResumeActiveSequence,
      audioPipeline: pipeline,
      host,
      heartbeat,
      ecsOrchestrator: worker,
      getConnectionId: () => "c-1",
      fetchSessionInfo,
      hostingRecord,
      signs,
      // No jitter: each wait of the audio's retry is the back-off's own.
      random: () => 0.5,
      log,
    },
    pipeline,
    fetchSessionInfo,
    createCapture,
    selectedMicId: () => "mic-a",
    microphones,
    audioUrl: () => "https://audio.example",
    owningLifecycles: () => lifecycles.filter((lifecycle) => lifecycle.hasHostOwnership),
    networkRegained: (listener) => (networkListeners.add(listener), () => networkListeners.delete(listener)),
  };
  const make = () => {
    const lifecycle = new SessionLifecycle(deps);
    lifecycles.push(lifecycle);
    return lifecycle;
  };
  return {
    calls,
    capture,
    pipeline,
    host,
    heartbeat,
    worker,
    fetchSessionInfo,
    createCapture,
    hostingRecord,
    signs,
    /** The page's network comes back. */
    networkBack: () => networkListeners.forEach((listener) => listener()),
    log,
    make,
    heartbeatSession: () => heartbeatSession,
    microphones,
    /** The microphone in use goes away: its track ends. */
    endInput: () => inputEnded(),
    devicesChanged: () => deviceListeners.forEach((listener) => listener()),
    failTransport: (error: AudioError) => transportFailure(error),
    transportState: (state: TransportState) => transportState(state),
  };
}

const outcome = (lifecycle: SessionLifecycle) => ({
  phase: lifecycle.status.phase,
  detail: lifecycle.status.detail,
  busy: lifecycle.status.busy,
  owned: lifecycle.hasHostOwnership,
});

/** How the GraphQL client rejects a request the service answered with an HTTP error status. */
const httpError = (status: number) => ({
  data: {},
  errors: [
    {
      message: "Unknown error",
      originalError: Object.assign(new Error("Unknown error"), { $metadata: { httpStatusCode: status } }),
    },
  ],
});
/** How the GraphQL client rejects a request that got no answer. */
const networkFailure = {
  data: {},
  errors: [
    {
      message: "A network error has occurred.",
      originalError: Object.assign(new Error("A network error has occurred."), { name: "NetworkError" }),
    },
  ],
};

describe("going live", () => {
  it("runs the steps in order with the session's language and the capture's rate, and holds the session", async () => {
    const h = harness();
    const lifecycle = h.make();
    const phases: string[] = [];
    h.log.info.mockImplementation((message: string, context?: { phase?: string }) => {
      if (message === "lifecycle phase") phases.push(context!.phase!);
    });
    expect(await lifecycle.goLive("s-1")).toBe("live");
    expect(h.calls).toEqual([
      "start",
      "ownership true",
      "heartbeat",
      "worker",
      "connect de 44100",
      "stream true",
      "capture started",
    ]);
    expect(phases).toEqual(["starting", "worker-starting", "connecting-audio", "live"]);
    expect(h.createCapture).toHaveBeenCalledWith({ deviceId: "mic-a", allowFallback: true });
    expect(outcome(lifecycle)).toEqual({ phase: "live", detail: null, busy: false, owned: true });
    expect(h.heartbeatSession()).toBe("s-1");
  });

  type Harness = ReturnType<typeof harness>;
  it.each<[string, (h: Harness) => void, { phase: string; detail: string; owned: boolean; heartbeat: boolean }]>([
    [
      "the capture cannot be prepared",
      (h) => h.createCapture.mockRejectedValueOnce(new Error("Permission denied")),
      { phase: "idle", detail: "Permission denied", owned: false, heartbeat: false },
    ],
    [
      "the capture fails without a message",
      (h) => h.createCapture.mockRejectedValueOnce("denied"),
      { phase: "idle", detail: "Microphone unavailable", owned: false, heartbeat: false },
    ],
    [
      "the service start answers none",
      (h) => h.host.startSession.mockResolvedValueOnce(null),
      { phase: "idle", detail: "Start failed: session API returned null", owned: false, heartbeat: false },
    ],
    [
      "the service start throws",
      (h) => h.host.startSession.mockRejectedValueOnce(new Error("Session is held elsewhere")),
      { phase: "idle", detail: "Start failed: Session is held elsewhere", owned: false, heartbeat: false },
    ],
    [
      "the service start throws a bare value",
      (h) => h.host.startSession.mockRejectedValueOnce("nope"),
      { phase: "idle", detail: "Start failed: unknown", owned: false, heartbeat: false },
    ],
    [
      "no worker is ready in time",
      (h) => h.worker.ensureWorkerReady.mockResolvedValueOnce("timed-out"),
      { phase: "audio-failed", detail: "Worker timed out", owned: true, heartbeat: true },
    ],
    [
      "the audio does not become ready",
      (h) => h.pipeline.connect.mockResolvedValueOnce(false),
      { phase: "audio-failed", detail: "Audio connection failed", owned: true, heartbeat: true },
    ],
    [
      "the hand-over of ownership fails (the heartbeat starts anyway)",
      (h) => h.pipeline.setHostOwnershipActive.mockRejectedValueOnce(new Error("set_quit_protection refused")),
      { phase: "audio-failed", detail: "set_quit_protection refused", owned: true, heartbeat: true },
    ],
    [
      "the worker query fails without a message",
      (h) => h.worker.ensureWorkerReady.mockRejectedValueOnce({}),
      { phase: "audio-failed", detail: "Unknown error", owned: true, heartbeat: true },
    ],
    [
      "the microphone fails to start",
      (h) => h.capture.start.mockRejectedValueOnce(new Error("Device busy")),
      { phase: "audio-failed", detail: "Device busy", owned: true, heartbeat: true },
    ],
    [
      "no microphone at all can be opened",
      (h) => h.capture.start.mockRejectedValueOnce(new DOMException("Requested device not found", "NotFoundError")),
      { phase: "audio-failed", detail: MICROPHONE_LOST_MESSAGE, owned: true, heartbeat: true },
    ],
    [
      "the service has no session info",
      (h) => h.fetchSessionInfo.mockResolvedValue(null as never),
      { phase: "live", detail: "Live — session info unavailable, using cached state", owned: true, heartbeat: true },
    ],
  ])("when %s", async (_, arrange, expected) => {
    const h = harness();
    arrange(h);
    const lifecycle = h.make();
    expect(await lifecycle.goLive("s-1")).toBe(expected.phase);
    expect(outcome(lifecycle)).toEqual({
      phase: expected.phase,
      detail: expected.detail,
      busy: false,
      owned: expected.owned,
    });
    expect(h.heartbeatSession() !== null).toBe(expected.heartbeat);
  });

  it("reports the stream inactive again when the microphone fails after it was reported active", async () => {
    const h = harness();
    h.capture.start.mockRejectedValueOnce(new Error("Device busy"));
    await h.make().goLive("s-1");
    expect(h.heartbeat.api.updateHostAudioStreamStatus.mock.calls.map(([, , active]) => active)).toEqual([true, false]);
  });

  it("sends the lifecycle's earlier language when the service gives none", async () => {
    const h = harness();
    h.fetchSessionInfo.mockResolvedValue(null as never);
    await h.make().goLive("s-1");
    expect(h.calls).toContain("connect en 44100");
  });

  it("refuses a start while another session is owned here, without calling the service", async () => {
    const h = harness();
    await h.make().goLive("s-1");
    const other = h.make();
    h.host.startSession.mockClear();
    expect(await other.goLive("s-2")).toBe("idle");
    expect(outcome(other)).toEqual({
      phase: "idle",
      detail: "This computer is already running another session",
      busy: false,
      owned: false,
    });
    expect(h.host.startSession).not.toHaveBeenCalled();
  });

  it("drops the result of a go-live that a second one replaced while waiting for the worker", async () => {
    const h = harness();
    const lifecycle = h.make();
    const firstWait = deferred<WorkerResult>();
    h.worker.ensureWorkerReady.mockImplementationOnce(() => firstWait.promise);
    const first = lifecycle.goLive("s-1");
    await vi.waitFor(() => expect(lifecycle.status.phase).toBe("worker-starting"));
    const second = lifecycle.goLive("s-1");
    expect(await second).toBe("live");
    firstWait.resolve("timed-out");
    expect(await first).toBe("live");
    expect(outcome(lifecycle)).toEqual({ phase: "live", detail: null, busy: false, owned: true });
  });

  it.each([
    [
      "once live",
      async (_h: ReturnType<typeof harness>, lifecycle: SessionLifecycle) => void (await lifecycle.goLive("s-1")),
    ],
    [
      "while the first is still opening the microphone",
      async (h: ReturnType<typeof harness>, lifecycle: SessionLifecycle) => {
        const opened = deferred<{ usedFallback: boolean }>();
        h.capture.start.mockImplementationOnce(() => opened.promise);
        void lifecycle.goLive("s-1");
        await vi.waitFor(() => expect(h.capture.start).toHaveBeenCalledTimes(1));
        setTimeout(() => opened.resolve({ usedFallback: false }), 0);
      },
    ],
  ])("a second go-live %s opens no second microphone", async (_when, before) => {
    const h = harness();
    const lifecycle = h.make();
    await before(h, lifecycle);
    expect(await lifecycle.goLive("s-1")).toBe("live");
    expect(h.createCapture).toHaveBeenCalledTimes(1);
    expect(h.capture.start).toHaveBeenCalledTimes(1);
    await lifecycle.stopRecording();
    expect(h.capture.stop).toHaveBeenCalledTimes(1);
  });

  it("resumes a session after a take-over with the claimed connection id", async () => {
    const h = harness();
    const lifecycle = h.make();
    expect(await lifecycle.resumeActiveSession("s-1", "c-claimed")).toBe("live");
    expect(h.calls[0]).toBe("ownership true");
    expect(h.host.startSession).not.toHaveBeenCalled();
    expect(h.heartbeat.startHeartbeat).toHaveBeenCalledWith("s-1", "c-claimed", "HOST");
  });
});

describe("going live while the service cannot be reached", () => {
  const offline = new Error("A network error has occurred.");
  const failedStart = { phase: "idle", detail: START_UNREACHABLE_MESSAGE, busy: false, owned: false };
  afterEach(() => vi.useRealTimers());

  /** A go-live whose session info failed as given; the service answers again afterwards. */
  async function wentLiveOffline(fails: () => Promise<never> = () => Promise.reject(offline)) {
    vi.useFakeTimers();
    const h = harness();
    h.fetchSessionInfo.mockImplementationOnce(fails);
    const lifecycle = h.make();
    let phase: string | null = null;
    void lifecycle.goLive("s-1").then((answer) => (phase = answer));
    // Up to the request's time limit, and no further: the next try comes a few seconds after the failure.
    while (phase === null) await vi.advanceTimersByTimeAsync(500);
    expect(phase).toBe("idle");
    return { h, lifecycle };
  }

  it.each([
    ["fails", () => Promise.reject(offline)],
    ["never answers", () => new Promise<never>(() => undefined)],
  ])("is a failed start when the session info %s: nothing started, Start Session offered", async (_how, fails) => {
    const { h, lifecycle } = await wentLiveOffline(fails);
    expect(outcome(lifecycle)).toEqual(failedStart);
    expect(h.host.startSession).not.toHaveBeenCalled();
    expect(h.pipeline.setHostOwnershipActive).not.toHaveBeenCalled();
  });

  type Harness = ReturnType<typeof harness>;
  it.each<[string, (h: Harness) => Promise<unknown>]>([
    ["another road hears the service answer again", async (h) => (h.signs.lost("beat"), h.signs.answered("beat"))],
    ["the page's network comes back", async (h) => h.networkBack()],
    ["its own next try finds the service", () => vi.advanceTimersByTimeAsync(30_000)],
  ])("goes live by itself, once, when %s", async (_when, back) => {
    const { h, lifecycle } = await wentLiveOffline();
    await back(h);
    await vi.waitFor(() => expect(lifecycle.status.phase).toBe("live"));
    h.signs.lost("beat");
    h.signs.answered("beat");
    h.networkBack();
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(h.host.startSession).toHaveBeenCalledTimes(1);
  });

  it("names what the service answered when it answered with an error, and still goes live by itself", async () => {
    const { lifecycle } = await wentLiveOffline(() => Promise.reject(httpError(500)));
    expect(outcome(lifecycle)).toEqual({ ...failedStart, detail: startRefusedMessage("HTTP 500") });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(lifecycle.status.phase).toBe("live");
  });

  it("asks again while the service stays away, still a failed start", async () => {
    const { h, lifecycle } = await wentLiveOffline();
    h.fetchSessionInfo.mockRejectedValueOnce(offline).mockRejectedValueOnce(offline);
    await vi.advanceTimersByTimeAsync(6_000 + 12_000);
    expect(h.fetchSessionInfo).toHaveBeenCalledTimes(3);
    expect(outcome(lifecycle)).toEqual(failedStart);
    await vi.advanceTimersByTimeAsync(24_000);
    expect(lifecycle.status.phase).toBe("live");
  });

  it.each<[string, (lifecycle: SessionLifecycle) => Promise<unknown> | void, string | null]>([
    ["left the session or opened another", (lifecycle) => lifecycle.cancelPendingStart(), null],
    ["ended the session", (lifecycle) => lifecycle.endSession(), "No HOST ownership to end"],
  ])("does not go live after the host %s", async (_did, other, detail) => {
    const { h, lifecycle } = await wentLiveOffline();
    await other(lifecycle);
    h.networkBack();
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(h.host.startSession).not.toHaveBeenCalled();
    expect(outcome(lifecycle)).toEqual({ ...failedStart, detail });
  });

  it("goes live once when the host pressed Start again meanwhile", async () => {
    const { h, lifecycle } = await wentLiveOffline();
    expect(await lifecycle.goLive("s-1")).toBe("live");
    h.networkBack();
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(h.host.startSession).toHaveBeenCalledTimes(1);
  });

  it.each<[string, (h: Harness) => void, string]>([
    [
      "whose session info does not come",
      (h) => h.fetchSessionInfo.mockRejectedValueOnce(offline).mockRejectedValueOnce(offline),
      offline.message,
    ],
    [
      "whose service start fails",
      (h) => (h.fetchSessionInfo.mockRejectedValueOnce(offline), h.host.startSession.mockRejectedValueOnce(offline)),
      `Start failed: ${offline.message}`,
    ],
  ])("keeps a session this computer holds, %s, and tries its audio by itself", async (_how, arrange, detail) => {
    vi.useFakeTimers();
    const h = harness();
    const lifecycle = h.make();
    await lifecycle.goLive("s-1");
    arrange(h);
    expect(await lifecycle.goLive("s-1")).toBe("audio-failed");
    expect(outcome(lifecycle)).toEqual({ phase: "audio-failed", detail, busy: false, owned: true });
    expect(lifecycle.audioAutoRetry).toEqual({ kind: "waiting", at: Date.now() + 5_000 });
  });
});

describe("a request to the service that never answers", () => {
  const never = () => new Promise<never>(() => undefined);
  afterEach(() => vi.useRealTimers());

  type Harness = ReturnType<typeof harness>;
  it.each<[string, (h: Harness) => void, (lifecycle: SessionLifecycle) => Promise<unknown>, object]>([
    [
      "the go-live's session info",
      // The first answer is the preparation's.
      (h) => h.fetchSessionInfo.mockResolvedValueOnce(null as never).mockImplementationOnce(never),
      (lifecycle) => lifecycle.goLive("s-1"),
      { phase: "audio-failed", detail: "Session info request timed out", owned: true },
    ],
    [
      "the go-live's stream status report",
      (h) => h.heartbeat.api.updateHostAudioStreamStatus.mockImplementationOnce(never),
      (lifecycle) => lifecycle.goLive("s-1"),
      { phase: "audio-failed", detail: "Audio stream status report timed out", owned: true },
    ],
    [
      "the stop's stream status report",
      (h) => h.heartbeat.api.updateHostAudioStreamStatus.mockResolvedValueOnce(undefined).mockImplementationOnce(never),
      async (lifecycle) => (await lifecycle.goLive("s-1"), lifecycle.stopRecording()),
      { phase: "idle", detail: "Audio stream status report timed out", owned: true },
    ],
    [
      "the exit's check that the service let the session go",
      (h) => h.heartbeat.api.getMyHostConnection.mockImplementationOnce(never),
      async (lifecycle) => (await lifecycle.goLive("s-1"), lifecycle.exitSession()),
      {
        phase: "release-unconfirmed",
        detail: `Exit unconfirmed; HOST ownership remains protected: Exit: ${NO_ANSWER}`,
        owned: true,
      },
    ],
    [
      "the exit itself",
      (h) => h.host.exitSession.mockImplementationOnce(never),
      async (lifecycle) => (await lifecycle.goLive("s-1"), lifecycle.exitSession()),
      {
        phase: "release-unconfirmed",
        detail: `Exit unconfirmed; HOST ownership remains protected: Exit: ${NO_ANSWER}`,
        owned: true,
      },
    ],
    [
      "the end's late answer and then its check by the session's state, together",
      (h) => {
        h.host.endSession.mockImplementationOnce(
          () =>
            new Promise((resolve) =>
              setTimeout(() => {
                h.fetchSessionInfo.mockImplementationOnce(never);
                resolve(null as never);
              }, AUDIO_REQUEST_TIMEOUT_MS / 2),
            ),
        );
      },
      async (lifecycle) => (await lifecycle.goLive("s-1"), lifecycle.endSession()),
      {
        phase: "release-unconfirmed",
        detail: `End unconfirmed; HOST ownership remains protected: End: ${NO_ANSWER}`,
        owned: true,
      },
    ],
  ])("ends within its time limit when it is %s", async (_request, arrange, operation, expected) => {
    vi.useFakeTimers();
    const h = harness();
    arrange(h);
    const lifecycle = h.make();
    const done = operation(lifecycle);
    await vi.advanceTimersByTimeAsync(AUDIO_REQUEST_TIMEOUT_MS);
    await done;
    expect(outcome(lifecycle)).toEqual({ ...expected, busy: false });
  });
});

describe("the record of the hosted session", () => {
  it("is kept from the service start or the resume until a confirmed release, and not after a refused start", async () => {
    const h = harness();
    const lifecycle = h.make();
    h.host.startSession.mockResolvedValueOnce(null);
    await lifecycle.goLive("s-1");
    expect(h.hostingRecord.remember).not.toHaveBeenCalled();
    await lifecycle.goLive("s-1");
    expect(h.hostingRecord.remember.mock.calls).toEqual([[{ sessionId: "s-1", connectionId: "c-1" }]]);
    await lifecycle.exitSession();
    expect(h.hostingRecord.forget.mock.calls).toEqual([["s-1"]]);
    await h.make().resumeActiveSession("s-2", "c-claimed");
    expect(h.hostingRecord.remember).toHaveBeenLastCalledWith({ sessionId: "s-2", connectionId: "c-claimed" });
  });
});

describe("while live and after", () => {
  async function live() {
    const h = harness();
    const lifecycle = h.make();
    await lifecycle.goLive("s-1");
    h.calls.length = 0;
    return { h, lifecycle };
  }

  it("fails on a lost transport and stops the capture; follows the reconnecting state", async () => {
    const { h, lifecycle } = await live();
    h.transportState("reconnecting");
    expect(lifecycle.status.reconnecting).toBe(true);
    h.failTransport({ code: "RECONNECT_FAILED", message: "Audio connection lost" });
    expect(outcome(lifecycle)).toEqual({
      phase: "audio-failed",
      detail: "Audio connection lost",
      busy: false,
      owned: true,
    });
    expect(lifecycle.status.reconnecting).toBe(false);
    expect(h.capture.stop).toHaveBeenCalled();
  });

  describe("a microphone that goes away", () => {
    const device = (deviceId: string): MicDevice => ({ deviceId, stableId: deviceId, label: deviceId, groupId: "" });

    it("moves to the default one and says so, and back to the chosen one when it returns", async () => {
      const { h, lifecycle } = await live();
      h.endInput();
      await vi.waitFor(() => expect(lifecycle.status.detail).toBe(MICROPHONE_FALLBACK_MESSAGE));
      expect(h.capture.switchDevice).toHaveBeenLastCalledWith(null);
      expect(outcome(lifecycle)).toMatchObject({ phase: "live", owned: true });
      expect(h.capture.stop).not.toHaveBeenCalled();

      h.microphones.listDevices.mockResolvedValue([device("default")]);
      h.devicesChanged();
      await Promise.resolve();
      expect(h.capture.switchDevice).toHaveBeenCalledTimes(1);
      h.microphones.listDevices.mockResolvedValue([device("default"), device("mic-a")]);
      h.devicesChanged();
      await vi.waitFor(() => expect(lifecycle.status.detail).toBeNull());
      expect(h.capture.switchDevice).toHaveBeenLastCalledWith("mic-a");
      expect(lifecycle.status.phase).toBe("live");
    });

    it("no longer says so once the host picked another microphone, and stays on it", async () => {
      const { h, lifecycle } = await live();
      h.endInput();
      await vi.waitFor(() => expect(lifecycle.status.detail).toBe(MICROPHONE_FALLBACK_MESSAGE));
      expect(await lifecycle.switchInputDevice("mic-b")).toBe("switched");
      expect(lifecycle.status).toMatchObject({ phase: "live", detail: null });
      h.microphones.listDevices.mockResolvedValue([device("mic-a")]);
      h.devicesChanged();
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(h.capture.switchDevice).toHaveBeenLastCalledWith("mic-b");
    });

    /** A retry whose pipeline restarts the capture, as the real one does. */
    const restartingCapture = (h: ReturnType<typeof harness>) =>
      h.pipeline.restartAudio.mockImplementation(async ({ stopCapture, startCapture }) => {
        stopCapture();
        await startCapture();
        return true;
      });

    it.each<[string, (h: ReturnType<typeof harness>, lifecycle: SessionLifecycle) => Promise<unknown>]>([
      ["a go-live", (_h, lifecycle) => lifecycle.goLive("s-1")],
      ["a resume", (_h, lifecycle) => lifecycle.resumeActiveSession("s-1", "c-claimed")],
      [
        "Retry audio while the default microphone stood in",
        async (h, lifecycle) => {
          await lifecycle.goLive("s-1");
          h.endInput();
          await vi.waitFor(() => expect(lifecycle.status.detail).toBe(MICROPHONE_FALLBACK_MESSAGE));
          restartingCapture(h);
          h.capture.switchDevice.mockClear();
          return lifecycle.retryAudio();
        },
      ],
    ])("opened on another microphone by %s: says so, and moves to the chosen one when it returns", async (_, open) => {
      const h = harness();
      const lifecycle = h.make();
      h.capture.start.mockResolvedValue({ usedFallback: true });
      expect(await open(h, lifecycle)).toBe("live");
      expect(lifecycle.status).toMatchObject({ phase: "live", detail: MICROPHONE_FALLBACK_MESSAGE });

      h.microphones.listDevices.mockResolvedValue([device("default"), device("mic-a")]);
      h.devicesChanged();
      await vi.waitFor(() => expect(lifecycle.status.detail).toBeNull());
      expect(h.capture.switchDevice).toHaveBeenCalledExactlyOnceWith("mic-a");
      expect(lifecycle.status.phase).toBe("live");
    });

    it("moves at once to the chosen microphone when it came back while another one opened", async () => {
      const h = harness();
      const lifecycle = h.make();
      h.capture.start.mockResolvedValue({ usedFallback: true });
      h.microphones.listDevices.mockResolvedValue([device("mic-a")]);
      await lifecycle.goLive("s-1");
      await vi.waitFor(() => expect(h.capture.switchDevice).toHaveBeenCalledWith("mic-a"));
      await vi.waitFor(() => expect(lifecycle.status).toMatchObject({ phase: "live", detail: null }));
    });

    it.each<[string, (h: ReturnType<typeof harness>, lifecycle: SessionLifecycle) => void, number]>([
      ["none can stand in", (h) => h.capture.switchDevice.mockRejectedValueOnce(new Error("no device")), 1],
      ["none may stand in", (_h, lifecycle) => lifecycle.setInputDeviceFallback(false), 0],
    ])(
      "stops the audio, closes its connection, tells the service the stream stopped and says the microphone is lost when %s; Retry audio brings it back",
      async (_when, arrange, switches) => {
        const h = harness();
        const lifecycle = h.make();
        arrange(h, lifecycle);
        await lifecycle.goLive("s-1");
        h.calls.length = 0;
        h.endInput();
        await vi.waitFor(() => expect(lifecycle.status.phase).toBe("audio-failed"));
        expect(lifecycle.status.detail).toBe(MICROPHONE_LOST_MESSAGE);
        expect(h.capture.switchDevice).toHaveBeenCalledTimes(switches);
        await vi.waitFor(() => expect(h.calls).toEqual(["capture stopped", "disconnect", "stream false"]));
        expect(h.heartbeat.api.updateHostAudioStreamStatus).toHaveBeenLastCalledWith("s-1", "c-1", false);

        restartingCapture(h);
        expect(await lifecycle.retryAudio()).toBe("live");
        expect(h.pipeline.restartAudio).toHaveBeenCalledWith(
          expect.objectContaining({ sessionId: "s-1", connectionId: "c-1" }),
        );
        expect(h.calls.at(-1)).toBe("capture started");
      },
    );

    it("gives up telling the service that a lost microphone's stream stopped once the time limit has passed", async () => {
      vi.useFakeTimers();
      try {
        const h = harness();
        const lifecycle = h.make();
        h.capture.switchDevice.mockRejectedValue(new Error("no device"));
        await lifecycle.goLive("s-1");
        h.heartbeat.api.updateHostAudioStreamStatus.mockImplementationOnce(() => new Promise<never>(() => undefined));
        h.endInput();
        await vi.advanceTimersByTimeAsync(AUDIO_REQUEST_TIMEOUT_MS);
        expect(h.log.warn).toHaveBeenCalledWith("the stopped audio stream could not be reported", {
          sessionId: "s-1",
          error: "Audio stream status report timed out",
        });
        expect(outcome(lifecycle)).toEqual({
          phase: "audio-failed",
          detail: MICROPHONE_LOST_MESSAGE,
          busy: false,
          owned: true,
        });
      } finally {
        vi.useRealTimers();
      }
    });

    it("is not followed once the recording stopped", async () => {
      const { h, lifecycle } = await live();
      await lifecycle.stopRecording();
      h.endInput();
      h.devicesChanged();
      await Promise.resolve();
      expect(h.capture.switchDevice).not.toHaveBeenCalled();
      expect(outcome(lifecycle)).toMatchObject({ phase: "idle", detail: null });
    });
  });

  it("retries the audio, starting the heartbeat of the owned session when it is not running", async () => {
    const { h, lifecycle } = await live();
    h.heartbeat.stopHeartbeat();
    h.pipeline.restartAudio.mockResolvedValueOnce(false);
    expect(await lifecycle.retryAudio()).toBe("audio-failed");
    expect(lifecycle.status.detail).toBe("Audio retry failed");
    expect(h.heartbeatSession()).toBe("s-1");
    expect(await lifecycle.retryAudio()).toBe("live");
    expect(h.heartbeat.startHeartbeat).toHaveBeenCalledTimes(2);
  });

  it("is no longer reconnecting once a retry has brought the audio back", async () => {
    const { h, lifecycle } = await live();
    h.transportState("reconnecting");
    expect(await lifecycle.retryAudio()).toBe("live");
    expect(lifecycle.status).toMatchObject({ phase: "live", reconnecting: false, busy: false });
  });

  it("stops recording but keeps ownership and the heartbeat", async () => {
    const { h, lifecycle } = await live();
    await lifecycle.stopRecording();
    expect(h.calls).toEqual(["capture stopped", "disconnect", "stream false"]);
    expect(outcome(lifecycle)).toEqual({ phase: "idle", detail: null, busy: false, owned: true });
    expect(h.heartbeatSession()).toBe("s-1");
  });

  it("leaves an unconfirmed exit protected and completes it on retryRelease", async () => {
    const { h, lifecycle } = await live();
    h.heartbeat.api.getMyHostConnection.mockResolvedValueOnce({ sessionId: "s-1", hostConnectionId: "c-1" });
    await lifecycle.exitSession();
    expect(outcome(lifecycle)).toEqual({
      phase: "release-unconfirmed",
      detail: "Exit unconfirmed; HOST ownership remains protected",
      busy: false,
      owned: true,
    });
    expect(h.calls).not.toContain("ownership false");
    await lifecycle.retryRelease();
    expect(outcome(lifecycle)).toEqual({ phase: "ended", detail: null, busy: false, owned: false });
    expect(h.host.exitSession).toHaveBeenCalledTimes(2);
    expect(h.calls.at(-1)).toBe("ownership false");
    expect(h.heartbeatSession()).toBeNull();
  });

  it("names the failure of an exit that threw", async () => {
    const { h, lifecycle } = await live();
    h.host.exitSession.mockRejectedValueOnce(new Error("network down"));
    await lifecycle.exitSession();
    expect(lifecycle.status.detail).toBe("Exit unconfirmed; HOST ownership remains protected: network down");
  });

  it("counts an end as done when the session's state says so", async () => {
    const { h, lifecycle } = await live();
    h.host.endSession.mockResolvedValueOnce(null);
    h.fetchSessionInfo.mockResolvedValueOnce({ sessionId: "s-1", sessionStatus: "TERMINATED" } as never);
    expect(await lifecycle.endSession()).toBeNull();
    expect(outcome(lifecycle)).toEqual({
      phase: "ended",
      detail: "Session ended — confirmed by session state",
      busy: false,
      owned: false,
    });
  });

  it("answers the end's summary and reports a protection that could not be switched off", async () => {
    const { h, lifecycle } = await live();
    h.pipeline.setHostOwnershipActive.mockRejectedValueOnce("bridge refused");
    expect(await lifecycle.endSession()).toBeNull();
    expect(outcome(lifecycle)).toEqual({
      phase: "ended",
      detail: "End completed, but local quit protection could not be released: Unknown error",
      busy: false,
      owned: false,
    });
    const again = await live();
    expect(await again.lifecycle.endSession()).toEqual({ participantCount: 3, languagesUsed: ["de"] });
  });

  it.each([
    ["a remote termination", "handleRemoteTermination", "Session ended remotely"],
    [
      "another account's sign-in",
      "leaveForAnotherAccount",
      "Hosting ended on this computer: another account signed in",
    ],
  ] as const)("winds down after %s without calling the service", async (_, operation, detail) => {
    const { h, lifecycle } = await live();
    await lifecycle[operation]();
    expect(outcome(lifecycle)).toEqual({ phase: "ended", detail, busy: false, owned: false });
    expect(h.calls).toEqual(["capture stopped", "disconnect", "ownership false"]);
    expect(h.heartbeatSession()).toBeNull();
    expect(h.hostingRecord.forget.mock.calls).toEqual([["s-1"]]);
    expect(h.host.exitSession).not.toHaveBeenCalled();
    expect(h.host.endSession).not.toHaveBeenCalled();
  });

  it("winds down once the heartbeat store marks this computer displaced from the owned session", async () => {
    const { h, lifecycle } = await live();
    const store = observable({ isDisplaced: false, displacedSessionId: null as string | null });
    const stop = followHostDisplacement(store, () => [lifecycle].filter((candidate) => candidate.hasHostOwnership));
    runInAction(() => Object.assign(store, { isDisplaced: true, displacedSessionId: "s-1" }));
    await vi.waitFor(() => expect(lifecycle.status.phase).toBe("ended"));
    runInAction(() => Object.assign(store, { isDisplaced: false, displacedSessionId: null }));
    runInAction(() => Object.assign(store, { isDisplaced: true, displacedSessionId: "s-1" }));
    stop();
    expect(h.calls.filter((call) => call === "ownership false")).toHaveLength(1);
  });

  it.each([
    ["retryAudio", "No HOST ownership to retry"],
    ["exitSession", "No HOST ownership to exit"],
    ["endSession", "No HOST ownership to end"],
  ] as const)("%s without ownership leaves it idle", async (operation, detail) => {
    const h = harness();
    const lifecycle = h.make();
    h.host.startSession.mockResolvedValueOnce(null);
    await lifecycle.goLive("s-1");
    await lifecycle[operation]();
    expect(outcome(lifecycle)).toEqual({ phase: "idle", detail, busy: false, owned: false });
  });

  it("switches the microphone only while live", async () => {
    const { h, lifecycle } = await live();
    expect(await lifecycle.switchInputDevice("mic-b")).toBe("switched");
    h.capture.switchDevice.mockRejectedValueOnce(new Error("unplugged"));
    expect(await lifecycle.switchInputDevice("mic-c")).toBe("failed");
    await lifecycle.stopRecording();
    expect(await lifecycle.switchInputDevice("mic-b")).toBe("not-live");
  });
});

describe("the audio's own retry after the connection was lost while live", () => {
  const lost = { code: "RECONNECT_FAILED", message: "Audio connection lost" };
  const shown = { phase: "audio-failed", detail: "Audio connection lost", busy: false, owned: true };

  async function lostWhileLive() {
    vi.useFakeTimers();
    const h = harness();
    const lifecycle = h.make();
    await lifecycle.goLive("s-1");
    const startedAt = Date.now();
    const attempts: { atMs: number; status: ReturnType<typeof outcome> }[] = [];
    h.pipeline.restartAudio.mockImplementation(async () => {
      attempts.push({ atMs: Date.now() - startedAt, status: outcome(lifecycle) });
      return false;
    });
    h.failTransport(lost);
    return { h, lifecycle, attempts };
  }

  afterEach(() => vi.useRealTimers());

  it("goes on at its longest wait for as long as the session stays owned, leaving the status and the Retry button as they are", async () => {
    const { lifecycle, attempts } = await lostWhileLive();
    expect(lifecycle.audioAutoRetry).toEqual({ kind: "waiting", at: Date.now() + 5_000 });
    await vi.advanceTimersByTimeAsync(4_999);
    expect(attempts).toEqual([]);
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    // Waits of 5 s, then 10 s each: past the hour, with nothing answering.
    const atMs = attempts.map(({ atMs }) => atMs);
    expect(atMs.slice(0, 4)).toEqual([5_000, 15_000, 25_000, 35_000]);
    expect(atMs.at(-1)).toBe(5_000 + 359 * 10_000);
    expect(atMs).toHaveLength(360);
    expect(attempts.every(({ status }) => JSON.stringify(status) === JSON.stringify(shown))).toBe(true);
    expect(outcome(lifecycle)).toEqual(shown);
  });

  it("keeps its pacing through an audio connection that connects and falls again, its own answer waking nothing", async () => {
    const { h, lifecycle, attempts } = await lostWhileLive();
    // Each attempt connects (the audio road answers) and the connection falls again a second later.
    h.pipeline.restartAudio.mockImplementation(async () => {
      attempts.push({ atMs: Date.now(), status: outcome(lifecycle) });
      h.signs.lost("audio");
      h.signs.answered("audio");
      setTimeout(() => h.failTransport(lost), 1_000);
      return true;
    });
    const startedAt = Date.now();
    await vi.advanceTimersByTimeAsync(2 * 60_000);
    // The waits of the policy after each fall, as if no attempt had connected: 5, then 10 s.
    expect(attempts.map(({ atMs }) => atMs - startedAt)).toEqual([
      5_000,
      ...Array.from({ length: 10 }, (_, index) => 16_000 + index * 11_000),
    ]);
  });

  it("starts from the first wait again once the audio it brought back has held for a minute", async () => {
    const { h, lifecycle, attempts } = await lostWhileLive();
    h.pipeline.restartAudio.mockImplementation(
      async () => (attempts.push({ atMs: Date.now(), status: outcome(lifecycle) }), true),
    );
    await vi.advanceTimersByTimeAsync(15_000);
    expect(attempts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(60_000);
    const droppedAt = Date.now();
    h.failTransport(lost);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(attempts.map(({ atMs }) => atMs - droppedAt).at(-1)).toBe(5_000);
  });

  it("brings the audio back within 15 s of the audio service taking connections again, however long it refused", async () => {
    const { h, lifecycle } = await lostWhileLive();
    const acceptsFromMs = Date.now() + 40_000;
    h.fetchSessionInfo.mockRejectedValue(httpError(500));
    h.pipeline.restartAudio.mockImplementation(async () => Date.now() >= acceptsFromMs);
    await vi.advanceTimersByTimeAsync(40_000 + 15_000);
    expect(lifecycle.status.phase).toBe("live");
  });

  it("tries at once when another road hears the service answer again, then from the first wait", async () => {
    const { h, attempts } = await lostWhileLive();
    await vi.advanceTimersByTimeAsync(7_000);
    expect(attempts).toHaveLength(1);
    h.signs.lost("beat");
    h.signs.answered("beat");
    await vi.advanceTimersByTimeAsync(0);
    expect(attempts.map(({ atMs }) => atMs)).toEqual([5_000, 7_000]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(attempts.map(({ atMs }) => atMs)).toEqual([5_000, 7_000, 12_000]);
  });

  it.each<[string, () => Promise<never>, number]>([
    ["answers with an error", () => Promise.reject(httpError(500)), 0],
    ["cannot be reached", () => Promise.reject(networkFailure), 0],
    ["never answers", () => new Promise<never>(() => undefined), AUDIO_REQUEST_TIMEOUT_MS],
  ])("brings the audio back with the language it has when the session info %s", async (_how, sessionInfo, heldMs) => {
    const { h, lifecycle } = await lostWhileLive();
    h.fetchSessionInfo.mockImplementation(sessionInfo);
    h.pipeline.restartAudio.mockResolvedValueOnce(true);
    await vi.advanceTimersByTimeAsync(5_000 + heldMs);
    expect(outcome(lifecycle)).toEqual({ phase: "live", detail: null, busy: false, owned: true });
    expect(h.pipeline.restartAudio).toHaveBeenCalledTimes(1);
    expect(h.pipeline.restartAudio.mock.calls[0][0].language).toBeNull();
    expect(lifecycle.audioAutoRetry).toBeNull();
  });

  it.each<[string, () => Promise<never>, number]>([
    ["its answer", () => Promise.resolve({ sessionId: "s-1", sessionStatus: "ACTIVE" } as never), 1],
    ["its error answer", () => Promise.reject(httpError(500)), 1],
    ["no answer, the network having failed", () => Promise.reject(networkFailure), 0],
  ])("tells the other roads of the session info's answer (%s), and does not wake itself", async (_what, info, told) => {
    const { h, attempts } = await lostWhileLive();
    h.fetchSessionInfo.mockImplementation(info);
    const back = vi.fn();
    h.signs.onBack(back);
    h.signs.lost("audio");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(back).toHaveBeenCalledTimes(told);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(attempts.map(({ atMs }) => atMs)).toEqual([5_000]);
  });

  describe("after a start of a held session whose audio failed", () => {
    type Harness = ReturnType<typeof harness>;
    const offline = new Error("A network error has occurred.");
    it.each<[string, (h: Harness) => void, (lifecycle: SessionLifecycle) => Promise<unknown>, string]>([
      [
        "a go-live whose worker timed out",
        (h) => h.worker.ensureWorkerReady.mockResolvedValueOnce("timed-out"),
        (lifecycle) => lifecycle.goLive("s-1"),
        "Worker timed out",
      ],
      [
        "a go-live whose audio did not become ready",
        (h) => h.pipeline.connect.mockResolvedValueOnce(false),
        (lifecycle) => lifecycle.goLive("s-1"),
        "Audio connection failed",
      ],
      [
        "a go-live that failed after taking the session",
        // The first answer is the preparation's.
        (h) => h.fetchSessionInfo.mockResolvedValueOnce(null as never).mockRejectedValueOnce(offline),
        (lifecycle) => lifecycle.goLive("s-1"),
        offline.message,
      ],
      [
        "a resume while the service did not answer",
        (h) => h.fetchSessionInfo.mockRejectedValueOnce(offline).mockRejectedValueOnce(offline),
        (lifecycle) => lifecycle.resumeActiveSession("s-1", "c-1"),
        offline.message,
      ],
    ])("tries the audio by itself after %s", async (_start, arrange, start, detail) => {
      vi.useFakeTimers();
      const h = harness();
      arrange(h);
      const lifecycle = h.make();
      await start(lifecycle);
      expect(outcome(lifecycle)).toEqual({ ...shown, detail });
      expect(h.heartbeatSession()).toBe("s-1");
      await vi.advanceTimersByTimeAsync(5_000);
      expect(h.pipeline.restartAudio).toHaveBeenCalledTimes(1);
      expect(h.pipeline.restartAudio.mock.calls[0]).toEqual([
        expect.objectContaining({
          firstConnect: {
            audioUrl: "https://audio.example",
            sessionId: "s-1",
            language: "de",
            connectionId: "c-1",
            sampleRate: 44_100,
          },
        }),
      ]);
      expect(outcome(lifecycle)).toEqual({ phase: "live", detail: null, busy: false, owned: true });
    });

    it("tries at once when a microphone is plugged in, none having been there at the go-live", async () => {
      vi.useFakeTimers();
      const h = harness();
      const noMicrophone = Object.assign(new Error("Requested device not found"), { name: "NotFoundError" });
      h.capture.start.mockRejectedValue(noMicrophone);
      h.pipeline.restartAudio.mockImplementation(async (params) => (await params.startCapture(), true));
      const lifecycle = h.make();
      await lifecycle.goLive("s-1");
      expect(outcome(lifecycle)).toEqual({ ...shown, detail: MICROPHONE_LOST_MESSAGE });
      await vi.advanceTimersByTimeAsync(5_000);
      expect(h.pipeline.restartAudio).toHaveBeenCalledTimes(1);

      // Another device going away wakes nothing; the microphone plugged in does.
      h.devicesChanged();
      await vi.advanceTimersByTimeAsync(1_000);
      expect(h.pipeline.restartAudio).toHaveBeenCalledTimes(1);
      h.capture.start.mockResolvedValue({ usedFallback: false });
      h.microphones.listDevices.mockResolvedValue([
        { deviceId: "mic-b", stableId: "group:b", label: "USB microphone", groupId: "b" },
      ]);
      h.devicesChanged();
      await vi.advanceTimersByTimeAsync(0);
      expect(h.pipeline.restartAudio).toHaveBeenCalledTimes(2);
      expect(outcome(lifecycle)).toEqual({ phase: "live", detail: null, busy: false, owned: true });
    });

    it("tries nothing after a start the service refused", async () => {
      vi.useFakeTimers();
      const h = harness();
      h.host.startSession.mockRejectedValueOnce(new Error("Session is held elsewhere"));
      await h.make().goLive("s-1");
      await vi.advanceTimersByTimeAsync(60 * 60_000);
      expect(h.pipeline.restartAudio).not.toHaveBeenCalled();
    });
  });

  it.each([
    "stopRecording",
    "exitSession",
    "endSession",
    "handleRemoteTermination",
    "leaveForAnotherAccount",
    "goLive",
  ] as const)("tries nothing more after %s", async (operation) => {
    const { h, lifecycle } = await lostWhileLive();
    await vi.advanceTimersByTimeAsync(5_000);
    await lifecycle[operation]("s-1");
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(h.pipeline.restartAudio).toHaveBeenCalledTimes(1);
  });

  it("leaves the host's buttons free while an attempt hangs, and gives way to the host's Retry audio", async () => {
    const { h, lifecycle } = await lostWhileLive();
    const hung = deferred<boolean>();
    h.pipeline.restartAudio.mockImplementationOnce(() => hung.promise);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(h.pipeline.restartAudio).toHaveBeenCalledTimes(1);
    expect(outcome(lifecycle)).toEqual(shown);

    // The host's click does not wait behind the hung attempt: it makes its own.
    const clicked = lifecycle.retryAudio();
    expect(lifecycle.status.busy).toBe(true);
    expect(await Promise.race([lifecycle.retryAudio(), Promise.resolve("second click")])).toBe("audio-failed");
    expect(await clicked).toBe("audio-failed");
    expect(h.pipeline.restartAudio).toHaveBeenCalledTimes(2);
    expect(outcome(lifecycle)).toEqual({ ...shown, detail: "Audio retry failed" });

    // What the superseded attempt answers at last changes nothing; the schedule goes on.
    hung.resolve(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome(lifecycle)).toEqual({ ...shown, detail: "Audio retry failed" });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.pipeline.restartAudio).toHaveBeenCalledTimes(3);
  });
});
