// Live hosting at the stand-in, over the wire: venues and sessions per account, the host connection with its
// beats, claims and requests to let go, viewers, edits, documents, and the control routes that steer them.
import assert from "node:assert/strict";
import { test } from "node:test";

import { control, graphql, openRealtime, signInByCode, startForTest, startMessage } from "./support.mjs";

const SESSION_FIELDS = "sessionId sessionStatus startedAt hostConnectionStatus terminationReason inputLanguage inputLanguageName wifiNetworkName shareWifi expectedStartAt expectedEndAt endpointDelayMs sessionContextName sessionContext { terms } venue { venueId venueName }";
const DOCUMENTS = {
  venues: "query GetMyHostVenues { getMyHostVenues { venueId venueName wifiNetworkName activeSessionsCount } }",
  create: "mutation CreateHostSession($input: CreateHostSessionInput!) { createHostSession(input: $input) { sessionId sessionStatus venueId inputLanguageName } }",
  start: "mutation StartHostSession($sessionId: String!, $connectionId: String!) { startHostSession(sessionId: $sessionId, connectionId: $connectionId) { sessionId sessionStatus startedAt } }",
  exit: "mutation ExitHostSession($sessionId: String!, $connectionId: String!) { exitHostSession(sessionId: $sessionId, connectionId: $connectionId) }",
  end: "mutation EndHostSession($sessionId: String!, $connectionId: String!) { endHostSession(sessionId: $sessionId, connectionId: $connectionId) { sessionId sessionStatus summary { participantCount languagesUsed } } }",
  info: `query GetSessionInfo($sessionId: String!) { getSessionInfo(sessionId: $sessionId) { ${SESSION_FIELDS} } }`,
  hosted: "query GetMyHostedSessions($status: String, $timeFilter: String, $limit: Int) { getMyHostedSessions(status: $status, timeFilter: $timeFilter, limit: $limit) { totalCount sessions { sessionId sessionStatus } hasMore statusCounts { active created terminated paused } } }",
  beat: "mutation Heartbeat($input: HeartbeatInput!) { heartbeat(input: $input) { success serverReceivedAt serverRespondedAt status } }",
  connection: "query GetMyHostConnection($sessionId: String!) { getMyHostConnection(sessionId: $sessionId) { sessionId hostConnectionId hostLastActiveAt } }",
  claim: "mutation ClaimHostSession($sessionId: String!, $connectionId: String!) { claimHostSession(sessionId: $sessionId, connectionId: $connectionId) { success sessionId } }",
  request: "mutation RequestHostForceDisconnect($sessionId: String!, $connectionId: String!) { requestHostForceDisconnect(sessionId: $sessionId, connectionId: $connectionId) { success message waitSeconds } }",
  confirm: "mutation ConfirmHostDisconnect($sessionId: String!, $requestingConnectionId: String!) { confirmHostDisconnect(sessionId: $sessionId, requestingConnectionId: $requestingConnectionId) }",
  join: "mutation JoinViewerSession($input: JoinViewerSessionInput!) { joinViewerSession(input: $input) { sessionId connectionStatus } }",
  leave: "mutation LeaveViewerSession($sessionId: String!, $connectionId: String!) { leaveViewerSession(sessionId: $sessionId, connectionId: $connectionId) }",
  users: "query GetSessionUsers($sessionId: String!, $includeStale: Boolean) { getSessionUsers(sessionId: $sessionId, includeStale: $includeStale) { cognitoUsername selectedLanguage connectionStatus isHost } }",
  kick: "mutation ForceDisconnectUser($sessionId: String!, $cognitoUsername: String!) { forceDisconnectUser(sessionId: $sessionId, cognitoUsername: $cognitoUsername) }",
  wifi: "mutation UpdateSessionWifi($input: UpdateSessionWifiInput!) { updateSessionWifi(input: $input) }",
  schedule: "mutation UpdateSessionSchedule($input: UpdateSessionScheduleInput!) { updateSessionSchedule(input: $input) { sessionId expectedStartAt expectedEndAt } }",
  language: "mutation UpdateHostSessionLanguage($sessionId: String!, $connectionId: String!, $inputLanguage: String!) { updateHostSessionLanguage(sessionId: $sessionId, connectionId: $connectionId, inputLanguage: $inputLanguage) { inputLanguage inputLanguageName } }",
  context: "mutation UpdateSessionContext($sessionId: String!, $sessionContext: SonioxContextInput, $sessionContextName: String, $sessionContextTemplateId: String, $sessionContextDefaultId: String) { updateSessionContext(sessionId: $sessionId, sessionContext: $sessionContext, sessionContextName: $sessionContextName, sessionContextTemplateId: $sessionContextTemplateId, sessionContextDefaultId: $sessionContextDefaultId) }",
  delay: "mutation UpdateSessionEndpointDelay($sessionId: String!, $endpointDelayMs: Int!) { updateSessionEndpointDelay(sessionId: $sessionId, endpointDelayMs: $endpointDelayMs) }",
  document: "mutation ProcessContextDocument($input: ProcessContextDocumentInput!) { processContextDocument(input: $input) }",
};
const STATUS = "subscription OnSessionStatusUpdate($sessionId: String!) { onSessionStatusUpdate(sessionId: $sessionId) { sessionId type sessionStatus } }";
const FORCE = "subscription OnHostForceDisconnect($sessionId: String!) { onHostForceDisconnect(sessionId: $sessionId) { type targetConnectionId requestingConnectionId } }";
const USERS = "subscription OnSessionUsersUpdate($sessionId: String!) { onSessionUsersUpdate(sessionId: $sessionId) { user { cognitoUsername connectionStatus } } }";
const PROCESSED = "subscription OnContextDocumentProcessed($requestId: String!) { onContextDocumentProcessed(requestId: $requestId) { requestId contextCharCount error context { terms } } }";

async function hostOf(t) {
  const standIn = await startForTest(t);
  await control(standIn, "POST", "/hosts", { identifier: "ann@example.com", profile: { name: "Ann" } });
  await control(standIn, "POST", "/hosts", { identifier: "bob@example.com" });
  const token = (await signInByCode(standIn, "ann@example.com")).AccessToken;
  const ask = async (name, variables, as = token) => {
    const { body } = await graphql(standIn, DOCUMENTS[name], { token: as, variables });
    return body;
  };
  const field = async (name, variables, as) => {
    const body = await ask(name, variables, as);
    assert.equal(body.errors, undefined, `${name}: ${JSON.stringify(body.errors)}`);
    return Object.values(body.data)[0];
  };
  const subscribe = async (id, query, variables) => {
    const connection = await openRealtime(standIn, { token });
    connection.send({ type: "connection_init" });
    while ((await connection.next()).type !== "ka");
    connection.send(startMessage(standIn, id, query, variables, token));
    assert.equal((await connection.nextEvent()).type, "start_ack");
    t.after(() => connection.close());
    return async () => Object.values((await connection.nextEvent()).payload.data)[0];
  };
  const create = (overrides = {}) =>
    field("create", { input: { venueId: "venue-harbour", sessionName: "Sunday", inputLanguage: "en", sendTranscription: false, sendSummary: false, sendStats: false, shareWifi: true, ...overrides } });
  return { standIn, token, ask, field, subscribe, create };
}

test("venues per account; a session created, started with HOST_ONLINE, listed, and ended with a summary", async (t) => {
  const { standIn, field, subscribe, create } = await hostOf(t);
  const venues = await field("venues");
  assert.deepEqual(venues.map((venue) => [venue.venueId, venue.activeSessionsCount]), [["venue-harbour", 0], ["venue-hill", 0]]);
  const created = await create();
  assert.deepEqual({ ...created, sessionId: undefined }, { sessionId: undefined, sessionStatus: "CREATED", venueId: "venue-harbour", inputLanguageName: "English" });
  const { sessionId } = created;
  const status = await subscribe("status", STATUS, { sessionId });

  const started = await field("start", { sessionId, connectionId: "c1" });
  assert.equal(started.sessionStatus, "ACTIVE");
  assert.equal(typeof started.startedAt, "number");
  assert.deepEqual(await status(), { sessionId, type: "HOST_ONLINE", sessionStatus: "ACTIVE" });
  assert.equal((await field("venues"))[0].activeSessionsCount, 1);
  assert.equal((await field("info", { sessionId })).hostConnectionStatus, "ONLINE");

  await create({ sessionName: "Second" });
  await create({ sessionName: "Third" });
  const page = await field("hosted", { status: null, timeFilter: "ALL_TIME", limit: 2 });
  assert.deepEqual([page.totalCount, page.sessions.length, page.hasMore], [3, 2, true]);
  assert.deepEqual(page.statusCounts, { active: 1, created: 2, terminated: 0, paused: 0 });
  assert.deepEqual((await field("hosted", { status: "ACTIVE", timeFilter: "TODAY", limit: 20 })).sessions, [{ sessionId, sessionStatus: "ACTIVE" }]);

  await control(standIn, "POST", "/live/viewers", { sessionId, viewers: [{ selectedLanguage: "es" }] });
  const ended = await field("end", { sessionId, connectionId: "c1" });
  assert.deepEqual(ended.summary, { participantCount: 1, languagesUsed: ["es"] });
  assert.equal(ended.sessionStatus, "TERMINATED");
  assert.deepEqual(await status(), { sessionId, type: "SESSION_TERMINATED", sessionStatus: "TERMINATED" });
  assert.deepEqual(await field("end", { sessionId, connectionId: "c1" }), ended);
  assert.equal((await field("beat", { input: { sessionId, connectionId: "c1", userType: "HOST" } })).status, "SESSION_TERMINATED");
  assert.equal((await field("venues"))[0].activeSessionsCount, 0);
  assert.equal((await field("info", { sessionId })).terminationReason, "Ended by host");
});

test("another account sees its own venues and none of these sessions' hosting", async (t) => {
  const { standIn, field, create } = await hostOf(t);
  const { sessionId } = await create();
  const bob = (await signInByCode(standIn, "bob@example.com")).AccessToken;
  assert.equal((await field("venues", undefined, bob)).length, 2);
  assert.equal((await field("hosted", { timeFilter: "ALL_TIME" }, bob)).totalCount, 0);
  const { body } = await graphql(standIn, DOCUMENTS.start, { token: bob, variables: { sessionId, connectionId: "b1" } });
  assert.equal(body.errors[0].errorType, "UnauthorizedException");
});

test("beats, refusals, claims over a stale host, requests to let go and confirmations", async (t) => {
  const { standIn, ask, field, subscribe, create } = await hostOf(t);
  const { sessionId } = await create();
  await field("start", { sessionId, connectionId: "c1" });
  const status = await subscribe("status", STATUS, { sessionId });
  const force = await subscribe("force", FORCE, { sessionId });

  const beat = await field("beat", { input: { sessionId, connectionId: "c1", userType: "HOST" } });
  assert.equal(beat.success, true);
  assert.ok(beat.serverRespondedAt >= beat.serverReceivedAt);
  assert.equal((await field("beat", { input: { sessionId, connectionId: "c2", userType: "HOST" } })).status, "NOT_HOST");
  await control(standIn, "POST", "/live/refuse-beat", { connectionId: "c1", status: "THROTTLED" });
  assert.deepEqual(await field("beat", { input: { sessionId, connectionId: "c1", userType: "HOST" } }).then(({ success, status: s }) => [success, s]), [false, "THROTTLED"]);

  const refused = await ask("claim", { sessionId, connectionId: "c2" });
  assert.equal(refused.errors[0].errorType, "ConflictException");
  assert.deepEqual(await field("request", { sessionId, connectionId: "c2" }), { success: true, message: "The host was asked to disconnect", waitSeconds: 5 });
  assert.deepEqual(await force(), { type: "DISCONNECT_REQUEST", targetConnectionId: "c1", requestingConnectionId: "c2" });
  assert.equal(await field("confirm", { sessionId, requestingConnectionId: "c2" }), true);
  assert.deepEqual(await force(), { type: "DISCONNECT_CONFIRMED", targetConnectionId: "c2", requestingConnectionId: "c2" });
  assert.deepEqual(await field("claim", { sessionId, connectionId: "c2" }), { success: true, sessionId });
  assert.equal((await status()).type, "CONNECTION_TAKEOVER");

  await control(standIn, "POST", "/live/age", { sessionId, byMs: 65_500 });
  await control(standIn, "PUT", "/live/takeover-event", { enabled: false });
  await field("claim", { sessionId, connectionId: "c3" });
  assert.equal((await field("connection", { sessionId })).hostConnectionId, "c3");
  await control(standIn, "PUT", "/live/claim-refusal", { enabled: true });
  await control(standIn, "POST", "/live/age", { sessionId, byMs: 65_500 });
  assert.deepEqual(await field("claim", { sessionId, connectionId: "c4" }), { success: false, sessionId });
  assert.equal((await field("connection", { sessionId })).hostConnectionId, "c3");
  await control(standIn, "PUT", "/live/claim-refusal", { enabled: false });
  await field("exit", { sessionId, connectionId: "c3" });
  assert.equal((await status()).type, "HOST_OFFLINE");
  assert.equal((await field("connection", { sessionId })).hostLastActiveAt, null);
});

test("another computer played by the stand-in holds a session and confirms or ignores a request", async (t) => {
  const { standIn, field, subscribe, create } = await hostOf(t);
  const { sessionId } = await create();
  const force = await subscribe("force", FORCE, { sessionId });
  const { connectionId } = await control(standIn, "POST", "/live/computer", { sessionId, onRequest: "confirm" });
  assert.equal((await field("connection", { sessionId })).hostConnectionId, connectionId);
  assert.deepEqual(await control(standIn, "POST", "/live/computer/beat", { connectionId }), { success: true });
  await control(standIn, "PUT", "/live/wait-seconds", { seconds: null });
  assert.equal((await field("request", { sessionId, connectionId: "mine" })).waitSeconds, null);
  assert.equal((await force()).type, "DISCONNECT_REQUEST");
  assert.deepEqual(await force(), { type: "DISCONNECT_CONFIRMED", targetConnectionId: "mine", requestingConnectionId: "mine" });
  await field("claim", { sessionId, connectionId: "mine" });
  assert.deepEqual(await control(standIn, "POST", "/live/computer/beat", { connectionId }), { success: false });
});

test("a computer that ignores requests confirms them when told through the control API", async (t) => {
  const { standIn, ask, field, subscribe, create } = await hostOf(t);
  const { sessionId } = await create();
  const force = await subscribe("force", FORCE, { sessionId });
  const { connectionId } = await control(standIn, "POST", "/live/computer", { sessionId });
  await control(standIn, "PUT", "/live/wait-seconds", { seconds: 15 });
  assert.equal((await field("request", { sessionId, connectionId: "mine" })).waitSeconds, 15);
  assert.equal((await force()).type, "DISCONNECT_REQUEST");
  assert.equal((await ask("claim", { sessionId, connectionId: "mine" })).errors[0].errorType, "ConflictException");
  assert.deepEqual(await control(standIn, "POST", "/live/computer/confirm", { connectionId }), { confirmed: ["mine"] });
  assert.deepEqual(await force(), { type: "DISCONNECT_CONFIRMED", targetConnectionId: "mine", requestingConnectionId: "mine" });
  assert.deepEqual(await control(standIn, "POST", "/live/computer/confirm", { connectionId }), { confirmed: [] });
  await field("claim", { sessionId, connectionId: "mine" });
});

test("another computer takes a session over: the host is asked to let go, confirms, and is told of the take-over", async (t) => {
  const { standIn, field, subscribe, create } = await hostOf(t);
  const { sessionId } = await create();
  await field("start", { sessionId, connectionId: "c1" });
  const force = await subscribe("force", FORCE, { sessionId });
  const status = await subscribe("status", STATUS, { sessionId });

  // The host never confirms: the claim gives up and the host keeps the session.
  await assert.rejects(control(standIn, "POST", "/live/computer/claim", { sessionId, timeoutMs: 200 }), /400 the host of session .* did not let go within 200 ms/);
  const ignored = await force();
  assert.equal(ignored.type, "DISCONNECT_REQUEST");
  assert.equal(ignored.targetConnectionId, "c1");
  assert.equal((await field("connection", { sessionId })).hostConnectionId, "c1");

  const claiming = control(standIn, "POST", "/live/computer/claim", { sessionId, onRequest: "confirm" });
  const { requestingConnectionId } = await force();
  await field("confirm", { sessionId, requestingConnectionId });
  const { connectionId } = await claiming;
  assert.equal(connectionId, requestingConnectionId);
  assert.equal((await force()).type, "DISCONNECT_CONFIRMED");
  assert.deepEqual(await status(), { sessionId, type: "CONNECTION_TAKEOVER", sessionStatus: "ACTIVE" });
  assert.equal((await field("beat", { input: { sessionId, connectionId: "c1", userType: "HOST" } })).status, "NOT_HOST");

  // Asked in turn, the computer lets go for the host.
  await field("request", { sessionId, connectionId: "c2" });
  await force();
  assert.deepEqual(await force(), { type: "DISCONNECT_CONFIRMED", targetConnectionId: "c2", requestingConnectionId: "c2" });
  await field("claim", { sessionId, connectionId: "c2" });
  assert.deepEqual(await control(standIn, "POST", "/live/computer/beat", { connectionId }), { success: false });
});

test("viewers join, beat and leave with a users update each; the host disconnects one", async (t) => {
  const { standIn, field, subscribe, create } = await hostOf(t);
  const { sessionId } = await create();
  await field("start", { sessionId, connectionId: "c1" });
  const users = await subscribe("users", USERS, { sessionId });
  assert.deepEqual(await field("join", { input: { sessionId, connectionId: "v1", selectedLanguage: "fr" } }), { sessionId, connectionStatus: "ACTIVE" });
  assert.equal((await users()).user.connectionStatus, "ACTIVE");
  assert.equal((await field("beat", { input: { sessionId, connectionId: "v1", userType: "VIEWER" } })).success, true);
  await users();
  const [{ cognitoUsername: extra }] = (await control(standIn, "POST", "/live/viewers", { sessionId, viewers: [{ selectedLanguage: "de" }] })).viewers;
  await users();
  assert.deepEqual((await field("users", { sessionId, includeStale: false })).map((user) => [user.selectedLanguage, user.isHost]), [["en", true], ["fr", false], ["de", false]]);
  assert.equal(await field("kick", { sessionId, cognitoUsername: extra }), true);
  assert.deepEqual((await users()).user, { cognitoUsername: extra, connectionStatus: "DISCONNECTED" });
  assert.equal(await field("leave", { sessionId, connectionId: "v1" }), true);
  assert.equal((await users()).user.connectionStatus, "DISCONNECTED");
  assert.equal((await field("beat", { input: { sessionId, connectionId: "v1", userType: "VIEWER" } })).status, "DISCONNECTED");
  assert.equal((await field("users", { sessionId, includeStale: true })).length, 3);
});

test("edits show in the session's information", async (t) => {
  const { field, subscribe, create } = await hostOf(t);
  const { sessionId } = await create();
  await field("start", { sessionId, connectionId: "c1" });
  const status = await subscribe("status", STATUS, { sessionId });
  await field("wifi", { input: { sessionId, wifiNetworkName: "Loft", wifiPassword: "pw", shareWifi: false } });
  await field("schedule", { input: { sessionId, expectedStartAt: 1000, expectedEndAt: null } });
  assert.deepEqual(await field("language", { sessionId, connectionId: "c1", inputLanguage: "de" }), { inputLanguage: "de", inputLanguageName: "German" });
  await field("context", { sessionId, sessionContext: { terms: ["grace"] }, sessionContextName: "Custom context", sessionContextTemplateId: null });
  await field("delay", { sessionId, endpointDelayMs: 1500 });
  assert.deepEqual([(await status()).type, (await status()).type, (await status()).type], ["WIFI_UPDATE", "SCHEDULE_UPDATE", "LANGUAGE_CHANGED"]);
  const info = await field("info", { sessionId });
  assert.deepEqual(
    { ...info, startedAt: undefined, sessionId: undefined },
    { sessionId: undefined, sessionStatus: "ACTIVE", startedAt: undefined, hostConnectionStatus: "ONLINE", terminationReason: null, inputLanguage: "de",
      inputLanguageName: "German", wifiNetworkName: "Loft", shareWifi: false, expectedStartAt: 1000, expectedEndAt: null, endpointDelayMs: 1500,
      sessionContextName: "Custom context", sessionContext: { terms: ["grace"] }, venue: { venueId: "venue-harbour", venueName: "Harbour Chapel" } },
  );
});

test("documents are answered on their request id, or failed", async (t) => {
  const { standIn, field, subscribe } = await hostOf(t);
  const document = Buffer.from("Welcome to the harvest festival service").toString("base64");
  const answered = await subscribe("doc-1", PROCESSED, { requestId: "r1" });
  assert.equal(await field("document", { input: { requestId: "r1", documentBase64: document, documentName: "notes.txt", contentType: "text/plain" } }), true);
  const answer = await answered();
  assert.equal(answer.error, null);
  assert.ok(answer.context.terms.includes("harvest"));

  await control(standIn, "PUT", "/live/documents", { mode: "fail", message: "Unsupported document" });
  const failed = await subscribe("doc-2", PROCESSED, { requestId: "r2" });
  await field("document", { input: { requestId: "r2", documentBase64: document, documentName: "a.bin", contentType: "application/octet-stream" } });
  assert.equal((await failed()).error, "Unsupported document");
});

test("the service ends a session by itself with a reason", async (t) => {
  const { standIn, field, subscribe, create } = await hostOf(t);
  const { sessionId } = await create();
  await field("start", { sessionId, connectionId: "c1" });
  const status = await subscribe("status", STATUS, { sessionId });
  const ended = await control(standIn, "POST", "/live/end", { sessionId, type: "AUTO_NO_HOST", reason: "No host for 10 minutes" });
  assert.equal(ended.delivered, 1);
  assert.deepEqual(await status(), { sessionId, type: "AUTO_NO_HOST", sessionStatus: "TERMINATED" });
  assert.equal((await field("info", { sessionId })).terminationReason, "No host for 10 minutes");
  await assert.rejects(control(standIn, "POST", "/live/end", { sessionId, type: "AUTO_NO_HOST" }), /has ended already/);
  await assert.rejects(control(standIn, "POST", "/live/end", { sessionId, type: "LATER" }), /400/);
});

test("seeded sessions list newest first in their status and period, page by page", async (t) => {
  const { standIn, token, field } = await hostOf(t);
  const { sessions } = await control(standIn, "POST", "/live/sessions", { identifier: "ann@example.com", count: 25, region: "ap-southeast-2" });
  assert.equal(sessions.length, 25);
  await control(standIn, "POST", "/live/sessions", { identifier: "ann@example.com", count: 2, status: "TERMINATED", ageMs: 3 * 86_400_000, reportStatus: "SENT" });
  const created = await field("hosted", { status: "CREATED", timeFilter: "THIS_WEEK", limit: 20 });
  assert.equal(created.totalCount, 25);
  assert.equal(created.hasMore, true);
  assert.deepEqual(created.sessions.map((session) => session.sessionId).slice(0, 2), sessions.slice(0, 2).map((session) => session.sessionId));
  assert.equal((await field("hosted", { status: "CREATED", timeFilter: "THIS_WEEK", limit: 40 })).hasMore, false);
  assert.deepEqual((await field("hosted", { status: null, timeFilter: "TODAY", limit: 40 })).statusCounts, { active: 0, created: 25, terminated: 0, paused: 0 });
  const ended = await field("hosted", { status: "TERMINATED", timeFilter: "THIS_WEEK", limit: 20 });
  assert.equal(ended.totalCount, 2);
  const reports = await graphql(standIn, "query { getMyHostedSessions(status: \"TERMINATED\", timeFilter: \"THIS_WEEK\") { sessions { reportStatus duration } } }", { token });
  assert.deepEqual(reports.body.data.getMyHostedSessions.sessions.map((session) => [session.reportStatus, session.duration > 0]), [["SENT", true], ["SENT", true]]);
  await assert.rejects(control(standIn, "POST", "/live/sessions", { identifier: "ann@example.com", count: 0 }), /"count" must be a whole number of at least 1/);
  await assert.rejects(control(standIn, "POST", "/live/sessions", { identifier: "ann@example.com", count: 1, status: "PAUSED" }), /400/);
  await assert.rejects(control(standIn, "POST", "/live/sessions", { identifier: "ann@example.com", count: 1, venueId: "venue-none" }), /no venue "venue-none"/);
  await assert.rejects(control(standIn, "POST", "/live/sessions", { identifier: "nobody@example.com", count: 1 }), /no host/);
});
