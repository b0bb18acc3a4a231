// A restart that keeps the service's data: on the same ports and certificate, the hosts, sessions, tokens and
// records go on, while the live connections of the stopped stand-in are gone.
import assert from "node:assert/strict";
import { access, readFile } from "node:fs/promises";
import { test } from "node:test";

import { makeLocalhostCertificate } from "../src/certificate.mjs";
import { startStandIn } from "../src/server.mjs";
import { SYDNEY, cognito, control, graphql, openRealtime, signInByCode } from "./support.mjs";

const CREATE =
  "mutation CreateHostSession($input: CreateHostSessionInput!) { createHostSession(input: $input) { sessionId sessionStatus } }";
const PROFILE = "query GetMyProfile { getMyProfile { cognitoUsername } }";

const withCa = async (standIn) => ({ ...standIn, ca: await readFile(standIn.certFile, "utf8") });

test("a stand-in restarted with the data it kept goes on with it; its live connections are gone", async (t) => {
  const first = await withCa(await startStandIn({ port: 0 }));
  let second;
  t.after(async () => {
    await second?.stop();
    await first.stop();
  });
  await control(first, "POST", "/hosts", { identifier: "ann@example.com" });
  const tokens = await signInByCode(first, "ann@example.com");
  const { body } = await graphql(first, CREATE, {
    token: tokens.AccessToken,
    variables: { input: { venueId: "venue-harbour", sessionName: "Kept", inputLanguage: "en", sendTranscription: false, sendSummary: false, sendStats: false, shareWifi: false } },
  });
  const { sessionId } = body.data.createHostSession;
  const realtime = await openRealtime(first, { token: tokens.AccessToken });
  const lastSeq = (await control(first, "GET", "/records")).at(-1).seq;

  const data = await first.stop({ keepData: true });
  assert.equal(await realtime.closed, 1006, "the live connection ends with the stand-in");
  second = await withCa(await startStandIn({ port: first.port, controlPort: Number(new URL(first.controlUrl).port), data }));
  assert.deepEqual([second.origin, second.controlUrl, second.certFile, second.ca], [first.origin, first.controlUrl, first.certFile, first.ca]);

  const profile = await graphql(second, PROFILE, { token: tokens.AccessToken });
  assert.equal(profile.body.data.getMyProfile.cognitoUsername, claimsUsername(tokens.AccessToken));
  const refreshed = await cognito(second, "GetTokensFromRefreshToken", { ClientId: SYDNEY.cognitoClientId, RefreshToken: tokens.RefreshToken });
  assert.equal(refreshed.status, 200, refreshed.text);
  assert.deepEqual(
    (await control(second, "GET", "/live/sessions")).map((session) => [session.sessionId, session.sessionStatus]),
    [[sessionId, "CREATED"]],
  );
  assert.ok((await control(second, "GET", "/records")).some((record) => record.seq === lastSeq), "the records go on");
  assert.deepEqual(await control(second, "GET", "/subscriptions"), []);

  // Stopped without keeping its data, the stand-in removes the certificate it was handed.
  await second.stop();
  second = undefined;
  await assert.rejects(access(first.certFile));
});

test("stand-ins handed one certificate serve by it side by side and leave its file to the caller", async (t) => {
  const certificate = await makeLocalhostCertificate();
  t.after(() => certificate.remove());
  const [first, second] = await Promise.all([startStandIn({ port: 0, certificate }), startStandIn({ port: 0, certificate })].map(async (started) => withCa(await started)));
  t.after(() => Promise.all([first.stop(), second.stop()]));
  assert.notEqual(first.origin, second.origin);
  for (const standIn of [first, second]) {
    assert.equal(standIn.certFile, certificate.certFile);
    await control(standIn, "POST", "/hosts", { identifier: "ann@example.com" });
    assert.equal((await signInByCode(standIn, "ann@example.com")).TokenType, "Bearer");
  }
  const data = await first.stop({ keepData: true });
  const restarted = await startStandIn({ port: first.port, data });
  await restarted.stop();
  await second.stop();
  await access(certificate.certFile);
});

function claimsUsername(jwt) {
  return JSON.parse(Buffer.from(jwt.split(".")[1], "base64url").toString("utf8")).username;
}
