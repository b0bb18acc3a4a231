// The real-time endpoint: the handshake and its refusal, keep-alives, starting and stopping subscriptions,
// publishing through the control API, refused starts and dropped connections.
import assert from "node:assert/strict";
import { test } from "node:test";

import { control, openRealtime, signInByCode, startForTest, startMessage } from "./support.mjs";

const TRANSLATIONS = "subscription OnViewerTranslationUpdate($sessionId: String!, $language: String!) { onViewerTranslationUpdate(sessionId: $sessionId, language: $language) { sessionId translatedText language isPartial } }";
const STATUS = "subscription OnSessionStatusUpdate($sessionId: String!) { onSessionStatusUpdate(sessionId: $sessionId) { sessionId type timestamp } }";

async function signedIn(t, options) {
  const standIn = await startForTest(t, options);
  await control(standIn, "POST", "/hosts", { identifier: "ann@example.com" });
  const tokens = await signInByCode(standIn, "ann@example.com");
  return { standIn, token: tokens.AccessToken, idToken: tokens.IdToken };
}

async function connected(standIn, token) {
  const connection = await openRealtime(standIn, { token });
  connection.send({ type: "connection_init" });
  assert.deepEqual(await connection.next(), { type: "connection_ack", payload: { connectionTimeoutMs: 300000 } });
  assert.deepEqual(await connection.next(), { type: "ka" });
  return connection;
}

test("a connection with a bad token or a foreign host is refused with connection_error 401", async (t) => {
  const { standIn, token, idToken } = await signedIn(t);
  for (const [name, options] of [
    ["an ID token", { token: idToken }],
    ["no token", { token: undefined }],
    ["another host", { token, host: "127.0.0.1:1" }],
  ]) {
    const connection = await openRealtime(standIn, options);
    assert.equal(connection.ws.protocol, "graphql-ws", name);
    connection.send({ type: "connection_init" });
    assert.deepEqual(await connection.next(), {
      type: "connection_error",
      payload: { errors: [{ errorType: "UnauthorizedException", message: "You are not authorized to make this call.", errorCode: 401 }] },
    }, name);
    assert.equal(await connection.closed, 1000, name);
  }
  await assert.rejects(openRealtime(standIn, { protocols: ["graphql-transport-ws"] }), /Unexpected server response: 400/);
});

test("keep-alives come at once after the acknowledgement and then at the interval", async (t) => {
  const { standIn, token } = await signedIn(t, { keepAliveMs: 50 });
  const connection = await connected(standIn, token);
  assert.deepEqual([await connection.next(), await connection.next()], [{ type: "ka" }, { type: "ka" }]);
  connection.close();
});

test("a started subscription receives the events published for its arguments, shaped by its selection, until stopped", async (t) => {
  const { standIn, token } = await signedIn(t);
  const connection = await connected(standIn, token);
  connection.send(startMessage(standIn, "sub-de", TRANSLATIONS, { sessionId: "s1", language: "de" }, token));
  assert.deepEqual(await connection.nextEvent(), { id: "sub-de", type: "start_ack" });
  connection.send(startMessage(standIn, "sub-fr", TRANSLATIONS, { sessionId: "s1", language: "fr" }, token));
  assert.deepEqual(await connection.nextEvent(), { id: "sub-fr", type: "start_ack" });

  const live = await control(standIn, "GET", "/subscriptions");
  assert.deepEqual(live.map(({ id, field, variables, region }) => ({ id, field, variables, region })), [
    { id: "sub-de", field: "onViewerTranslationUpdate", variables: { sessionId: "s1", language: "de" }, region: "ap-southeast-2" },
    { id: "sub-fr", field: "onViewerTranslationUpdate", variables: { sessionId: "s1", language: "fr" }, region: "ap-southeast-2" },
  ]);

  assert.deepEqual(await control(standIn, "POST", "/publish/translation", { sessionId: "s1", language: "de", translatedText: "Hallo" }), { delivered: 1 });
  assert.deepEqual(await connection.nextEvent(), {
    id: "sub-de",
    type: "data",
    payload: { data: { onViewerTranslationUpdate: { sessionId: "s1", translatedText: "Hallo", language: "de", isPartial: false } } },
  });
  assert.deepEqual(await control(standIn, "POST", "/publish/translation", { sessionId: "s2", language: "de" }), { delivered: 0 });

  connection.send({ id: "sub-de", type: "stop" });
  assert.deepEqual(await connection.nextEvent(), { id: "sub-de", type: "complete" });
  assert.deepEqual(await control(standIn, "POST", "/publish", {
    field: "onViewerTranslationUpdate",
    value: { sessionId: "s1", language: "fr", translatedText: "Salut", extra: "dropped" },
  }), { delivered: 1 });
  assert.deepEqual((await connection.nextEvent()).payload.data.onViewerTranslationUpdate.translatedText, "Salut");
  connection.close();
});

test("starts that are malformed, unauthorised, invalid or refused get an error for their id", async (t) => {
  const { standIn, token, idToken } = await signedIn(t);
  const connection = await connected(standIn, token);
  connection.send(startMessage(standIn, "twice", STATUS, { sessionId: "s1" }, token));
  assert.equal((await connection.nextEvent()).type, "start_ack");
  await control(standIn, "POST", "/realtime/refuse", { field: "onSessionStatusUpdate", count: 1, errorType: "Throttled", message: "slow down" });
  const cases = [
    ["a token of the wrong use", startMessage(standIn, "a", STATUS, { sessionId: "s1" }, idToken), "UnauthorizedException"],
    ["a document that is not the schema's", startMessage(standIn, "b", "subscription X { onSessionStatusUpdate { type } }", {}, token), "ValidationError"],
    ["a query", startMessage(standIn, "c", "query GetMyProfile { getMyProfile { name } }", {}, token), "ValidationError"],
    ["a missing variable", startMessage(standIn, "d", STATUS, {}, token), "ValidationError"],
    ["data that is not JSON", { ...startMessage(standIn, "e", STATUS, {}, token), payload: { data: "{", extensions: startMessage(standIn, "e", STATUS, {}, token).payload.extensions } }, "BadRequestException"],
    ["an id already live", startMessage(standIn, "twice", STATUS, { sessionId: "s1" }, token), "DuplicatedOperationError"],
    ["a refused field", startMessage(standIn, "f", STATUS, { sessionId: "s1" }, token), "Throttled"],
  ];
  for (const [name, message, errorType] of cases) {
    connection.send(message);
    const answer = await connection.nextEvent();
    assert.equal(answer.type, "error", name);
    assert.equal(answer.id, message.id, name);
    assert.equal(answer.payload.errors[0].errorType, errorType, name);
  }
  connection.send(startMessage(standIn, "g", STATUS, { sessionId: "s1" }, token));
  assert.deepEqual(await connection.nextEvent(), { id: "g", type: "start_ack" }, "the refusal counted one start");
  connection.send("not json");
  assert.equal((await connection.nextEvent()).payload.errors[0].errorType, "BadRequestException");
  connection.close();
});

test("dropping ends every connection and its subscriptions", async (t) => {
  const { standIn, token } = await signedIn(t);
  const connections = [await connected(standIn, token), await connected(standIn, token)];
  connections[0].send(startMessage(standIn, "one", STATUS, { sessionId: "s1" }, token));
  assert.equal((await connections[0].nextEvent()).type, "start_ack");
  assert.deepEqual(await control(standIn, "POST", "/realtime/drop"), { dropped: 2 });
  for (const connection of connections) assert.equal(await connection.closed, 1006);
  assert.deepEqual(await control(standIn, "GET", "/subscriptions"), []);
  assert.deepEqual(await control(standIn, "POST", "/publish/status", { sessionId: "s1", type: "SESSION_ENDED" }), { delivered: 0 });
});
