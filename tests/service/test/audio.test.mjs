// The audio namespace: WebSocket only, open to an ID token this stand-in issued and to nothing else.
import assert from "node:assert/strict";
import { test } from "node:test";

import { io } from "socket.io-client";

import { LONDON, call, cognito, control, graphql, signInByCode, startForTest } from "./support.mjs";

function connect(standIn, auth) {
  const socket = io(`${standIn.origin}/audio`, { transports: ["websocket"], upgrade: false, reconnection: false, ca: standIn.ca, auth });
  return new Promise((resolve) => {
    socket.once("connect", () => resolve({ socket, connected: true }));
    socket.once("connect_error", (error) => resolve({ socket, connected: false, message: error.message }));
  });
}

test('"/audio" accepts the ID token of a sign-in and refuses every other token', async (t) => {
  const standIn = await startForTest(t);
  await control(standIn, "POST", "/hosts", { identifier: "ann@example.com", regions: ["eu-west-2"] });
  const { IdToken, AccessToken } = await signInByCode(standIn, "ann@example.com", LONDON);

  const accepted = await connect(standIn, { token: IdToken });
  assert.equal(accepted.connected, true);
  accepted.socket.disconnect();

  for (const [name, auth, message] of [
    ["an access token", { token: AccessToken }, "Unauthorized: Token is not valid."],
    ["a made-up token", { token: "a.b.c" }, "Unauthorized: Token is not valid."],
    ["no token", {}, "Unauthorized: Token is not valid."],
  ]) {
    const refused = await connect(standIn, auth);
    assert.deepEqual([refused.connected, refused.message], [false, message], name);
    refused.socket.close();
  }
  const records = (await control(standIn, "GET", "/records?kind=audio")).map(({ event, region }) => [event, region ?? null]);
  assert.deepEqual(records.slice(0, 2), [["connected", "eu-west-2"], ["disconnected", null]]);
  assert.deepEqual(records.slice(2).map(([event]) => event), ["refused", "refused", "refused"]);
});

test("a host's tokens expired through the control API are refused as expired; later ones and another host's are not", async (t) => {
  const standIn = await startForTest(t);
  for (const identifier of ["ann@example.com", "bob@example.com"]) await control(standIn, "POST", "/hosts", { identifier, regions: ["eu-west-2"] });
  const ann = await signInByCode(standIn, "ann@example.com", LONDON);
  const bob = await signInByCode(standIn, "bob@example.com", LONDON);
  const profile = async ({ AccessToken }) => (await graphql(standIn, "query GetMyProfile { getMyProfile { cognitoUsername } }", { token: AccessToken })).body;
  const audio = async ({ IdToken }) => {
    const attempt = await connect(standIn, { token: IdToken });
    attempt.socket.close();
    return attempt.message ?? "connected";
  };

  assert.deepEqual(await control(standIn, "POST", "/tokens/expire", { identifier: "ann@example.com" }), { identifier: "ann@example.com", expired: 2 });
  assert.deepEqual(await profile(ann), { errors: [{ errorType: "UnauthorizedException", message: "Token has expired." }] });
  assert.equal(await audio(ann), "Unauthorized: Token has expired.");
  const renewed = (await cognito(standIn, "GetTokensFromRefreshToken", { ClientId: LONDON.cognitoClientId, RefreshToken: ann.RefreshToken })).body.AuthenticationResult;
  for (const tokens of [renewed, bob]) {
    assert.ok((await profile(tokens)).data.getMyProfile.cognitoUsername);
    assert.equal(await audio(tokens), "connected");
  }
  await assert.rejects(control(standIn, "POST", "/tokens/expire", { identifier: "cy@example.com" }), /404 no host "cy@example.com"/);
});

test("Socket.IO takes no long-polling, and upgrades elsewhere than its path and the real-time path are refused", async (t) => {
  const standIn = await startForTest(t);
  const polling = await call(standIn, "/socket.io/?EIO=4&transport=polling", { method: "GET" });
  assert.equal(polling.status, 400);
  await assert.rejects(
    new Promise((resolve, reject) => {
      import("ws").then(({ WebSocket }) => {
        const ws = new WebSocket(`wss://localhost:${standIn.port}/elsewhere`, { ca: standIn.ca });
        ws.once("open", resolve);
        ws.once("error", reject);
      });
    }),
    /Unexpected server response: 404/,
  );
});
