// Going live in the real application: the test build under Xvfb with WebKitGTK's mock microphone, driven
// through WebKitWebDriver against the service stand-in; and keep screen on, whose lock fails without a screen
// saver on the session bus. The page's steps run as scripts against the test
// build's page object until the control panel's screens exist.
import assert from "node:assert/strict";
import { connect } from "node:net";
import { after, before, test } from "node:test";

import { appHome, config, executable, launch, readLog, stop } from "./support/app.mjs";
import { standInBinary, startDrivenApp } from "./support/drivenApp.mjs";
import { createSession, goLive, signIn } from "./support/hostSession.mjs";
import { waitFor, waitForExit } from "./support/wait.mjs";
import { freePort } from "./support/webdriver.mjs";
import { largestWindowTitled, mapState, requestClose } from "./support/x11.mjs";

const identifier = "golive-host@example.com";
const password = "golive-pass-1";
const HEARTBEAT_WAIT_MS = 40_000;

let driven;
let session;

const control = (...args) => driven.control(...args);
const records = (...args) => driven.records(...args);
const lastSeq = () => driven.lastSeq();
const logLines = () => driven.logLines();
const chunks = async (since) => (await records("audio", since)).filter((record) => record.event === "chunk");
const beats = async (since, connectionId) =>
  (await records("graphql", since)).filter(
    (record) => record.operation === "Heartbeat" && record.variables?.input?.connectionId === connectionId,
  );
const protectionLines = async (value) => (await logLines()).filter((line) => line.endsWith(`set_quit_protection: protected=${value}`));

async function launchDriven() {
  await driven.launch();
  session = driven.session;
}

const lifecycle = (sessionId) =>
  session.run(
    `const lifecycle = window.__BREVANT_TEST__.getLifecycleController(a[0]);
     const { heartbeat } = window.__BREVANT_TEST__.stores;
     return { ...lifecycle.status, owned: lifecycle.hasHostOwnership, connectionId: heartbeat.currentConnectionId };`,
    sessionId,
  );

before(async () => {
  driven = await startDrivenApp({ prefix: "brevant-golive-", identifier, password, extraEnv: { BREVANT_MOCK_CAPTURE: "1" } });
});

after(() => driven?.stop());

test("a session goes live, streams while hidden, refuses to quit while owned, and quits after a confirmed exit", { timeout: 150_000 }, async () => {
  await launchDriven();
  assert.deepEqual(await signIn(session, identifier, password), { checked: true, signedIn: true, error: "" });
  const sessionId = await createSession(session, "Desktop go-live", { open: false });

  const since = await lastSeq();
  assert.equal(await goLive(session, sessionId), "live");
  const live = await lifecycle(sessionId);
  assert.deepEqual([live.phase, live.owned, live.busy], ["live", true, false]);

  // Five seconds of stream: the page's own rate announced, whole non-silent frames at about rate / 4,096 a second.
  const metadata = (await records("audio", since)).find((record) => record.event === "metadata");
  const pageRate = await session.run("const context = new AudioContext(); const rate = context.sampleRate; await context.close(); return rate;");
  assert.equal(metadata.metadata.sampleRate, pageRate);
  const firstChunk = await waitFor(async () => (await chunks(since))[0], 20_000, "the first chunk");
  await new Promise((resolve) => setTimeout(resolve, 5_000));
  const streamed = await chunks(firstChunk.seq - 1);
  const seconds = (streamed.at(-1).at - streamed[0].at) / 1000;
  const perSecond = (streamed.length - 1) / seconds;
  assert.ok(Math.abs(perSecond - pageRate / 4096) < (pageRate / 4096) * 0.25, `${perSecond.toFixed(1)} chunks a second at ${pageRate} Hz`);
  assert.ok(streamed.every((chunk) => chunk.bytes === 8192), "every chunk holds 4,096 samples");
  assert.ok(streamed.some((chunk) => chunk.peak > 0), "the mock microphone is not silent");
  assert.equal((await protectionLines("true")).length, 1);

  // Quitting is refused while this computer holds the session, and the page is told.
  assert.equal(await session.run("await window.__BREVANT_TEST__.invoke('exit_app'); return null;"), null);
  await waitFor(async () => ((await session.run("return window.__BREVANT_TEST__.quitRequests")) >= 1 ? true : undefined), 10_000, "quit-requested");

  // Hidden to the tray, the stream and the heartbeat go on; a second launch shows the window again.
  const id = await waitFor(() => largestWindowTitled(config.productName), 30_000, "the control window");
  requestClose(id);
  await waitFor(() => (mapState(id) === "IsUnMapped" ? true : undefined), 30_000, "the control window hidden");
  const hiddenSince = await lastSeq();
  await waitFor(async () => ((await beats(hiddenSince, live.connectionId)).length > 0 ? true : undefined), HEARTBEAT_WAIT_MS, "a beat while hidden");
  // The beat can come within a second of hiding; the stream is counted until it has had time for 50 chunks.
  await waitFor(async () => ((await chunks(hiddenSince)).length > 50 ? true : undefined), 20_000, "chunks going on while hidden");
  const second = launch([], driven.home.env, driven.home.home, standInBinary);
  assert.equal(await waitForExit(second, 30_000), 0, `second launch: ${second.stderrText}`);
  await waitFor(() => (mapState(id) === "IsViewable" ? true : undefined), 30_000, "the control window shown again");
  await waitFor(
    async () => ((await logLines()).some((line) => line.includes("heartbeat: catch-up on visibility regain")) ? true : undefined),
    20_000,
    "the catch-up beat",
  );

  // A confirmed exit lets go of the session once; then the application may quit, with exit code 0.
  await session.run("await window.__BREVANT_TEST__.getLifecycleController(a[0]).exitSession();", sessionId);
  assert.deepEqual([(await lifecycle(sessionId)).phase, (await lifecycle(sessionId)).owned], ["ended", false]);
  assert.equal((await protectionLines("false")).length, 1);
  await session.run("setTimeout(() => window.__BREVANT_TEST__.invoke('exit_app'), 100); return null;");
  const exitCode = await waitFor(() => driven.exitCode(), 30_000, "the exit");
  assert.equal(exitCode, "0");
  await session.end();
});

test("keep screen on sends one command per toggle; protection follows ownership through a reload and a take-over", { timeout: 150_000 }, async () => {
  await launchDriven();
  assert.equal((await signIn(session, identifier, password)).signedIn, true);

  // Keep screen on: one command per toggle. No screen saver answers on this session bus, so the lock fails.
  const toggled = await session.run(
    `const { wakeLock } = window.__BREVANT_TEST__.stores;
     const on = await wakeLock.toggleEnabled();
     const whenOn = [on, wakeLock.status, wakeLock.errorMessage];
     const off = await wakeLock.toggleEnabled();
     return [...whenOn, off, wakeLock.status];`,
  );
  const wakeLines = (await logLines()).filter((line) => line.includes("set_wake_lock"));
  assert.equal(wakeLines.filter((line) => line.endsWith("set_wake_lock: enabled=true")).length, 1);
  // The panel shows the native answer's own text, the one the log has.
  const nativeText = wakeLines.map((line) => line.split("[WARN] set_wake_lock failed: ")[1]).find(Boolean);
  assert.ok(nativeText, wakeLines.join("\n"));
  assert.deepEqual(toggled, [true, "error", nativeText, false, "disabled"]);
  assert.equal(wakeLines.filter((line) => line.includes("enabled=false")).length, 0, "nothing held, nothing released");

  const sessionId = await createSession(session, "Desktop take-over", { open: false });
  assert.equal(await goLive(session, sessionId), "live");
  await waitFor(async () => ((await protectionLines("true")).length === 1 ? true : undefined), 10_000, "protection on");
  const hosting = (await lifecycle(sessionId)).connectionId;

  // A reload while live: the native flag goes back to off, and the reloaded page, taking the session up
  // again under its connection, switches it on again.
  await session.refresh();
  await waitFor(
    async () => ((await logLines()).some((line) => line.endsWith("set_quit_protection: protected=false (control page loaded)")) ? true : undefined),
    20_000,
    "protection off at the page load",
  );
  await driven.waitPage();
  await waitFor(async () => ((await protectionLines("true")).length === 2 ? true : undefined), 30_000, "protection on again");
  const resumed = await waitFor(async () => {
    const now = await lifecycle(sessionId);
    return now.phase === "live" ? now : undefined;
  }, 30_000, "the session live again");
  assert.deepEqual([resumed.owned, resumed.connectionId], [true, hosting]);

  // Another computer claims the session: the next beat is refused, the stream stops and protection goes off.
  const { connectionId } = await lifecycle(sessionId);
  await control("POST", "/live/computer", { sessionId });
  const claimedAt = await lastSeq();
  await driven.beatNow(connectionId);
  await waitFor(
    async () => ((await protectionLines("false")).length === 1 ? true : undefined),
    HEARTBEAT_WAIT_MS,
    "protection off after the take-over",
  );
  const refused = (await records("graphql", claimedAt)).filter((record) => record.operation === "Heartbeat" && record.variables.input.connectionId === connectionId);
  assert.equal(refused.length, 1);
  // Protection is switched off while the session is ending; it is "ended" once the page has that answer.
  const ended = await waitFor(async () => {
    const now = await lifecycle(sessionId);
    return now.phase === "ending" ? undefined : now;
  }, 10_000, "the session ended after the take-over");
  assert.deepEqual([ended.phase, ended.detail, ended.owned], ["ended", "Session ended remotely", false]);
  const stoppedAt = await lastSeq();
  await new Promise((resolve) => setTimeout(resolve, 1_000));
  assert.equal((await chunks(stoppedAt)).length, 0, "no chunks after the take-over");
});

test("a normal build takes no automation flag and opens no inspector port, whatever its environment says", async () => {
  const normal = await appHome("brevant-normal-", { OVERLAY_KEYCHAIN_MEMORY: "1" });
  const port = await freePort();
  const app = launch(["--automation"], { ...normal.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${port}` }, normal.home, executable);
  try {
    await waitFor(async () => ((await readLog(normal.logFile)).includes("startup:") ? true : undefined), 60_000, "the start-up line");
    await new Promise((resolve) => setTimeout(resolve, 3_000));
    const listening = await new Promise((resolve) => {
      const probe = connect(port, "127.0.0.1");
      probe.once("connect", () => (probe.destroy(), resolve(true)));
      probe.once("error", () => resolve(false));
    });
    assert.equal(listening, false);
    assert.equal(app.exitCode, null, app.stderrText);
  } finally {
    await stop(app, normal.home);
  }
});
