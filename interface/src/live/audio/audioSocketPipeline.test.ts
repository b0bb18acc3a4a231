// The audio stream over a fake Socket.IO connection and fake timers, and the page's quit-protection chain.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AudioError, AudioPipelineDeps, AudioSocket, AudioSocketOptions } from "./audioSocketPipeline";
import { QuitProtectionChain } from "./quitProtectionChain";

class FakeSocket implements AudioSocket {
  connected = false;
  active = true;
  emitted: [string, ...unknown[]][] = [];
  disconnected = false;
  private readonly handlers = new Map<string, ((...args: unknown[]) => void)[]>();
  constructor(
    readonly url: string,
    readonly options: AudioSocketOptions,
  ) {}
  on(event: string, handler: (...args: unknown[]) => void) {
    this.handlers.set(event, [...(this.handlers.get(event) ?? []), handler]);
  }
  emit(event: string, ...args: unknown[]) {
    this.emitted.push([event, ...args]);
  }
  disconnect() {
    this.disconnected = true;
    this.connected = false;
  }
  fire(event: string, ...args: unknown[]) {
    if (event === "connect") this.connected = true;
    if (event === "disconnect") this.connected = false;
    for (const handler of this.handlers.get(event) ?? []) handler(...args);
  }
  events = () => this.emitted.map(([event]) => event);
}

const params = {
  audioUrl: "https://audio.example/",
  sessionId: "s-1",
  language: "de",
  connectionId: "c-1",
  sampleRate: 44_100,
};
const frame = () => ({ type: "audio-data", buffer: new ArrayBuffer(8192), samples: 4096, level: 0.3 });

async function load(overrides: Partial<AudioPipelineDeps> = {}) {
  vi.resetModules();
  const module = await import("./audioSocketPipeline");
  const sockets: FakeSocket[] = [];
  const errors: AudioError[] = [];
  const invoke = vi.fn(async (_command: string, _args?: Record<string, unknown>) => null as unknown);
  const hostAudio = { updateHostAudioStreamStatus: vi.fn(async () => true) };
  const quitProtection = new QuitProtectionChain();
  const deps: AudioPipelineDeps = {
    socketFactory: (url, options) => {
      const socket = new FakeSocket(url, options);
      sockets.push(socket);
      return socket;
    },
    getIdToken: async () => "id-token",
    hostAudio,
    onError: (error) => errors.push(error),
    invoke,
    quitProtection,
    log: { info: vi.fn(), warn: vi.fn() },
    ...overrides,
  };
  const pipeline = new module.AudioSocketPipeline(deps);
  const failures: AudioError[] = [];
  const states: string[] = [];
  pipeline.onTransportFailure((error) => failures.push(error));
  pipeline.onTransportStateChange((state) => states.push(state));
  return { module, pipeline, sockets, errors, failures, states, invoke, hostAudio, deps, quitProtection };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

/** Opens a connection and lets the server declare itself ready. */
async function ready(setup: Awaited<ReturnType<typeof load>>) {
  const answer = setup.pipeline.connect(params);
  await vi.waitFor(() => expect(setup.sockets.length).toBeGreaterThan(0));
  const socket = setup.sockets.at(-1)!;
  socket.fire("connect");
  socket.fire("audio-ready");
  expect(await answer).toBe(true);
  return socket;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("AudioSocketPipeline", () => {
  it("connects to the namespace with the settings and the token, and announces the stream on every connect", async () => {
    const setup = await load();
    const socket = await ready(setup);
    expect(socket.url).toBe("https://audio.example/audio");
    expect(socket.options).toEqual({
      transports: ["websocket"],
      upgrade: false,
      reconnectionAttempts: 3,
      reconnectionDelay: 2000,
      reconnectionDelayMax: 6000,
      randomizationFactor: 0.5,
      auth: expect.any(Function),
    });
    const [event, metadata] = socket.emitted[0]!;
    expect(event).toBe("audio-metadata");
    expect(Object.keys(metadata as object)).toEqual(["sessionId", "language", "connectionId", "sampleRate"]);
    expect(metadata).toEqual({ sessionId: "s-1", language: "de", connectionId: "c-1", sampleRate: 44_100 });
  });

  it("authenticates the first attempt with the connect's token and every later one with a token fetched then", async () => {
    const tokens = ["first", "second", null];
    const setup = await load({ getIdToken: vi.fn(async () => tokens.shift() ?? null) });
    const socket = await ready(setup);
    const given: string[] = [];
    const attempt = () =>
      new Promise<void>((resolve) => socket.options.auth(({ token }) => (given.push(token), resolve())));
    await attempt();
    await attempt();
    // No fresher token to be had: the last one goes, and the server decides.
    await attempt();
    expect(given).toEqual(["first", "second", "second"]);
  });

  it("bounds the ID token request: a connect fails, a reconnection goes on with the last token", async () => {
    const never = new Promise<string>(() => undefined);
    const tokens = [Promise.resolve("first"), never, never];
    const setup = await load({ getIdToken: () => tokens.shift()! });
    const socket = await ready(setup);
    const given: string[] = [];
    socket.options.auth(({ token }) => given.push(token));
    socket.options.auth(({ token }) => given.push(token));
    vi.advanceTimersByTime(9_999);
    await Promise.resolve();
    expect(given).toEqual(["first"]);
    vi.advanceTimersByTime(1);
    await vi.waitFor(() => expect(given).toEqual(["first", "first"]));

    const answer = setup.pipeline.connect(params);
    const outcome = expect(answer).rejects.toThrow("ID token request timed out");
    vi.advanceTimersByTime(10_000);
    await outcome;
  });

  it("sends frames only while ready and connected, never the level messages", async () => {
    const setup = await load();
    const answer = setup.pipeline.connect(params);
    await vi.waitFor(() => expect(setup.sockets).toHaveLength(1));
    const socket = setup.sockets[0]!;
    socket.fire("connect");
    setup.pipeline.ingestWorkletMessage(frame());
    socket.fire("audio-ready");
    await answer;
    setup.pipeline.ingestWorkletMessage({ type: "level", level: 0.2 });
    setup.pipeline.ingestWorkletMessage(frame());
    socket.fire("disconnect", "transport close");
    setup.pipeline.ingestWorkletMessage(frame());
    socket.fire("connect");
    setup.pipeline.ingestWorkletMessage(frame());
    expect(socket.events()).toEqual(["audio-metadata", "audio-chunk", "audio-metadata"]);
    socket.fire("audio-ready");
    // Ready again, but the client has not reconnected its transport: a frame would be queued, so none goes.
    socket.connected = false;
    setup.pipeline.ingestWorkletMessage(frame());
    expect(socket.events()).toHaveLength(3);
  });

  it("reports a lost connection as reconnecting once and ready once, and its time-out as a transport failure", async () => {
    const setup = await load();
    const socket = await ready(setup);
    socket.fire("disconnect", "transport close");
    socket.fire("disconnect", "transport close");
    socket.fire("connect");
    socket.fire("audio-ready");
    expect(setup.states).toEqual(["reconnecting", "ready"]);

    socket.fire("disconnect", "ping timeout");
    socket.fire("connect");
    vi.advanceTimersByTime(9_999);
    expect(setup.failures).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(setup.failures).toEqual([{ code: "TIMEOUT", message: "Audio reconnection timed out" }]);
    expect(socket.disconnected).toBe(true);
  });

  it("tells the other roads when its transport connects and when it drops, not when the server closes it", async () => {
    const signs: string[] = [];
    const setup = await load({
      signs: { lost: (road) => signs.push(`lost ${road}`), answered: (road) => signs.push(`answered ${road}`) },
    });
    const socket = await ready(setup);
    socket.fire("disconnect", "transport close");
    socket.fire("connect");
    socket.fire("disconnect", "io server disconnect");
    setup.pipeline.disconnect();
    expect(signs).toEqual(["answered audio", "lost audio", "answered audio"]);
  });

  it("leaves a reconnection to the client's attempts while its transport fails, and ends it when the namespace refuses", async () => {
    const setup = await load();
    const socket = await ready(setup);
    // Attempts that each fail after the client's connection time-out, longer than the ready time.
    socket.fire("disconnect", "transport close");
    for (let attempt = 0; attempt < 2; attempt += 1) {
      vi.advanceTimersByTime(22_000);
      socket.fire("connect_error", new Error("timeout"));
    }
    vi.advanceTimersByTime(22_000);
    expect(setup.failures).toEqual([]);
    socket.fire("connect");
    socket.fire("audio-ready");
    expect(setup.states).toEqual(["reconnecting", "ready"]);

    // A reconnection that connected and then lost its transport again waits for the next attempt, not the ready time.
    socket.fire("disconnect", "transport close");
    socket.fire("connect");
    socket.fire("disconnect", "transport close");
    vi.advanceTimersByTime(30_000);
    expect(setup.failures).toEqual([]);

    socket.active = false;
    socket.fire("connect_error", new Error("Unauthorized: Token has expired."));
    expect(setup.failures).toEqual([{ code: "RECONNECT_FAILED", message: "Audio connection lost" }]);
    expect(socket.disconnected).toBe(true);
  });

  it.each([
    [
      "a server disconnect",
      (s: FakeSocket) => s.fire("disconnect", "io server disconnect"),
      { code: "SERVER_DISCONNECT", message: "Audio server disconnected" },
    ],
    [
      "exhausted reconnection",
      (s: FakeSocket) => s.fire("reconnect_failed"),
      { code: "RECONNECT_FAILED", message: "Audio connection lost" },
    ],
    [
      "a server error while reconnecting",
      (s: FakeSocket) => (s.fire("disconnect", "transport close"), s.fire("error", { code: "E1" })),
      { code: "E1", message: "UNKNOWN" },
    ],
  ])("ends a ready connection on %s as a transport failure", async (_, happen, expected) => {
    const setup = await load();
    const socket = await ready(setup);
    happen(socket);
    expect(setup.failures).toEqual([expected]);
    expect(setup.pipeline.isReady).toBe(false);
  });

  it.each([
    [
      "a refused connection",
      (s: FakeSocket) => s.fire("connect_error", new Error("Unauthorized: expired")),
      { code: "CONNECT_ERROR", message: "Unauthorized: expired" },
    ],
    [
      "a server error",
      (s: FakeSocket) => s.fire("error", { message: "no worker" }),
      { code: "UNKNOWN", message: "no worker" },
    ],
    ["no answer within 10 s", () => vi.advanceTimersByTime(10_000), { code: "TIMEOUT", message: "Connection timeout" }],
  ])("answers false to %s before ready, told to the observer only", async (_, happen, expected) => {
    const setup = await load();
    const answer = setup.pipeline.connect(params);
    await vi.waitFor(() => expect(setup.sockets).toHaveLength(1));
    happen(setup.sockets[0]!);
    expect(await answer).toBe(false);
    expect(setup.errors).toEqual([expected]);
    expect(setup.failures).toEqual([]);
    expect(setup.sockets[0]!.disconnected).toBe(true);
  });

  it("keeps a ready connection through a soniox error and a server error", async () => {
    const setup = await load();
    const socket = await ready(setup);
    socket.fire("soniox-error");
    socket.fire("error", { code: "", message: "odd" });
    expect(setup.errors).toEqual([
      { code: "SONIOX_ERROR", message: "SONIOX_ERROR" },
      { code: "UNKNOWN", message: "odd" },
    ]);
    expect([setup.pipeline.isReady, socket.disconnected]).toEqual([true, false]);
  });

  it("answers a superseded connect with false at once and ignores its socket afterwards", async () => {
    const setup = await load();
    const first = setup.pipeline.connect(params);
    await vi.waitFor(() => expect(setup.sockets).toHaveLength(1));
    const second = setup.pipeline.connect({ ...params, language: "fr" });
    expect(await first).toBe(false);
    const old = setup.sockets[0]!;
    old.fire("connect");
    old.fire("audio-ready");
    expect(setup.pipeline.isReady).toBe(false);
    expect(old.emitted).toEqual([]);
    await vi.waitFor(() => expect(setup.sockets).toHaveLength(2));
    setup.sockets[1]!.fire("audio-ready");
    expect(await second).toBe(true);
  });

  it("answers false without a token", async () => {
    const setup = await load({ getIdToken: async () => null });
    expect(await setup.pipeline.connect(params)).toBe(false);
    expect(setup.errors).toEqual([{ code: "AUTH_REQUIRED", message: "Not authenticated" }]);
    expect(setup.sockets).toEqual([]);
  });

  it.each([
    ["its connection", false],
    ["the connection it had closed", true],
  ])(
    "restarts the audio in order over %s: capture stopped, connected with the new language, stream reported, capture started",
    async (_, closed) => {
      const setup = await load();
      await ready(setup);
      if (closed) setup.pipeline.disconnect();
      const steps: string[] = [];
      setup.invoke.mockImplementation(
        async (_command, args) => void steps.push(`protected=${String(args?.protected)}`),
      );
      setup.hostAudio.updateHostAudioStreamStatus.mockImplementation(async () => (steps.push("stream active"), true));
      const restarted = setup.pipeline.restartAudio({
        sessionId: "s-1",
        connectionId: "c-1",
        language: "es",
        stopCapture: () => steps.push("capture stopped"),
        startCapture: async () => void steps.push("capture started"),
      });
      await vi.waitFor(() => expect(setup.sockets).toHaveLength(2));
      const socket = setup.sockets[1]!;
      socket.fire("connect");
      socket.fire("audio-ready");
      expect(await restarted).toBe(true);
      expect(steps).toEqual(["capture stopped", "stream active", "capture started", "protected=true"]);
      expect(socket.emitted[0]![1]).toMatchObject({ language: "es" });
      expect(setup.pipeline.captureActive).toBe(true);
    },
  );

  it("reports the stream inactive again when the capture fails after the restart reported it active", async () => {
    const setup = await load();
    await ready(setup);
    const restarted = setup.pipeline.restartAudio({
      sessionId: "s-1",
      connectionId: "c-1",
      stopCapture: () => undefined,
      startCapture: async () => Promise.reject(new Error("Microphone unavailable")),
    });
    await vi.waitFor(() => expect(setup.sockets).toHaveLength(2));
    setup.sockets[1]!.fire("audio-ready");
    await expect(restarted).rejects.toThrow("Microphone unavailable");
    expect(setup.hostAudio.updateHostAudioStreamStatus.mock.calls).toEqual([
      ["s-1", "c-1", true],
      ["s-1", "c-1", false],
    ]);
  });

  it("fails a restart whose stream status report never answers, once its time limit has passed", async () => {
    const setup = await load({ requestTimeoutMs: 1_000 });
    await ready(setup);
    setup.hostAudio.updateHostAudioStreamStatus.mockImplementationOnce(() => new Promise<never>(() => undefined));
    const startCapture = vi.fn(async () => undefined);
    const restarted = setup.pipeline.restartAudio({
      sessionId: "s-1",
      connectionId: "c-1",
      stopCapture: () => undefined,
      startCapture,
    });
    await vi.waitFor(() => expect(setup.sockets).toHaveLength(2));
    setup.sockets[1]!.fire("audio-ready");
    const failed = expect(restarted).rejects.toThrow("Audio stream status report timed out");
    await vi.advanceTimersByTimeAsync(1_000);
    await failed;
    expect(startCapture).not.toHaveBeenCalled();
  });

  it("gives way to a newer restart while one is under way, which then starts nothing", async () => {
    const setup = await load();
    await ready(setup);
    const heldReport = deferred<boolean>();
    setup.hostAudio.updateHostAudioStreamStatus.mockImplementationOnce(() => heldReport.promise);
    const restart = (startCapture: () => Promise<unknown>) =>
      setup.pipeline.restartAudio({ sessionId: "s-1", connectionId: "c-1", stopCapture: vi.fn(), startCapture });
    const firstCapture = vi.fn(async () => undefined);
    const first = restart(firstCapture);
    await vi.waitFor(() => expect(setup.sockets).toHaveLength(2));
    setup.sockets[1]!.fire("audio-ready");
    await vi.waitFor(() => expect(setup.hostAudio.updateHostAudioStreamStatus).toHaveBeenCalledTimes(1));

    const second = restart(async () => undefined);
    await vi.waitFor(() => expect(setup.sockets).toHaveLength(3));
    setup.sockets[2]!.fire("audio-ready");
    expect(await second).toBe(true);
    heldReport.resolve(true);
    expect(await first).toBe(false);
    expect(firstCapture).not.toHaveBeenCalled();
    expect(setup.sockets[1]!.disconnected).toBe(true);
  });

  it("restarts with the connection it is given when it opened none before, and has nothing to restart without one", async () => {
    const setup = await load();
    const restart = (firstConnect?: typeof params) =>
      setup.pipeline.restartAudio({
        sessionId: "s-1",
        connectionId: "c-1",
        stopCapture: vi.fn(),
        startCapture: vi.fn(async () => undefined),
        firstConnect,
      });
    expect(await restart()).toBe(false);
    expect(setup.sockets).toEqual([]);
    const restarted = restart(params);
    await vi.waitFor(() => expect(setup.sockets).toHaveLength(1));
    setup.sockets[0]!.fire("connect");
    setup.sockets[0]!.fire("audio-ready");
    expect(await restarted).toBe(true);
    expect(setup.sockets[0]!.emitted[0]).toEqual([
      "audio-metadata",
      { sessionId: "s-1", language: "de", connectionId: "c-1", sampleRate: 44_100 },
    ]);
  });
});

describe("the quit-protection chain", () => {
  it("sends each change in order, never repeating the value last sent, across pipelines", async () => {
    const setup = await load();
    const other = new setup.module.AudioSocketPipeline(setup.deps);
    await setup.pipeline.setHostOwnershipActive(true);
    await other.setHostOwnershipActive(true);
    await other.setCaptureActive(true);
    await setup.pipeline.setHostOwnershipActive(false);
    await other.setHostOwnershipActive(false);
    await other.setCaptureActive(false);
    expect(setup.invoke.mock.calls).toEqual([
      ["set_quit_protection", { protected: true }],
      ["set_quit_protection", { protected: false }],
    ]);
  });

  it("keeps protection on while a hold of its own stands, whatever the pipelines do meanwhile", async () => {
    const setup = await load();
    window.__BREVANT_BRIDGE__ = { invoke: setup.invoke, listen: () => () => undefined };
    const failed = vi.fn();
    try {
      const letGo = setup.quitProtection.hold(failed);
      await setup.pipeline.setHostOwnershipActive(true);
      await setup.pipeline.setHostOwnershipActive(false);
      expect(setup.invoke.mock.calls).toEqual([["set_quit_protection", { protected: true }]]);
      letGo();
      await vi.waitFor(() => expect(setup.invoke).toHaveBeenCalledTimes(2));
      expect(setup.invoke).toHaveBeenLastCalledWith("set_quit_protection", { protected: false });
      expect(failed).not.toHaveBeenCalled();
    } finally {
      delete window.__BREVANT_BRIDGE__;
    }
  });

  it("processes a disconnect's capture change before a release's ownership change and sends false once", async () => {
    const setup = await load();
    await setup.pipeline.setHostOwnershipActive(true);
    await setup.pipeline.setCaptureActive(true);
    setup.pipeline.disconnect();
    await setup.pipeline.setHostOwnershipActive(false);
    expect(setup.invoke.mock.calls.map(([, args]) => args)).toEqual([{ protected: true }, { protected: false }]);
  });

  it("fails the step whose command failed and sends the wanted value again with the next change", async () => {
    const setup = await load();
    await setup.pipeline.setHostOwnershipActive(true);
    setup.invoke.mockRejectedValueOnce("bridge refused");
    await expect(setup.pipeline.setHostOwnershipActive(false)).rejects.toBe("bridge refused");
    await setup.pipeline.setHostOwnershipActive(false);
    expect(setup.invoke.mock.calls.map(([, args]) => args)).toEqual([
      { protected: true },
      { protected: false },
      { protected: false },
    ]);
  });

  it("sends nothing outside the desktop shell, and fails inside it when the bridge cannot be loaded", async () => {
    const outside = await load({ invoke: undefined });
    await expect(outside.pipeline.setHostOwnershipActive(true)).resolves.toBeUndefined();

    window.__BREVANT_BRIDGE__ = { invoke: vi.fn(), listen: vi.fn() };
    vi.doMock("../../kernel/commands", () => Promise.reject(new Error("module failed to load")));
    try {
      const inside = await load({ invoke: undefined });
      await expect(inside.pipeline.setHostOwnershipActive(true)).rejects.toThrow();
    } finally {
      vi.doUnmock("../../kernel/commands");
      delete window.__BREVANT_BRIDGE__;
    }
  });
});
