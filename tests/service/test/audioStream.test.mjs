// The audio stream's protocol on "/audio" and the scripted workers, with the real Socket.IO client.
import assert from "node:assert/strict";
import { once } from "node:events";
import { test } from "node:test";

import { io } from "socket.io-client";

import { LONDON, control, graphql, signInByCode, startForTest } from "./support.mjs";

async function open(standIn, token, options = {}) {
  const socket = io(`${standIn.origin}/audio`, { transports: ["websocket"], upgrade: false, reconnection: false, ca: standIn.ca, auth: { token }, ...options });
  await once(socket, "connect");
  return socket;
}

const audioRecords = async (standIn) => control(standIn, "GET", "/records?kind=audio");

test("metadata is kept as written and answered ready; chunks are recorded with size and peak; the server events and endings go out on command", async (t) => {
  const standIn = await startForTest(t);
  await control(standIn, "POST", "/hosts", { identifier: "ann@example.com", regions: ["eu-west-2"] });
  const { IdToken } = await signInByCode(standIn, "ann@example.com", LONDON);

  const socket = await open(standIn, IdToken);
  const ready = once(socket, "audio-ready");
  socket.emit("audio-metadata", { sessionId: "s-1", language: "de", connectionId: "c-1", sampleRate: 44100 });
  await ready;
  const pcm = new Int16Array([0, -1200, 300, 32767]);
  socket.emit("audio-chunk", pcm.buffer);
  const soniox = once(socket, "soniox-error");
  assert.deepEqual(await control(standIn, "POST", "/audio/emit", { event: "soniox-error", payload: { code: "S1", message: "quota" } }), { sent: 1 });
  assert.deepEqual(await soniox, [{ code: "S1", message: "quota" }]);
  const closed = once(socket, "disconnect");
  await control(standIn, "POST", "/audio/close");
  assert.equal((await closed)[0], "io server disconnect");

  const records = (await audioRecords(standIn)).filter((record) => ["metadata", "ready", "chunk"].includes(record.event));
  assert.equal(records[0].text, '{"sessionId":"s-1","language":"de","connectionId":"c-1","sampleRate":44100}');
  assert.deepEqual(records.map(({ event }) => event), ["metadata", "ready", "chunk"]);
  assert.deepEqual([records[2].bytes, records[2].peak], [8, 32767]);

  await control(standIn, "PUT", "/audio/ready", { enabled: false });
  const quiet = await open(standIn, IdToken);
  quiet.emit("audio-metadata", { sessionId: "s-1" });
  const dropped = once(quiet, "disconnect");
  await control(standIn, "POST", "/audio/drop");
  assert.equal((await dropped)[0], "transport close");
  assert.equal((await audioRecords(standIn)).filter(({ event }) => event === "ready").length, 1);

  await control(standIn, "PUT", "/audio/refuse", { enabled: true });
  const refused = io(`${standIn.origin}/audio`, { transports: ["websocket"], reconnection: false, ca: standIn.ca, auth: { token: IdToken } });
  const [error] = await once(refused, "connect_error");
  assert.equal(error.message, "websocket error");
  refused.close();
  await assert.rejects(control(standIn, "POST", "/audio/emit", { event: "connect" }), /"event" must be/);
});

test("workers run by default; a scripted service starts one some time after a scale-up request", async (t) => {
  const standIn = await startForTest(t);
  await control(standIn, "POST", "/hosts", { identifier: "ann@example.com", regions: ["eu-west-2"] });
  const { AccessToken } = await signInByCode(standIn, "ann@example.com", LONDON);
  const status = async () =>
    (await graphql(standIn, "query { getEcsServiceStatus { runningCount desiredCount pendingCount } }", { token: AccessToken })).body.data.getEcsServiceStatus;

  assert.deepEqual(await status(), { runningCount: 1, desiredCount: 1, pendingCount: 0 });
  await control(standIn, "PUT", "/workers", { runningCount: 0, desiredCount: 0, startsAfterMs: 200 });
  const scaled = await graphql(standIn, 'mutation { requestEcsScaleUp(input: {reason: "host_audio_start"}) { lastAction } }', { token: AccessToken });
  assert.equal(scaled.body.data.requestEcsScaleUp.lastAction, "SCALE_UP");
  assert.deepEqual(await status(), { runningCount: 0, desiredCount: 1, pendingCount: 1 });
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.deepEqual(await status(), { runningCount: 1, desiredCount: 1, pendingCount: 0 });
  assert.deepEqual((await control(standIn, "GET", "/workers")).scaleUpRequests.map(({ reason }) => reason), ["host_audio_start"]);
});
