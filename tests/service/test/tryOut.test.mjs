// The modes for trying the application by hand: demo captions published per subscribed language of a session
// only while its audio chunks arrive, and the narration of what the stand-in receives (the one-time codes, the
// sign-in steps, the audio handshake, chunks summed up rather than told one by one).
import assert from "node:assert/strict";
import { once } from "node:events";
import { test } from "node:test";

import { io } from "socket.io-client";

import { demoLine } from "../src/demoCaptions.mjs";
import { codeOf, cognito, control, openRealtime, SYDNEY, startForTest, startMessage } from "./support.mjs";

const TRANSLATIONS =
  "subscription OnViewerTranslationUpdate($sessionId: String!, $language: String!) { onViewerTranslationUpdate(sessionId: $sessionId, language: $language) { sessionId originalText translatedText sourceLanguage language isPartial } }";
const INTERVAL_MS = 100;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function signInWithOneWrongCode(standIn, identifier) {
  const started = await cognito(standIn, "InitiateAuth", { AuthFlow: "CUSTOM_AUTH", AuthParameters: { USERNAME: identifier }, ClientId: SYDNEY.cognitoClientId });
  const code = await codeOf(standIn, identifier);
  const answer = (ANSWER, Session) =>
    cognito(standIn, "RespondToAuthChallenge", {
      ChallengeName: "CUSTOM_CHALLENGE",
      ChallengeResponses: { USERNAME: started.body.ChallengeParameters.USERNAME, ANSWER },
      Session,
      ClientId: SYDNEY.cognitoClientId,
    });
  const wrong = await answer(code === "000000" ? "111111" : "000000", started.body.Session);
  const right = await answer(code, wrong.body.Session);
  return { code, tokens: right.body.AuthenticationResult };
}

async function subscribe(standIn, token, subscriptions) {
  const connection = await openRealtime(standIn, { token });
  connection.send({ type: "connection_init" });
  assert.equal((await connection.nextEvent()).type, "connection_ack");
  for (const [id, variables] of subscriptions) {
    connection.send(startMessage(standIn, id, TRANSLATIONS, variables, token));
    assert.deepEqual(await connection.nextEvent(), { id, type: "start_ack" });
  }
  const received = [];
  connection.ws.on("message", (data) => {
    const message = JSON.parse(data.toString("utf8"));
    if (message.type === "data") received.push({ id: message.id, ...message.payload.data.onViewerTranslationUpdate });
  });
  return { connection, received };
}

test("demo captions go to each subscribed language of the streaming session while its chunks arrive, and the narration tells it", async (t) => {
  const lines = [];
  const standIn = await startForTest(t, { narration: { print: (line) => lines.push(line), summaryMs: INTERVAL_MS }, demoCaptions: { intervalMs: INTERVAL_MS } });
  await control(standIn, "POST", "/hosts", { identifier: "ann@example.com" });
  const { code, tokens } = await signInWithOneWrongCode(standIn, "ann@example.com");
  const { connection, received } = await subscribe(standIn, tokens.AccessToken, [
    ["es", { sessionId: "s-1", language: "es" }],
    ["ar", { sessionId: "s-1", language: "ar" }],
    ["other", { sessionId: "s-2", language: "de" }],
  ]);
  t.after(() => connection.close());

  const socket = io(`${standIn.origin}/audio`, { transports: ["websocket"], reconnection: false, ca: standIn.ca, auth: { token: tokens.IdToken } });
  t.after(() => socket.close());
  await once(socket, "connect");
  const ready = once(socket, "audio-ready");
  socket.emit("audio-metadata", { sessionId: "s-1", language: "en", connectionId: "c-1", sampleRate: 48000 });
  await ready;
  await sleep(INTERVAL_MS * 4);
  assert.deepEqual(received, [], "no captions before any chunk");

  const pcm = new Int16Array(4096).fill(1200);
  const streaming = setInterval(() => socket.emit("audio-chunk", pcm.buffer), INTERVAL_MS / 4);
  while (new Set(received.map(({ id }) => id)).size < 2 || received.length < 4) await sleep(INTERVAL_MS);
  clearInterval(streaming);
  await sleep(INTERVAL_MS * 10);
  const afterStop = received.length;
  await sleep(INTERVAL_MS * 10);
  assert.equal(received.length, afterStop, "no captions once the chunks stop");

  assert.ok(received.every(({ id }) => id !== "other"), "another session's subscription gets none");
  const es = received.filter(({ id }) => id === "es");
  const ar = received.filter(({ id }) => id === "ar");
  assert.equal(es.length, ar.length, "one line per language each time");
  assert.deepEqual(es[0], { id: "es", sessionId: "s-1", originalText: demoLine("en", 1), translatedText: demoLine("es", 1), sourceLanguage: "en", language: "es", isPartial: false });
  assert.deepEqual([ar[1].originalText, ar[1].translatedText], [demoLine("en", 2), demoLine("ar", 2)]);
  assert.match(demoLine("xx", 7), /^\[xx\] Demo caption 7 /);

  const told = lines.map((line) => line.replace(/^\d\d:\d\d:\d\d /, ""));
  assert.deepEqual(told.slice(0, 4), [
    `sign-in: one-time code for ann@example.com: ${code}`,
    "sign-in: wrong code from ann@example.com, asked again",
    "sign-in: ann@example.com signed in (ap-southeast-2)",
    "real-time: ann@example.com connected",
  ]);
  assert.ok(told.includes('audio: handshake {"sessionId":"s-1","language":"en","connectionId":"c-1","sampleRate":48000}'), told.join("\n"));
  assert.ok(told.includes("audio: answered audio-ready"));
  const summaries = told.filter((line) => line.startsWith("audio: ") && line.includes(" chunks in "));
  assert.ok(summaries.length > 0 && summaries.length < told.length / 2, "chunks are summed up, not told one by one");
  const chunked = summaries.reduce((sum, line) => sum + Number(/^audio: (\d+) chunks/.exec(line)[1]), 0);
  const recorded = (await control(standIn, "GET", "/records?kind=audio")).filter(({ event }) => event === "chunk").length;
  assert.equal(chunked, recorded, "the summaries count every chunk");
  assert.match(summaries[0], /peak 1200\b/);
  assert.ok(told.some((line) => /^audio: no chunks for /.test(line)), "the end of the stream is told");
  const delivered = told.join("\n").match(/captions delivered: [^·\n]*/g).join(" ");
  assert.match(delivered, /es \d+, ar \d+/);
});
