// The host monitor at the stand-in: registrations by session, instance and connection id, heartbeats of unknown
// and ended scopes, leaving, and the control routes that list registrations and script the next answer.
import assert from "node:assert/strict";
import { test } from "node:test";

import { control, graphql, signInByCode, startForTest } from "./support.mjs";

const OUTPUT = "outputId language purposes connectionStatus joinedAt lastActiveAt";
const DOCUMENTS = {
  create: "mutation CreateHostSession($input: CreateHostSessionInput!) { createHostSession(input: $input) { sessionId } }",
  end: "mutation EndHostSession($sessionId: String!, $connectionId: String!) { endHostSession(sessionId: $sessionId, connectionId: $connectionId) { sessionStatus } }",
  start: "mutation StartHostSession($sessionId: String!, $connectionId: String!) { startHostSession(sessionId: $sessionId, connectionId: $connectionId) { sessionStatus } }",
  join: `mutation JoinHostMonitor($input: HostMonitorSetInput!) { joinHostMonitor(input: $input) { ${OUTPUT} } }`,
  update: `mutation UpdateHostMonitor($input: HostMonitorSetInput!) { updateHostMonitor(input: $input) { ${OUTPUT} } }`,
  beat: "mutation HostMonitorHeartbeat($input: HostMonitorSetInput!) { hostMonitorHeartbeat(input: $input) { success refreshedCount expectedCount status } }",
  leave: "mutation LeaveHostMonitor($input: HostMonitorScopeInput!) { leaveHostMonitor(input: $input) }",
};

async function hostWithSession(t) {
  const standIn = await startForTest(t);
  await control(standIn, "POST", "/hosts", { identifier: "ann@example.com" });
  const token = (await signInByCode(standIn, "ann@example.com")).AccessToken;
  const ask = async (name, variables) => (await graphql(standIn, DOCUMENTS[name], { token, variables })).body;
  const field = async (name, variables) => {
    const body = await ask(name, variables);
    assert.equal(body.errors, undefined, `${name}: ${JSON.stringify(body.errors)}`);
    return Object.values(body.data)[0];
  };
  const { sessionId } = await field("create", {
    input: { venueId: "venue-harbour", sessionName: "Sunday", inputLanguage: "en", sendTranscription: false, sendSummary: false, sendStats: false, shareWifi: false },
  });
  await field("start", { sessionId, connectionId: "host-1" });
  const scope = { sessionId, instanceId: "instance-1", monitorSetId: sessionId, connectionId: "c1" };
  const entry = (language) => ({ outputId: language, language, purposes: ["OVERLAY"] });
  return { standIn, ask, field, scope, entry, sessionId };
}

test("a registration joins, updates, beats and leaves; the control API lists it", async (t) => {
  const { standIn, field, scope, entry } = await hostWithSession(t);
  const joined = await field("join", { input: { ...scope, entries: [entry("de"), entry("fr")] } });
  assert.deepEqual(joined.map(({ outputId, purposes, connectionStatus }) => [outputId, purposes, connectionStatus]), [["de", ["OVERLAY"], "ACTIVE"], ["fr", ["OVERLAY"], "ACTIVE"]]);
  await field("join", { input: { ...scope, connectionId: "c2", entries: [entry("es")] } });
  await field("update", { input: { ...scope, entries: [entry("de")] } });
  assert.deepEqual(await field("beat", { input: { ...scope, entries: [entry("de")] } }), { success: true, refreshedCount: 1, expectedCount: 1, status: "OK" });

  const listed = await control(standIn, "GET", "/host-monitor");
  assert.deepEqual(listed.map(({ connectionId, entries, heartbeats }) => [connectionId, entries.map((e) => e.language), heartbeats]), [["c1", ["de"], 1], ["c2", ["es"], 0]]);
  assert.equal(listed[0].instanceId, "instance-1");

  assert.equal(await field("leave", { input: scope }), true);
  assert.equal(await field("leave", { input: scope }), false);
  assert.deepEqual((await control(standIn, "GET", "/host-monitor")).map(({ connectionId }) => connectionId), ["c2"]);
});

test("a heartbeat of an unknown scope or an ended session is refused with its status; an update of an unknown scope fails", async (t) => {
  const { ask, field, scope, entry, sessionId } = await hostWithSession(t);
  assert.deepEqual(await field("beat", { input: { ...scope, entries: [entry("de")] } }), { success: false, refreshedCount: 0, expectedCount: 1, status: "NOT_JOINED" });
  const update = await ask("update", { input: { ...scope, entries: [] } });
  assert.equal(update.errors[0].errorType, "NotFoundException");
  await field("join", { input: { ...scope, entries: [entry("de")] } });
  await field("end", { sessionId, connectionId: "host-1" });
  assert.equal((await field("beat", { input: { ...scope, entries: [entry("de")] } })).status, "SESSION_TERMINATED");
  assert.equal((await ask("join", { input: { ...scope, entries: [entry("de")] } })).errors[0].errorType, "BadRequestException");
  assert.equal((await ask("join", { input: { ...scope, sessionId: "missing", entries: [] } })).errors[0].errorType, "NotFoundException");
});

test("the next answer of an operation can be scripted, as an error or as an answer", async (t) => {
  const { standIn, ask, field, scope, entry } = await hostWithSession(t);
  await control(standIn, "POST", "/host-monitor/next", { operation: "join", errorType: "ServiceUnavailable", message: "try later" });
  await control(standIn, "POST", "/host-monitor/next", { operation: "heartbeat", answer: { success: false, status: "STALE" } });
  const refused = await ask("join", { input: { ...scope, entries: [entry("de")] } });
  assert.deepEqual([refused.errors[0].errorType, refused.errors[0].message], ["ServiceUnavailable", "try later"]);
  await field("join", { input: { ...scope, entries: [entry("de")] } });
  assert.deepEqual(await field("beat", { input: { ...scope, entries: [entry("de")] } }), { success: false, refreshedCount: null, expectedCount: null, status: "STALE" });
  assert.equal((await field("beat", { input: { ...scope, entries: [entry("de")] } })).success, true);
  await assert.rejects(control(standIn, "POST", "/host-monitor/next", { operation: "dance", answer: {} }), /"operation" must be/);
  await assert.rejects(control(standIn, "POST", "/host-monitor/next", { operation: "join" }), /give "answer"/);
});
