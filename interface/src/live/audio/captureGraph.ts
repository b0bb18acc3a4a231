// The microphone capture: an audio context with the PCM worklet loaded, the microphone fed into a worklet
// node (never into the output), the worklet's messages handed on while started, a microphone switch that
// keeps the worklet running, a notice when the microphone in use goes away (its track ends), and a stop that
// cuts the messages before the worklet is told to stop.
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import { SELECTED_MIC_NOT_AVAILABLE } from "./micDevices";
import type { StoreLog } from "../records/storeLog";

export const WORKLET_NAME = "audio-processor-worklet";
export const STOPPED_BEFORE_START = "Microphone capture was stopped before it started";

/** The worklet's own asset, next to the interface's script. */
const WORKLET_MODULE_URL = new URL("./pcm-worklet-processor.js", import.meta.url).href;

export interface CaptureTrack {
  stop(): void;
  /** "ended" comes when the device goes away (unplugged, its permission revoked), never after `stop`. */
  addEventListener?(type: "ended", listener: () => void): void;
  removeEventListener?(type: "ended", listener: () => void): void;
}

export interface CaptureStream {
  getTracks(): CaptureTrack[];
}

export interface CaptureNode {
  connect(destination: CaptureNode): unknown;
  disconnect(): void;
}

export interface CaptureWorkletNode extends CaptureNode {
  port: { postMessage(message: unknown): void; onmessage: ((event: { data: unknown }) => void) | null };
}

export interface CaptureAudioContext {
  sampleRate: number;
  audioWorklet: { addModule(url: string): Promise<void> };
  createMediaStreamSource(stream: CaptureStream): CaptureNode;
  close(): Promise<void>;
}

export interface CaptureDeps {
  getUserMedia(constraints: MediaStreamConstraints): Promise<CaptureStream>;
  createAudioContext(): CaptureAudioContext;
  createWorkletNode(context: CaptureAudioContext, name: string): CaptureWorkletNode;
  log?: StoreLog;
}

/** How a start opened the microphone: `usedFallback` when another stood in for the one asked for. */
export interface CaptureStart {
  usedFallback: boolean;
}

export interface CaptureGraph {
  sampleRate: number;
  start(onMessage: (message: unknown) => void): Promise<CaptureStart>;
  switchDevice(deviceId: string | null | undefined): Promise<boolean>;
  /** Tells the handler, once per microphone, that the one in use went away; answers the way to stop telling. */
  onInputEnded(handler: () => void): () => void;
  stop(): void;
}

export interface CaptureOptions {
  deviceId?: string | null;
  /** Whether another microphone may stand in when the chosen one cannot be opened; true by default. */
  allowFallback?: boolean;
}

export type WorkletMessage =
  | { kind: "chunk"; buffer: ArrayBuffer; samples: number; level: number }
  | { kind: "level"; level: number }
  | { kind: "started"; sampleRate: number }
  | { kind: "stopped" };

export function defaultCaptureDeps(): CaptureDeps {
  return {
    getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
    createAudioContext: () => new AudioContext() as unknown as CaptureAudioContext,
    createWorkletNode: (context, name) =>
      new AudioWorkletNode(context as unknown as BaseAudioContext, name) as unknown as CaptureWorkletNode,
  };
}

// The worklet's load under way or done, per audio context: a cache that lives and goes with its context, not
// state of the page, so it stays with the module.
const pendingLoads = new WeakMap<CaptureAudioContext, Promise<void>>();

/** Loads the worklet once per context; a failed load is forgotten so that the next one tries again. */
export function loadWorkletModule(context: CaptureAudioContext): Promise<void> {
  let load = pendingLoads.get(context);
  if (!load) {
    load = context.audioWorklet.addModule(WORKLET_MODULE_URL);
    pendingLoads.set(context, load);
    load.catch(() => pendingLoads.delete(context));
  }
  return load;
}

const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function parseWorkletMessage(message: unknown): WorkletMessage | undefined {
  if (typeof message !== "object" || message === null) return undefined;
  const data = message as Record<string, unknown>;
  switch (data.type) {
    case "audio-data":
      return data.buffer instanceof ArrayBuffer && isFiniteNumber(data.samples) && isFiniteNumber(data.level)
        ? { kind: "chunk", buffer: data.buffer, samples: data.samples, level: data.level }
        : undefined;
    case "level":
      return isFiniteNumber(data.level) ? { kind: "level", level: data.level } : undefined;
    case "recording-started":
      return isFiniteNumber(data.sampleRate) ? { kind: "started", sampleRate: data.sampleRate } : undefined;
    case "recording-stopped":
      return { kind: "stopped" };
    default:
      return undefined;
  }
}

const exactDevice = (deviceId: string): MediaStreamConstraints => ({ audio: { deviceId: { exact: deviceId } } });
const anyInput: MediaStreamConstraints = { audio: true };
const stopTracks = (stream: CaptureStream | null) => stream?.getTracks().forEach((track) => track.stop());

export async function startCaptureGraph(
  deps: CaptureDeps,
  { deviceId = null, allowFallback = true }: CaptureOptions = {},
): Promise<CaptureGraph> {
  const log = deps.log ?? logger;
  const context = deps.createAudioContext();
  await loadWorkletModule(context);

  let currentDeviceId: string | null = deviceId || null;
  let switchCounter = 0;
  let started = false;
  let stopped = false;
  let stream: CaptureStream | null = null;
  let source: CaptureNode | null = null;
  let node: CaptureWorkletNode | null = null;
  const endedHandlers = new Set<() => void>();
  let unwatchStream: (() => void) | null = null;
  const deviceText = () => currentDeviceId ?? "default";

  /** Follows the end of the stream now in use, in place of the one before. */
  function watchStream(current: CaptureStream): void {
    unwatchStream?.();
    const tracks = current.getTracks();
    let reported = false;
    const ended = () => {
      if (reported || stopped || stream !== current) return;
      reported = true;
      log.warn("captureGraph: the microphone went away", { deviceId: deviceText() });
      for (const handler of [...endedHandlers]) handler();
    };
    for (const track of tracks) track.addEventListener?.("ended", ended);
    unwatchStream = () => tracks.forEach((track) => track.removeEventListener?.("ended", ended));
  }

  async function openMicrophone(): Promise<{ opened: CaptureStream; usedFallback: boolean }> {
    if (!currentDeviceId) return { opened: await deps.getUserMedia(anyInput), usedFallback: false };
    try {
      return { opened: await deps.getUserMedia(exactDevice(currentDeviceId)), usedFallback: false };
    } catch (error) {
      if (!allowFallback) throw new Error(SELECTED_MIC_NOT_AVAILABLE, { cause: error });
      log.warn("captureGraph: selected microphone unavailable, using another", {
        deviceId: currentDeviceId,
        error: errorText(error),
      });
      return { opened: await deps.getUserMedia(anyInput), usedFallback: true };
    }
  }

  async function start(onMessage: (message: unknown) => void): Promise<CaptureStart> {
    log.info("captureGraph: start", { deviceId: deviceText() });
    let opened: CaptureStream | null = null;
    let openedSource: CaptureNode | null = null;
    let usedFallback: boolean;
    try {
      ({ opened, usedFallback } = await openMicrophone());
      if (stopped) throw new Error(STOPPED_BEFORE_START);
      openedSource = context.createMediaStreamSource(opened);
      const worklet = deps.createWorkletNode(context, WORKLET_NAME);
      openedSource.connect(worklet);
      stream = opened;
      source = openedSource;
      node = worklet;
      // What stands in is any input, not the device asked for.
      if (usedFallback) currentDeviceId = null;
      watchStream(opened);
    } catch (error) {
      log.warn("captureGraph: start failed", { deviceId: deviceText(), error: errorText(error) });
      stopTracks(opened);
      openedSource?.disconnect();
      throw error;
    }
    started = true;
    node.port.onmessage = (event) => {
      if (started) onMessage(event.data);
    };
    node.port.postMessage({ type: "start-recording" });
    return { usedFallback };
  }

  async function switchDevice(nextDeviceId: string | null | undefined): Promise<boolean> {
    if (stopped) return false;
    const mySwitch = ++switchCounter;
    if (!node) {
      currentDeviceId = nextDeviceId || null;
      return true;
    }
    log.info("captureGraph: switching device", { deviceId: nextDeviceId || "default" });
    const next = await deps.getUserMedia(nextDeviceId ? exactDevice(nextDeviceId) : anyInput);
    if (stopped || mySwitch !== switchCounter || !node) {
      stopTracks(next);
      return false;
    }
    const nextSource = context.createMediaStreamSource(next);
    nextSource.connect(node);
    const [previous, previousSource] = [stream, source];
    stream = next;
    source = nextSource;
    currentDeviceId = nextDeviceId || null;
    watchStream(next);
    previousSource?.disconnect();
    stopTracks(previous);
    return true;
  }

  function onInputEnded(handler: () => void): () => void {
    endedHandlers.add(handler);
    return () => endedHandlers.delete(handler);
  }

  function stop(): void {
    const wasStarted = started;
    started = false;
    if (stopped) return;
    stopped = true;
    if (node) {
      if (wasStarted) node.port.postMessage({ type: "stop-recording" });
      node.port.onmessage = null;
      node.disconnect();
    }
    unwatchStream?.();
    endedHandlers.clear();
    source?.disconnect();
    stopTracks(stream);
    context.close().catch(() => undefined);
  }

  return { sampleRate: context.sampleRate, start, switchDevice, onInputEnded, stop };
}
