// The control window's web process dies while live, in the real application: the test build under Xvfb with
// WebKitGTK's mock microphone, driven through WebKitWebDriver against the service stand-in. The shell loads
// the page anew (the driver's session ends with the old page); what the host needs is judged from outside, at
// the stand-in and in the log: the session is taken up again under its connection, and the application still
// refuses to quit while it hosts.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { appPid } from "./support/controlPanel.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
import { chooseTrayItem, webProcessesOf } from "./support/session.mjs";
import { waitFor } from "./support/wait.mjs";

const identifier = "crash-host@example.com";
const password = "crash-pass-1";
// One heartbeat period and some; the reloaded page signs in and goes through the whole resume.
const RESUME_WAIT_MS = 60_000;

let driven;

const records = (...args) => driven.records(...args);
const lastSeq = () => driven.lastSeq();
const logLines = () => driven.logLines();
const chunks = async (since) => (await records("audio", since)).filter((record) => record.event === "chunk");
const beats = async (since, connectionId) =>
  (await records("graphql", since)).filter((record) => record.operation === "Heartbeat" && record.variables?.input?.connectionId === connectionId);
const logCount = async (text) => (await logLines()).filter((line) => line.includes(text)).length;

before(async () => {
  driven = await startDrivenApp({ prefix: "brevant-crash-", identifier, password, extraEnv: { BREVANT_MOCK_CAPTURE: "1" } });
});

after(() => driven?.stop());

test("a session live when the control window's web process dies streams again under its connection, protected from quitting", { timeout: 180_000 }, async () => {
  await driven.launch();
  const { session } = driven;
  const live = await session.run(
    `const { authStore, hostStore, sessionStore } = window.__BREVANT_TEST__.stores;
     await authStore.signInWithPassword(a[0], a[1]);
     const created = await hostStore.createSession({ venueId: "venue-harbour", sessionName: "Crash while live", inputLanguage: "en",
       sendTranscription: false, sendSummary: false, sendStats: false, shareWifi: false });
     if (!created) throw new Error(hostStore.error);
     const phase = await window.__BREVANT_TEST__.getLifecycleController(created.sessionId).goLive(created.sessionId);
     return { sessionId: created.sessionId, phase, connectionId: sessionStore.currentConnectionId };`,
    identifier,
    password,
  );
  assert.equal(live.phase, "live");
  await waitFor(async () => ((await chunks(0)).length > 0 ? true : undefined), 20_000, "the first chunk");
  await waitFor(async () => ((await logCount("set_quit_protection: protected=true")) === 1 ? true : undefined), 10_000, "protection on");

  const pid = await appPid(driven);
  const [web] = await webProcessesOf(pid);
  assert.ok(web, "the application has a web process");
  process.kill(web, "SIGKILL");
  await waitFor(async () => ((await logCount("set_quit_protection: protected=false (control page loaded)")) === 1 ? true : undefined), 30_000, "the page loaded anew");
  const reloadedAt = await lastSeq();

  // The reloaded page takes the session up again: protection on, beats and chunks under the same connection.
  await waitFor(async () => ((await logCount("set_quit_protection: protected=true")) === 2 ? true : undefined), RESUME_WAIT_MS, "protection on again");
  await waitFor(async () => ((await beats(reloadedAt, live.connectionId)).length > 0 ? true : undefined), RESUME_WAIT_MS, "a beat of the same connection");
  await waitFor(async () => ((await chunks(reloadedAt)).length > 20 ? true : undefined), RESUME_WAIT_MS, "chunks again");
  const metadata = (await records("audio", reloadedAt)).filter((record) => record.event === "metadata");
  assert.deepEqual(
    metadata.map((record) => [record.metadata.sessionId, record.metadata.connectionId]),
    [[live.sessionId, live.connectionId]],
  );

  // Still hosting: the tray's Quit is refused.
  chooseTrayItem(pid, "Quit");
  await waitFor(async () => ((await logCount("tray: quit (protected=true)")) === 1 ? true : undefined), 10_000, "the refused Quit");
  await new Promise((resolve) => setTimeout(resolve, 1_000));
  assert.equal(await driven.exitCode(), undefined, "the application still runs");
});
