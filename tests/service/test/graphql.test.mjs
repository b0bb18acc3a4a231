// GraphQL over HTTP: who may call what, the answers of the served operations, the errors of the others,
// and the record of every call.
import assert from "node:assert/strict";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { LONDON, SYDNEY, call, control, graphql, signInByCode, startForTest } from "./support.mjs";

const CHECK = "query CheckUserExists($username: String!) { checkUserExists(username: $username) { success userExists hasPassword message suggestedMethod } }";
const PROFILE = "query GetMyProfile { getMyProfile { cognitoUsername name identifierType email canHost betaAccess createdAt } }";

const standInFor = async (t) => {
  const standIn = await startForTest(t);
  await control(standIn, "POST", "/hosts", { identifier: "ann@example.com", profile: { name: "Ann", betaAccess: true } });
  await control(standIn, "POST", "/hosts", { identifier: "bob@example.com", password: "pw-1234", regions: ["ap-southeast-2"] });
  await control(standIn, "POST", "/hosts", { identifier: "cy@example.com", profile: null });
  return standIn;
};

test("requests that are not authorised as their operation needs are refused with 401", async (t) => {
  const standIn = await standInFor(t);
  const { AccessToken, IdToken } = await signInByCode(standIn, "ann@example.com");
  await control(standIn, "PUT", "/settings/token-lifetime", { seconds: 1 });
  const { AccessToken: shortLived } = await signInByCode(standIn, "ann@example.com");
  await sleep(1100);
  const cases = [
    ["no authorisation", PROFILE, {}, "Valid authorization header not provided."],
    ["an ID token", PROFILE, { token: IdToken }, "Token is not valid."],
    ["a token of another issuer", PROFILE, { token: `${AccessToken.slice(0, -4)}AAAA` }, "Token is not valid."],
    ["an expired token", PROFILE, { token: shortLived }, "Token has expired."],
    ["an unknown API key", CHECK, { apiKey: "da2-unknown" }, "You are not authorized to make this call."],
    ["the API key for the profile", PROFILE, { apiKey: SYDNEY.apiKey }, "Not Authorized to access getMyProfile with an API key"],
    ["a token for the user check", CHECK, { token: AccessToken }, "Not Authorized to access checkUserExists with a user-pool token"],
  ];
  for (const [name, query, auth, message] of cases) {
    const { status, headers, body } = await graphql(standIn, query, { ...auth, variables: { username: "ann@example.com" } });
    assert.equal(status, 401, name);
    assert.equal(headers["x-amzn-errortype"], "UnauthorizedException", name);
    assert.deepEqual(body, { errors: [{ errorType: "UnauthorizedException", message }] }, name);
  }
});

test("the user check answers per region of the API key", async (t) => {
  const standIn = await standInFor(t);
  const check = async (username, region) =>
    (await graphql(standIn, CHECK, { apiKey: region.apiKey, variables: { username } })).body.data.checkUserExists;
  assert.deepEqual(await check("ANN@example.com", SYDNEY), { success: true, userExists: true, hasPassword: false, message: "User found", suggestedMethod: "OTP" });
  assert.deepEqual(await check("bob@example.com", SYDNEY), { success: true, userExists: true, hasPassword: true, message: "User found", suggestedMethod: "PASSWORD" });
  assert.equal((await check("bob@example.com", LONDON)).userExists, false);
  assert.deepEqual(await check("nobody@example.com", SYDNEY), { success: true, userExists: false, hasPassword: null, message: "User not found", suggestedMethod: null });
});

test("the profile is the signed-in host's, or null where the service has none", async (t) => {
  const standIn = await standInFor(t);
  const profileOf = async (identifier) => {
    const { AccessToken } = await signInByCode(standIn, identifier);
    const { status, body } = await graphql(standIn, PROFILE, { token: AccessToken });
    assert.equal(status, 200);
    return body;
  };
  const { data } = await profileOf("ann@example.com");
  assert.equal(data.getMyProfile.name, "Ann");
  assert.equal(data.getMyProfile.betaAccess, true);
  assert.equal(data.getMyProfile.email, "ann@example.com");
  assert.equal(typeof data.getMyProfile.createdAt, "number");
  assert.deepEqual(await profileOf("cy@example.com"), { data: { getMyProfile: null } });
});

test("an operation set to fail is answered with its HTTP status until the failure is ended, others as before", async (t) => {
  const standIn = await standInFor(t);
  const { AccessToken } = await signInByCode(standIn, "ann@example.com");
  const profile = () => graphql(standIn, PROFILE, { token: AccessToken });
  const settings = await control(standIn, "PUT", "/settings/graphql-failure", { operation: "GetMyProfile", status: 500 });
  assert.deepEqual(settings.failingOperations, { GetMyProfile: 500 });
  const failed = await profile();
  assert.equal(failed.status, 500);
  assert.deepEqual(failed.body, { errors: [{ errorType: "InternalFailure", message: "GetMyProfile failed at the service" }] });
  const check = await graphql(standIn, CHECK, { apiKey: SYDNEY.apiKey, variables: { username: "ann@example.com" } });
  assert.equal(check.status, 200);
  for (const refused of [{ operation: "GetMyProfile", status: 404 }, { status: 500 }]) {
    await assert.rejects(control(standIn, "PUT", "/settings/graphql-failure", refused), /: 400 /);
  }
  await control(standIn, "PUT", "/settings/graphql-failure", { operation: "GetMyProfile", status: null });
  assert.equal((await profile()).status, 200);
});

test("operations not served yet, invalid documents and malformed bodies get the service's errors", async (t) => {
  const standIn = await standInFor(t);
  const { AccessToken: token } = await signInByCode(standIn, "ann@example.com");
  const unserved = await graphql(standIn, "query GetVenue($venueId: String!) { getVenue(venueId: $venueId) { venueId } }", { token, variables: { venueId: "v1" } });
  assert.equal(unserved.status, 200);
  assert.deepEqual(unserved.body.data, { getVenue: null });
  assert.deepEqual(unserved.body.errors, [{
    path: ["getVenue"],
    data: null,
    errorType: "UnsupportedOperation",
    errorInfo: null,
    locations: [{ line: 1, column: 37, sourceName: null }],
    message: "GetVenue is not served by the stand-in yet",
  }]);

  const invalid = [
    ["an unknown field", "query GetMyProfile { getMyProfile { nickname } }", /Cannot query field "nickname"/],
    ["a missing variable definition", "query GetSessionInfo { getSessionInfo(sessionId: $id) { sessionId } }", /Variable "\$id" is not defined/],
    ["a wrong variable type", "query GetSessionInfo($sessionId: Int!) { getSessionInfo(sessionId: $sessionId) { sessionId } }", /Variable "\$sessionId" of type "Int!" used in position expecting type "String!"/],
    ["a syntax error", "query {", /Syntax Error/],
    ["a subscription", "subscription S($sessionId: String!) { onSessionStatusUpdate(sessionId: $sessionId) { type } }", /real-time endpoint/],
  ];
  for (const [name, query, message] of invalid) {
    const { status, body } = await graphql(standIn, query, { token, variables: { sessionId: "s" } });
    assert.equal(status, 200, name);
    assert.equal(body.data, null, name);
    assert.equal(body.errors.length, 1, name);
    assert.equal(body.errors[0].errorType, "ValidationError", name);
    assert.match(body.errors[0].message, message, name);
  }

  for (const body of ["{", "[]", JSON.stringify({ query: 5 }), JSON.stringify({ query: "{ getMyProfile { name } }", variables: [1] })]) {
    const answer = await call(standIn, "/graphql", { headers: { authorization: token }, body });
    assert.equal(answer.status, 400, body);
    assert.equal(answer.body.errors[0].errorType, "MalformedHttpRequestException", body);
  }
});

test("every call is recorded with its operation, variables, region and authorisation", async (t) => {
  const standIn = await standInFor(t);
  await graphql(standIn, CHECK, { apiKey: LONDON.apiKey, variables: { username: "bob@example.com" } });
  const { AccessToken } = await signInByCode(standIn, "ann@example.com");
  await graphql(standIn, PROFILE, { token: AccessToken });
  await graphql(standIn, PROFILE, {});
  const records = await control(standIn, "GET", "/records?kind=graphql");
  const seen = records.map(({ operation, rootFields, variables, region, auth, status }) => ({ operation, rootFields, variables, region, auth, status }));
  assert.deepEqual(seen, [
    { operation: "CheckUserExists", rootFields: ["checkUserExists"], variables: { username: "bob@example.com" }, region: "eu-west-2", auth: "apiKey", status: 200 },
    { operation: "GetMyProfile", rootFields: ["getMyProfile"], variables: null, region: "ap-southeast-2", auth: "userPool", status: 200 },
    { operation: null, rootFields: [], variables: null, region: null, auth: null, status: 401 },
  ]);
  const since = records.at(-1).seq;
  assert.deepEqual(await control(standIn, "GET", `/records?kind=graphql&since=${since}`), []);
});
