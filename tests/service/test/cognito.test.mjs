// The user pool's wire: the sign-in flows as the client library drives them, refreshes, revocation, and the
// service's error shapes for what goes wrong.
import assert from "node:assert/strict";
import { test } from "node:test";

import { LONDON, SYDNEY, call, claimsOf, codeOf, cognito, control, signInByCode, startForTest } from "./support.mjs";

const standInFor = async (t) => {
  const standIn = await startForTest(t);
  await control(standIn, "POST", "/hosts", { identifier: "ann@example.com" });
  await control(standIn, "POST", "/hosts", { identifier: "+15550100", password: "pw-1234", regions: ["eu-west-2"] });
  return standIn;
};

test("a code sign-in answers a new challenge for a wrong code and tokens for the code sent", async (t) => {
  const standIn = await standInFor(t);
  const started = await cognito(standIn, "InitiateAuth", {
    AuthFlow: "CUSTOM_AUTH",
    AuthParameters: { USERNAME: "Ann@Example.com" },
    ClientMetadata: { origin: "velorin", appName: "Brevant" },
    ClientId: SYDNEY.cognitoClientId,
  });
  assert.equal(started.status, 200);
  assert.equal(started.headers["content-type"], "application/x-amz-json-1.1");
  const username = started.body.ChallengeParameters.USERNAME;
  assert.equal(started.body.ChallengeName, "CUSTOM_CHALLENGE");
  assert.match(username, /^[0-9a-f-]{36}$/);

  const respond = (session, answer) =>
    cognito(standIn, "RespondToAuthChallenge", {
      ChallengeName: "CUSTOM_CHALLENGE",
      ChallengeResponses: { USERNAME: username, ANSWER: answer },
      Session: session,
      ClientId: SYDNEY.cognitoClientId,
    });
  const wrong = await respond(started.body.Session, "not-the-code");
  assert.deepEqual(Object.keys(wrong.body).sort(), ["ChallengeName", "ChallengeParameters", "Session"]);
  assert.notEqual(wrong.body.Session, started.body.Session);

  const reused = await respond(started.body.Session, await codeOf(standIn, "ann@example.com"));
  assert.deepEqual(reused.body, { __type: "NotAuthorizedException", message: "Invalid session for the user." });

  const right = await respond(wrong.body.Session, await codeOf(standIn, "ann@example.com"));
  const result = right.body.AuthenticationResult;
  assert.deepEqual(Object.keys(result).sort(), ["AccessToken", "ExpiresIn", "IdToken", "RefreshToken", "TokenType"]);
  const access = claimsOf(result.AccessToken);
  const id = claimsOf(result.IdToken);
  assert.equal(access.username, username);
  assert.equal(access.client_id, SYDNEY.cognitoClientId);
  assert.equal(access.sub, username);
  assert.ok(access.origin_jti && access.iat && access.exp === access.iat + 3600);
  assert.equal(id["cognito:username"], username);
  assert.equal(id.email, "ann@example.com");

  const [initiate] = await control(standIn, "GET", "/records?kind=cognito");
  assert.deepEqual(initiate.input.ClientMetadata, { origin: "velorin", appName: "Brevant" });
  assert.equal(initiate.region, "ap-southeast-2");
});

test("a code sign-in ends after the third wrong answer and once its session outlived its lifetime", async (t) => {
  const standIn = await standInFor(t);
  const start = async () => {
    const { body } = await cognito(standIn, "InitiateAuth", { AuthFlow: "CUSTOM_AUTH", AuthParameters: { USERNAME: "ann@example.com" }, ClientId: SYDNEY.cognitoClientId });
    return body;
  };
  const respond = (started, session, answer) =>
    cognito(standIn, "RespondToAuthChallenge", {
      ChallengeName: "CUSTOM_CHALLENGE",
      ChallengeResponses: { USERNAME: started.ChallengeParameters.USERNAME, ANSWER: answer },
      Session: session,
      ClientId: SYDNEY.cognitoClientId,
    });
  const refusal = (message) => ({ status: 400, body: { __type: "NotAuthorizedException", message } });
  const outcome = ({ status, body }) => ({ status, body });

  let started = await start();
  let session = started.Session;
  for (const _ of [1, 2]) session = (await respond(started, session, "000000x")).body.Session;
  assert.deepEqual(outcome(await respond(started, session, "000000x")), refusal("Incorrect username or password."));
  assert.deepEqual(outcome(await respond(started, session, await codeOf(standIn, "ann@example.com"))), refusal("Invalid session for the user."));

  assert.deepEqual((await control(standIn, "PUT", "/settings/challenge", { lifetimeSeconds: 1 })).challenge, { attempts: 3, lifetimeSeconds: 1 });
  started = await start();
  await new Promise((resolve) => setTimeout(resolve, 1_100));
  assert.deepEqual(outcome(await respond(started, started.Session, await codeOf(standIn, "ann@example.com"))), refusal("Invalid session for the user, session is expired."));

  await control(standIn, "PUT", "/settings/challenge", { attempts: null, lifetimeSeconds: null });
  started = await start();
  session = started.Session;
  for (const _ of [1, 2, 3, 4]) session = (await respond(started, session, "000000x")).body.Session;
  assert.ok((await respond(started, session, await codeOf(standIn, "ann@example.com"))).body.AuthenticationResult);
  const bad = await fetch(`${standIn.controlUrl}/settings/challenge`, { method: "PUT", body: JSON.stringify({ attempts: 0 }) });
  assert.equal(bad.status, 400);
});

test("a password sign-in succeeds with the host's password, in the host's region only", async (t) => {
  const standIn = await standInFor(t);
  const signIn = (region, password) =>
    cognito(standIn, "InitiateAuth", {
      AuthFlow: "USER_PASSWORD_AUTH",
      AuthParameters: { USERNAME: "+15550100", PASSWORD: password },
      ClientId: region.cognitoClientId,
    });
  const right = await signIn(LONDON, "pw-1234");
  assert.equal(right.status, 200);
  assert.equal(claimsOf(right.body.AuthenticationResult.IdToken).phone_number, "+15550100");
  assert.deepEqual((await signIn(LONDON, "pw-12345")).body, { __type: "NotAuthorizedException", message: "Incorrect username or password." });
  assert.deepEqual((await signIn(SYDNEY, "pw-1234")).body, { __type: "UserNotFoundException", message: "User does not exist." });
  const records = await control(standIn, "GET", "/records?kind=cognito");
  assert.equal(records[0].input.AuthParameters.PASSWORD, "<redacted>");
});

test("both kinds of refresh give new tokens of the same sign-in until the refresh token is revoked", async (t) => {
  const standIn = await standInFor(t);
  const first = await signInByCode(standIn, "ann@example.com");
  const refreshes = {
    GetTokensFromRefreshToken: () =>
      cognito(standIn, "GetTokensFromRefreshToken", { ClientId: SYDNEY.cognitoClientId, RefreshToken: first.RefreshToken }),
    REFRESH_TOKEN_AUTH: () =>
      cognito(standIn, "InitiateAuth", {
        AuthFlow: "REFRESH_TOKEN_AUTH",
        AuthParameters: { REFRESH_TOKEN: first.RefreshToken },
        ClientId: SYDNEY.cognitoClientId,
      }),
  };
  for (const [name, refresh] of Object.entries(refreshes)) {
    const { status, body } = await refresh();
    assert.equal(status, 200, name);
    assert.equal(body.AuthenticationResult.RefreshToken, undefined, name);
    assert.equal(claimsOf(body.AuthenticationResult.AccessToken).origin_jti, claimsOf(first.AccessToken).origin_jti, name);
  }
  const revoked = await cognito(standIn, "RevokeToken", { ClientId: SYDNEY.cognitoClientId, Token: first.RefreshToken });
  assert.deepEqual([revoked.status, revoked.body], [200, {}]);
  for (const [name, refresh] of Object.entries(refreshes)) {
    assert.deepEqual((await refresh()).body, { __type: "NotAuthorizedException", message: "Refresh Token has been revoked" }, name);
  }
});

test("refreshes can be made to fail or be refused, and new tokens take the lifetime set", async (t) => {
  const standIn = await standInFor(t);
  await control(standIn, "PUT", "/settings/token-lifetime", { seconds: 120 });
  const tokens = await signInByCode(standIn, "ann@example.com");
  const claims = claimsOf(tokens.AccessToken);
  assert.equal(claims.exp - claims.iat, 120);
  assert.equal(tokens.ExpiresIn, 120);
  const refresh = () => cognito(standIn, "GetTokensFromRefreshToken", { ClientId: SYDNEY.cognitoClientId, RefreshToken: tokens.RefreshToken });

  await control(standIn, "PUT", "/settings/refresh", { mode: "fail" });
  const failed = await refresh();
  assert.equal(failed.status, 500);
  assert.equal(failed.body.__type, "InternalErrorException");
  await control(standIn, "PUT", "/settings/refresh", { mode: "refuse" });
  assert.deepEqual((await refresh()).body, { __type: "NotAuthorizedException", message: "Invalid Refresh Token" });
  await control(standIn, "PUT", "/settings/refresh", { mode: "ok" });
  assert.equal((await refresh()).status, 200);
  await assert.rejects(control(standIn, "PUT", "/settings/refresh", { mode: "later" }), /400 the refresh mode must be one of ok, fail, refuse/);
});

test("malformed and unknown requests get the service's error shapes", async (t) => {
  const standIn = await standInFor(t);
  const target = (operation) => ({
    "content-type": "application/x-amz-json-1.1",
    "x-amz-target": `AWSCognitoIdentityProviderService.${operation}`,
  });
  const cases = [
    ["no target", call(standIn, "/", { headers: { "content-type": "application/x-amz-json-1.1" }, body: {} }), "UnknownOperationException"],
    ["an operation not served", cognito(standIn, "SignUp", { ClientId: SYDNEY.cognitoClientId }), "UnknownOperationException"],
    ["a body that is not JSON", call(standIn, "/", { headers: target("InitiateAuth"), body: "{" }), "SerializationException"],
    ["no client id", cognito(standIn, "InitiateAuth", { AuthFlow: "CUSTOM_AUTH" }), "InvalidParameterException"],
    ["an unknown client id", cognito(standIn, "InitiateAuth", { AuthFlow: "CUSTOM_AUTH", AuthParameters: { USERNAME: "ann@example.com" }, ClientId: "x".repeat(26) }), "ResourceNotFoundException"],
    ["no flow", cognito(standIn, "InitiateAuth", { ClientId: SYDNEY.cognitoClientId }), "InvalidParameterException"],
    ["a flow not enabled", cognito(standIn, "InitiateAuth", { AuthFlow: "USER_SRP_AUTH", ClientId: SYDNEY.cognitoClientId }), "InvalidParameterException"],
    ["no user name", cognito(standIn, "InitiateAuth", { AuthFlow: "CUSTOM_AUTH", AuthParameters: {}, ClientId: SYDNEY.cognitoClientId }), "InvalidParameterException"],
    ["an unknown user", cognito(standIn, "InitiateAuth", { AuthFlow: "CUSTOM_AUTH", AuthParameters: { USERNAME: "bob@example.com" }, ClientId: SYDNEY.cognitoClientId }), "UserNotFoundException"],
    ["an unknown session", cognito(standIn, "RespondToAuthChallenge", { ChallengeName: "CUSTOM_CHALLENGE", ChallengeResponses: { USERNAME: "ann@example.com", ANSWER: "1" }, Session: "gone", ClientId: SYDNEY.cognitoClientId }), "NotAuthorizedException"],
    ["an unknown refresh token", cognito(standIn, "GetTokensFromRefreshToken", { ClientId: SYDNEY.cognitoClientId, RefreshToken: "nope" }), "NotAuthorizedException"],
  ];
  for (const [name, answer, type] of cases) {
    const { status, headers, body } = await answer;
    assert.equal(status, 400, name);
    assert.equal(headers["x-amzn-errortype"], type, name);
    assert.deepEqual(Object.keys(body), ["__type", "message"], name);
    assert.equal(body.__type, type, name);
    assert.ok(body.message.length > 0, name);
  }
});
