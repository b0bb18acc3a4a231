// The audio stream with the real Socket.IO client against the local stand-in's "/audio" namespace: the
// handshake as the server sees it, the frames, a dropped transport, the server's disconnect and an exhausted
// reconnection; and reconnections after the ID token's lifetime, with the sign-in's real client. The client's
// attempts come quicker than the application's back-off; their count is the application's.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import {
  config,
  control,
  miniatureAudioReconnection,
  origin,
  QUICK_RECONNECTION_MS,
  quickAudioReconnection,
  signInHostByCode,
} from "../../../testing/standIn";
import { AudioSocketPipeline, type AudioError, type AudioPipelineDeps } from "./audioSocketPipeline";
import { QuitProtectionChain } from "./quitProtectionChain";

const region = Object.values(config.regions)[0]!;
const identifier = "audio-host@example.com";
const password = "audio-pass-1";

interface AudioRecord {
  seq: number;
  event: string;
  username?: string;
  text?: string;
  bytes?: number;
}
const audioRecords = () => control<AudioRecord[]>(`/records?kind=audio&since=${since}`);
const recorded = async (event: string) => (await audioRecords()).filter((record) => record.event === event);

let idToken: string;
let username: string;
let since = 0;
const pipelines: AudioSocketPipeline[] = [];

beforeAll(async () => {
  ({ username } = await control<{ username: string }>("/hosts", "POST", { identifier, password }));
  const response = await fetch(`${origin}/`, {
    method: "POST",
    headers: {
      "content-type": "application/x-amz-json-1.1",
      "x-amz-target": "AWSCognitoIdentityProviderService.InitiateAuth",
    },
    body: JSON.stringify({
      AuthFlow: "USER_PASSWORD_AUTH",
      AuthParameters: { USERNAME: identifier, PASSWORD: password },
      ClientId: region.cognitoClientId,
    }),
  });
  idToken = ((await response.json()) as { AuthenticationResult: { IdToken: string } }).AuthenticationResult.IdToken;
});

afterEach(async () => {
  for (const pipeline of pipelines.splice(0)) pipeline.disconnect();
  await control("/network/restore", "POST");
  await control("/audio/ready", "PUT", { enabled: true });
  await control("/audio/refuse", "PUT", { enabled: false });
  await control("/settings/token-lifetime", "PUT", { seconds: 3600 });
  await control("/settings/refresh", "PUT", { mode: "ok" });
});

async function pipeline(
  getIdToken: () => Promise<string | null> = async () => idToken,
  timings: Partial<Pick<AudioPipelineDeps, "readyTimeoutMs" | "idTokenTimeoutMs" | "socketFactory">> = {},
) {
  since = ((await control<AudioRecord[]>("/records")).at(-1)?.seq ?? 0) as number;
  const failures: AudioError[] = [];
  const states: string[] = [];
  const made = new AudioSocketPipeline({
    ...quickAudioReconnection,
    getIdToken,
    invoke: async () => null,
    quitProtection: new QuitProtectionChain(),
    ...timings,
  });
  made.onTransportFailure((error) => failures.push(error));
  made.onTransportStateChange((state) => states.push(state));
  pipelines.push(made);
  return { pipeline: made, failures, states };
}

const params = {
  audioUrl: `${origin}/`,
  sessionId: "s-audio",
  language: "es",
  connectionId: "c-audio",
  sampleRate: 44_100,
};
const frame = () => ({
  type: "audio-data",
  buffer: new Int16Array(4096).fill(1000).buffer,
  samples: 4096,
  level: 0.03,
});

describe("the audio pipeline against the stand-in", () => {
  it("announces the stream with its keys in order under the sign-in's token, and sends whole frames only once ready", async () => {
    const { pipeline: audio } = await pipeline();
    const sender = setInterval(() => audio.ingestWorkletMessage(frame()), 5);
    try {
      expect(await audio.connect(params)).toBe(true);
      await vi.waitFor(async () => expect((await recorded("chunk")).length).toBeGreaterThanOrEqual(5));
    } finally {
      clearInterval(sender);
    }
    const records = await audioRecords();
    const connected = records.find((record) => record.event === "connected")!;
    const metadata = records.find((record) => record.event === "metadata")!;
    const ready = records.find((record) => record.event === "ready")!;
    const chunks = records.filter((record) => record.event === "chunk");
    expect(connected.username).toBe(username);
    expect(metadata.text).toBe('{"sessionId":"s-audio","language":"es","connectionId":"c-audio","sampleRate":44100}');
    expect(chunks.every((chunk) => chunk.bytes === 8192 && chunk.seq > ready.seq)).toBe(true);
  });

  it("announces the stream again after a dropped transport, reporting reconnecting and then ready", async () => {
    const { pipeline: audio, states, failures } = await pipeline();
    expect(await audio.connect(params)).toBe(true);
    await control("/audio/drop", "POST");
    await vi.waitFor(() => expect(states).toHaveLength(2));
    expect(states).toEqual(["reconnecting", "ready"]);
    expect(failures).toEqual([]);
    expect(await recorded("metadata")).toHaveLength(2);
  });

  it("does not retry after the server closes the namespace", async () => {
    const { pipeline: audio, failures } = await pipeline();
    expect(await audio.connect(params)).toBe(true);
    await control("/audio/close", "POST");
    await vi.waitFor(() => expect(failures).toHaveLength(1));
    expect(failures).toEqual([{ code: "SERVER_DISCONNECT", message: "Audio server disconnected" }]);
    // Longer than the first reconnection delay could be.
    await new Promise((resolve) => setTimeout(resolve, 5 * QUICK_RECONNECTION_MS));
    expect(await recorded("connected")).toHaveLength(1);
  });

  it("reports the lost connection once three reconnection attempts were refused", async () => {
    const { pipeline: audio, failures, states } = await pipeline();
    expect(await audio.connect(params)).toBe(true);
    await control("/audio/refuse", "PUT", { enabled: true });
    await control("/audio/drop", "POST");
    await vi.waitFor(() => expect(failures).toHaveLength(1));
    expect(failures).toEqual([{ code: "RECONNECT_FAILED", message: "Audio connection lost" }]);
    expect(states).toEqual(["reconnecting"]);
    expect(await recorded("refused")).toHaveLength(3);
  });
});

describe("the audio pipeline after the ID token's lifetime", () => {
  // Within the client library's 5-s margin, so that it takes its tokens for expired and renews them at each use
  // as it does once their lifetime is nearly over.
  const LIFETIME_S = 5;

  /** A host signed in through the identity client, live until the service has its tokens expire. */
  async function liveBeyondTheToken(user: string) {
    await control("/settings/token-lifetime", "PUT", { seconds: LIFETIME_S });
    const auth = await signInHostByCode(user);
    const made = await pipeline(() => auth.getCurrentIdToken());
    expect(await made.pipeline.connect(params)).toBe(true);
    await control("/tokens/expire", "POST", { identifier: user });
    return made;
  }

  it("reconnects a dropped transport with a token fetched for the reconnection", async () => {
    const { states, failures } = await liveBeyondTheToken("audio-lifetime@example.com");
    await control("/audio/drop", "POST");
    await vi.waitFor(() => expect(states).toHaveLength(2));
    expect(states).toEqual(["reconnecting", "ready"]);
    expect(failures).toEqual([]);
    expect(await recorded("connected")).toHaveLength(2);
    expect(await recorded("refused")).toEqual([]);
  });

  it("reports the connection lost when the namespace refuses the reconnection, within the ready time", async () => {
    const { states, failures } = await liveBeyondTheToken("audio-no-refresh@example.com");
    // The sign-in cannot be renewed: the token the client still has is the expired one.
    await control("/settings/refresh", "PUT", { mode: "refuse" });
    await control("/audio/drop", "POST");
    await vi.waitFor(async () => expect(await recorded("refused")).not.toEqual([]));
    const refusedAt = Date.now();
    await vi.waitFor(() => expect(failures).toHaveLength(1));
    expect(Date.now() - refusedAt).toBeLessThan(12_500);
    expect(failures).toEqual([{ code: "RECONNECT_FAILED", message: "Audio connection lost" }]);
    expect(states).toEqual(["reconnecting"]);
    expect(await recorded("refused")).toEqual([expect.objectContaining({ reason: "Token has expired." })]);
  });
});

describe("the audio pipeline when the sign-in's token request hangs", () => {
  const hanging = () => new Promise<string>(() => undefined);

  it.each([
    ["reconnects with the last token while it is valid", false, ["reconnecting", "ready"], []],
    [
      "reports the connection lost when the last token has expired",
      true,
      ["reconnecting"],
      [{ code: "RECONNECT_FAILED", message: "Audio connection lost" }],
    ],
  ])("%s", async (_, expire, expectedStates, expectedFailures) => {
    const user = `audio-token-hangs-${expire}@example.com`;
    const auth = await signInHostByCode(user);
    let hang = false;
    const {
      pipeline: audio,
      states,
      failures,
    } = await pipeline(() => (hang ? hanging() : auth.getCurrentIdToken()), { idTokenTimeoutMs: 1_000 });
    expect(await audio.connect(params)).toBe(true);
    if (expire) await control("/tokens/expire", "POST", { identifier: user });
    hang = true;
    await control("/audio/drop", "POST");
    await vi.waitFor(() => expect(states.length + failures.length).toBe(2));
    expect(states).toEqual(expectedStates);
    expect(failures).toEqual(expectedFailures);
  });
});

describe("the audio pipeline over a network that fails", () => {
  it.each([
    ["comes back when the network does within the client's attempts", 4_000, ["reconnecting", "ready"], []],
    [
      "reports the connection lost once the client's three attempts are spent",
      15_000,
      ["reconnecting"],
      [{ code: "RECONNECT_FAILED", message: "Audio connection lost" }],
    ],
  ])(
    "after a reset and a blackhole, %s",
    { timeout: 40_000 },
    async (_, blackholeMs, expectedStates, expectedFailures) => {
      const { pipeline: audio, states, failures } = await pipeline(undefined, miniatureAudioReconnection);
      expect(await audio.connect(params)).toBe(true);
      await control("/network/reset", "POST", { ms: 50 });
      await control("/network/blackhole", "POST", { ms: blackholeMs });
      await vi.waitFor(() => expect(states.length + failures.length).toBe(2), 30_000);
      expect(states).toEqual(expectedStates);
      expect(failures).toEqual(expectedFailures);
    },
  );
});
