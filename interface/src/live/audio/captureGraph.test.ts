// The capture graph over fake media, audio context and worklet node; and the microphone helpers.
import { describe, expect, it, vi } from "vitest";
import { parseWorkletMessage, startCaptureGraph, type CaptureDeps, type CaptureStream } from "./captureGraph";
import {
  findInputDevice,
  followInputsAppearing,
  listInputDevices,
  loadInputDevices,
  resolveInputDevice,
  stableIdOf,
} from "./micDevices";

interface FakeStream extends CaptureStream {
  id: string;
  stopped: boolean;
  /** The device goes away: its track ends. */
  end(): void;
}

function fakeMedia({ available = ["mic-a", "mic-b"] }: { available?: string[] } = {}) {
  const streams: FakeStream[] = [];
  const connections: string[] = [];
  const posted: unknown[] = [];
  const log = { info: vi.fn(), warn: vi.fn() };
  const pending: ((stream: FakeStream) => void)[] = [];
  let holdNext = false;
  const node = {
    port: {
      postMessage: (message: unknown) => posted.push(message),
      onmessage: null as ((event: { data: unknown }) => void) | null,
    },
    connect: (target: unknown) => connections.push(`worklet->${String(target)}`),
    disconnect: vi.fn(),
  };
  const context = {
    sampleRate: 44_100,
    audioWorklet: { addModule: vi.fn(async () => undefined) },
    createMediaStreamSource: (stream: FakeStream) => ({
      connect: (target: unknown) =>
        void connections.push(`${stream.id}->${target === node ? "worklet" : String(target)}`),
      disconnect: () => void connections.push(`${stream.id} disconnected`),
    }),
    close: vi.fn(async () => undefined),
  };
  const open = (id: string) => {
    const ended = new Set<() => void>();
    const track = {
      stop: () => void (stream.stopped = true),
      addEventListener: (_type: "ended", listener: () => void) => void ended.add(listener),
      removeEventListener: (_type: "ended", listener: () => void) => void ended.delete(listener),
    };
    const stream: FakeStream = {
      id,
      stopped: false,
      getTracks: () => [track],
      end: () => ended.forEach((listener) => listener()),
    };
    streams.push(stream);
    return stream;
  };
  const deps: CaptureDeps = {
    getUserMedia: vi.fn(async (constraints: MediaStreamConstraints) => {
      const audio = constraints.audio as true | { deviceId: { exact: string } };
      const id = audio === true ? "any" : audio.deviceId.exact;
      if (!available.includes(id) && id !== "any") throw new Error(`${id} is unplugged`);
      const stream = open(id);
      if (!holdNext) return stream;
      holdNext = false;
      return new Promise<FakeStream>((resolve) => pending.push(() => resolve(stream)));
    }),
    createAudioContext: () => context as never,
    createWorkletNode: () => node as never,
    log,
  };
  return {
    deps,
    node,
    context,
    streams,
    connections,
    posted,
    log,
    hold: () => void (holdNext = true),
    release: () => pending.shift()?.(streams.at(-1)!),
  };
}

describe("startCaptureGraph", () => {
  it("announces the context's own rate, feeds the microphone into the worklet only, and hands on its messages", async () => {
    const media = fakeMedia();
    const graph = await startCaptureGraph(media.deps, { deviceId: "mic-a" });
    expect(graph.sampleRate).toBe(44_100);
    expect(media.context.audioWorklet.addModule).toHaveBeenCalledWith(
      expect.stringMatching(/pcm-worklet-processor\.js$/),
    );
    expect(media.deps.getUserMedia).not.toHaveBeenCalled();
    const messages: unknown[] = [];
    await graph.start((message) => messages.push(message));
    expect(media.connections).toEqual(["mic-a->worklet"]);
    expect(media.posted).toEqual([{ type: "start-recording" }]);
    media.node.port.onmessage?.({ data: { type: "level", level: 0.1 } });
    expect(messages).toEqual([{ type: "level", level: 0.1 }]);
  });

  it.each([
    ["the chosen one", { deviceId: "mic-a" }, "mic-a"],
    ["with none chosen, the system's own", {}, "any"],
  ])("answers that nothing stands in when it opened %s", async (_, options, opened) => {
    const media = fakeMedia();
    const graph = await startCaptureGraph(media.deps, options);
    expect(await graph.start(() => undefined)).toEqual({ usedFallback: false });
    expect(media.streams.map((stream) => stream.id)).toEqual([opened]);
  });

  it.each([
    ["allowed, another microphone stands in and the fallback is logged", true, "any"],
    ["forbidden, the start fails", false, null],
  ])("when the chosen microphone is missing and fallback is %s", async (_, allowFallback, opened) => {
    const media = fakeMedia({ available: [] });
    const graph = await startCaptureGraph(media.deps, { deviceId: "mic-gone", allowFallback });
    const started = graph.start(() => undefined);
    if (opened) {
      expect(await started).toEqual({ usedFallback: true });
      expect(media.streams.map((stream) => stream.id)).toEqual([opened]);
      expect(media.log.warn).toHaveBeenCalledWith("captureGraph: selected microphone unavailable, using another", {
        deviceId: "mic-gone",
        error: "mic-gone is unplugged",
      });
    } else {
      await expect(started).rejects.toThrow("The selected microphone is not available");
      expect(media.deps.getUserMedia).toHaveBeenCalledTimes(1);
      expect(media.log.warn).toHaveBeenCalledWith("captureGraph: start failed", {
        deviceId: "mic-gone",
        error: "The selected microphone is not available",
      });
    }
  });

  it("fails a start that a stop overtook and releases the stream it got", async () => {
    const media = fakeMedia();
    const graph = await startCaptureGraph(media.deps, {});
    media.hold();
    const started = graph.start(() => undefined);
    graph.stop();
    media.release();
    await expect(started).rejects.toThrow("Microphone capture was stopped before it started");
    expect(media.streams[0]!.stopped).toBe(true);
    expect(media.connections).toEqual([]);
    expect(media.context.close).toHaveBeenCalledTimes(1);
  });

  it("lets the newer of two switches win and keeps the worklet running", async () => {
    const media = fakeMedia();
    const graph = await startCaptureGraph(media.deps, { deviceId: "mic-a" });
    await graph.start(() => undefined);
    media.hold();
    const older = graph.switchDevice("mic-b");
    const newer = graph.switchDevice(null);
    expect(await newer).toBe(true);
    media.release();
    expect(await older).toBe(false);
    const [first, held, last] = media.streams;
    expect([first!.stopped, held!.stopped, last!.stopped]).toEqual([true, true, false]);
    expect(media.connections).toEqual(["mic-a->worklet", "any->worklet", "mic-a disconnected"]);
    expect(media.posted).toEqual([{ type: "start-recording" }]);
  });

  it("cuts the messages before telling the worklet to stop, and stops once", async () => {
    const media = fakeMedia();
    const graph = await startCaptureGraph(media.deps, {});
    const messages: unknown[] = [];
    await graph.start((message) => messages.push(message));
    const handler = media.node.port.onmessage!;
    graph.stop();
    handler({ data: { type: "audio-data" } });
    graph.stop();
    expect(messages).toEqual([]);
    expect(media.posted).toEqual([{ type: "start-recording" }, { type: "stop-recording" }]);
    expect(media.node.disconnect).toHaveBeenCalledTimes(1);
    expect(media.streams[0]!.stopped).toBe(true);
    expect(await graph.switchDevice("mic-b")).toBe(false);
  });

  it("tells once that the microphone in use went away, and nothing of one switched away from or stopped", async () => {
    const media = fakeMedia();
    const graph = await startCaptureGraph(media.deps, { deviceId: "mic-a" });
    const ended = vi.fn();
    graph.onInputEnded(ended);
    await graph.start(() => undefined);
    const [first] = media.streams;
    first.end();
    first.end();
    expect(ended).toHaveBeenCalledTimes(1);
    expect(media.log.warn).toHaveBeenCalledWith("captureGraph: the microphone went away", { deviceId: "mic-a" });

    await graph.switchDevice("mic-b");
    first.end();
    expect(ended).toHaveBeenCalledTimes(1);
    media.streams[1].end();
    expect(ended).toHaveBeenCalledTimes(2);

    await graph.switchDevice(null);
    graph.stop();
    media.streams[2].end();
    expect(ended).toHaveBeenCalledTimes(2);
  });

  it("tries a failed worklet load again on the same context", async () => {
    const media = fakeMedia();
    media.context.audioWorklet.addModule.mockRejectedValueOnce(new Error("not found"));
    await expect(startCaptureGraph(media.deps, {})).rejects.toThrow("not found");
    await startCaptureGraph(media.deps, {});
    expect(media.context.audioWorklet.addModule).toHaveBeenCalledTimes(2);
  });
});

describe("parseWorkletMessage", () => {
  const buffer = new ArrayBuffer(8);
  it.each([
    [
      { type: "audio-data", buffer, samples: 4, level: 0.5 },
      { kind: "chunk", buffer, samples: 4, level: 0.5 },
    ],
    [{ type: "audio-data", buffer: [1, 2], samples: 4, level: 0.5 }, undefined],
    [{ type: "audio-data", buffer, samples: Number.NaN, level: 0.5 }, undefined],
    [
      { type: "level", level: 0.2 },
      { kind: "level", level: 0.2 },
    ],
    [{ type: "level" }, undefined],
    [
      { type: "recording-started", sampleRate: 44_100 },
      { kind: "started", sampleRate: 44_100 },
    ],
    [{ type: "recording-stopped" }, { kind: "stopped" }],
    [{ type: "other" }, undefined],
    ["audio-data", undefined],
    [null, undefined],
  ])("%j reads as %j", (message, expected) => {
    expect(parseWorkletMessage(message)).toEqual(expected);
  });
});

describe("microphones", () => {
  const devices = [
    { deviceId: "default", kind: "audioinput", label: "Default", groupId: "g1" },
    { deviceId: "usb", kind: "audioinput", label: "  USB Mic ", groupId: "" },
    { deviceId: "cam", kind: "videoinput", label: "Camera", groupId: "g2" },
    { deviceId: "bare", kind: "audioinput", label: "", groupId: "" },
  ];

  it("names each input stably and finds it by device id, then by stable id", async () => {
    const inputs = await listInputDevices(async () => devices);
    expect(inputs.map((input) => input.stableId)).toEqual(["default", "label:usb mic", "device:bare"]);
    expect(stableIdOf({ deviceId: "x", groupId: "g9", label: "Y" })).toBe("group:g9");
    expect(findInputDevice(inputs, "label:usb mic")?.deviceId).toBe("usb");
    expect(findInputDevice(inputs, "")).toBeUndefined();
  });

  it.each([
    ["usb", true, { device: { deviceId: "usb", usedFallback: false } }],
    ["gone", true, { device: { deviceId: "default", usedFallback: true } }],
    ["gone", false, { error: "The selected microphone is not available" }],
    [null, false, { device: { deviceId: "default", usedFallback: true } }],
  ])("resolves %s (fallback %s)", async (wanted, allowFallback, expected) => {
    const inputs = await listInputDevices(async () => devices);
    expect(resolveInputDevice(inputs, wanted, { allowFallback })).toEqual(expected);
  });

  it("reports an empty list by whether a microphone was wanted", () => {
    expect(resolveInputDevice([], "usb")).toEqual({
      error: "The selected microphone is unavailable and no default microphone was found",
    });
    expect(resolveInputDevice([], null)).toEqual({ error: "No microphone is available on this device" });
  });

  it.each([
    ["a new input", ["default"], ["default", "usb"], 1],
    ["an input unplugged", ["default", "usb"], ["default"], 0],
    ["one swapped for another", ["default", "usb"], ["default", "headset"], 1],
    ["more inputs without ids, before access is granted", [""], ["", ""], 1],
    ["the same inputs again", ["default"], ["default"], 0],
  ])("tells of a microphone plugged in on %s", async (_change, before, after, told) => {
    const input = (deviceId: string) => ({ deviceId, stableId: deviceId, label: "", groupId: "" });
    const listDevices = vi.fn(async () => before.map(input));
    let changed = () => undefined as void;
    const plugged = vi.fn();
    const stop = followInputsAppearing(
      { listDevices, onDeviceChange: (listener) => ((changed = listener), () => undefined) },
      plugged,
    );
    await vi.waitFor(() => expect(listDevices).toHaveBeenCalledTimes(1));
    listDevices.mockImplementation(async () => after.map(input));
    changed();
    await vi.waitFor(() => expect(listDevices).toHaveBeenCalledTimes(2));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(plugged).toHaveBeenCalledTimes(told);
    stop();
  });

  it("lists again once access is granted when labels are missing", async () => {
    const enumerateDevices = vi.fn(async () => devices);
    const requestPermission = vi.fn(async () => true);
    await loadInputDevices({ enumerateDevices, requestPermission });
    expect(enumerateDevices).toHaveBeenCalledTimes(2);
  });
});
