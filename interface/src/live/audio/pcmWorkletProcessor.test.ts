// @vitest-environment node
// The PCM worklet in Node, over stand-ins of the audio rendering thread's globals.
import { beforeAll, describe, expect, it } from "vitest";

interface Posted {
  message: Record<string, unknown>;
  transfer?: unknown[];
}

interface Worklet {
  port: { onmessage: (event: { data: unknown }) => void };
  process(inputs: unknown): boolean;
}

let Processor: new () => Worklet;
let posts: Posted[];

beforeAll(async () => {
  const globals = globalThis as Record<string, unknown>;
  globals.sampleRate = 44_100;
  globals.AudioWorkletProcessor = class {
    port = {
      onmessage: null as unknown,
      postMessage: (message: Record<string, unknown>, transfer?: unknown[]) => posts.push({ message, transfer }),
    };
  };
  globals.registerProcessor = (name: string, processor: new () => Worklet) => {
    expect(name).toBe("audio-processor-worklet");
    Processor = processor;
  };
  // @ts-expect-error the worklet is a plain script without type declarations
  await import("./pcm-worklet-processor.js");
});

function worklet(): Worklet {
  posts = [];
  return new Processor();
}

const send = (node: Worklet, type: string) => node.port.onmessage({ data: { type } });
const feed = (node: Worklet, samples: ArrayLike<number>) => node.process([[samples]]);
const pcm = (post: Posted) => [...new Int16Array(post.message.buffer as ArrayBuffer)];

describe("the PCM worklet", () => {
  it("converts each sample to 16 bits, clamped, non-finite as silence, halves rounded upwards", () => {
    const cases: [number, number][] = [
      [-1, -32768],
      [1, 32767],
      [0.5, 16384],
      [2, 32767],
      [-3, -32768],
      [Number.NaN, 0],
      [Number.POSITIVE_INFINITY, 0],
      [Number.NEGATIVE_INFINITY, 0],
      [-1 / 65536, 0],
      [1 / 65534, 1],
    ];
    const node = worklet();
    send(node, "start-recording");
    feed(
      node,
      cases.map(([sample]) => sample),
    );
    send(node, "stop-recording");
    const frame = posts.find((post) => post.message.type === "audio-data")!;
    expect(pcm(frame)).toEqual(cases.map(([, expected]) => expected));
  });

  it("answers start with the context's rate and sends exact 4,096-sample frames with their level, handing the buffer over", () => {
    const node = worklet();
    send(node, "start-recording");
    expect(posts.shift()?.message).toEqual({ type: "recording-started", sampleRate: 44_100 });
    // Blocks of 128, as the audio system hands them: 10,000 samples of 0.25 make two whole frames.
    const block = new Float32Array(128).fill(0.25);
    for (let sent = 0; sent < 10_000; sent += 128) feed(node, block.subarray(0, Math.min(128, 10_000 - sent)));
    expect(posts.map((post) => [post.message.type, post.message.samples, post.message.level])).toEqual([
      ["audio-data", 4096, 0.25],
      ["audio-data", 4096, 0.25],
    ]);
    for (const post of posts) {
      expect((post.message.buffer as ArrayBuffer).byteLength).toBe(8192);
      expect(post.transfer).toEqual([post.message.buffer]);
    }
  });

  it("reports only the level while not recording, once per 4,096 samples", () => {
    const node = worklet();
    feed(node, new Float32Array(4096 * 2 + 100).fill(-0.5));
    expect(posts.map((post) => post.message)).toEqual([
      { type: "level", level: 0.5 },
      { type: "level", level: 0.5 },
    ]);
  });

  it("sends the partial frame and then the stop answer when stopped after 100 samples", () => {
    const node = worklet();
    send(node, "start-recording");
    feed(node, new Float32Array(100).fill(0.5));
    send(node, "stop-recording");
    expect(posts.map((post) => [post.message.type, post.message.samples])).toEqual([
      ["recording-started", undefined],
      ["audio-data", 100],
      ["recording-stopped", undefined],
    ]);
    expect(pcm(posts[1]!)).toEqual(new Array(100).fill(16384));
  });

  it("stays alive without input and ignores other channels and unknown messages", () => {
    const node = worklet();
    expect(node.process([])).toBe(true);
    expect(node.process([[]])).toBe(true);
    expect(node.process([[new Float32Array(0)]])).toBe(true);
    node.port.onmessage({ data: { type: "something-else" } });
    send(node, "start-recording");
    node.process([[new Float32Array(4096).fill(0.5), new Float32Array(4096).fill(1)]]);
    expect(pcm(posts[1]!).every((value) => value === 16384)).toBe(true);
  });
});
