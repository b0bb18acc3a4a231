// The control window's web process dies while live, in the real application: the test build under Xvfb with
// WebKitGTK's mock microphone, driven through WebKitWebDriver against the service stand-in, with a caption
// window and a browser source (Chromium) showing captions. The shell loads the page anew (the driver's session
// ends with the old page); what the host needs is judged from outside, at the stand-in, in the log, on the
// screen and in the browser source: the session is taken up again under its connection, the next caption draws
// in the caption window and the browser source, and the application still refuses to quit while it hosts.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { chromium } from "playwright-core";

import { artefacts } from "./support/app.mjs";
import { captionBox, textPixels } from "./support/captionShots.mjs";
import { captionWindowListening, recordListeningCaptionWindows } from "./support/captionWindowReady.mjs";
import { appPid } from "./support/controlPanel.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
import { goLive, signInAndCreateSession } from "./support/hostSession.mjs";
import { chromiumOptions } from "./support/overlayServer.mjs";
import { chooseTrayItem, webProcessesOf } from "./support/session.mjs";
import { waitFor } from "./support/wait.mjs";
import { capture, inspectWindow, largestWindowTitled, savePng } from "./support/x11.mjs";

const identifier = "crash-host@example.com";
const password = "crash-pass-1";
// One heartbeat period and some; the reloaded page signs in and goes through the whole resume.
const RESUME_WAIT_MS = 60_000;

const CAPTION_WAIT_MS = 30_000;
const PLACE = { x: 40, y: 620 };

let driven;
let browser;

const records = (...args) => driven.records(...args);
const lastSeq = () => driven.lastSeq();
const logLines = () => driven.logLines();
const chunks = async (since) => (await records("audio", since)).filter((record) => record.event === "chunk");
const beats = async (since, connectionId) =>
  (await records("graphql", since)).filter((record) => record.operation === "Heartbeat" && record.variables?.input?.connectionId === connectionId);
const logCount = async (text) => (await logLines()).filter((line) => line.includes(text)).length;

/** Publishes a caption at the stand-in until the session's overlays hear it. */
function publish(sessionId, translatedText, resultId) {
  return waitFor(async () => {
    const { delivered } = await driven.control("POST", "/publish/translation", { sessionId, language: "en", translatedText, resultId });
    return delivered > 0 ? true : undefined;
  }, CAPTION_WAIT_MS, `a subscription that hears "${translatedText}"`);
}

/** Waits until the caption window titled `label` draws a caption's text unlike `not`; answers its capture. */
function captionDrawn(label, what, not) {
  return waitFor(() => {
    const id = largestWindowTitled(label);
    if (!id) return undefined;
    const shot = capture(id);
    const box = captionBox(shot);
    return box && textPixels(shot, box) > 300 && !(not && shot.rgb.equals(not.rgb)) ? shot : undefined;
  }, CAPTION_WAIT_MS, what);
}

before(async () => {
  driven = await startDrivenApp({ prefix: "brevant-crash-", identifier, password, extraEnv: { BREVANT_MOCK_CAPTURE: "1" } });
});

after(async () => {
  await browser?.close();
  await driven?.stop();
});

test("a session live when the control window's web process dies streams again under its connection with its outputs, protected from quitting", { timeout: 240_000 }, async () => {
  await mkdir(artefacts, { recursive: true });
  await driven.launch();
  const { session } = driven;
  const sessionId = await signInAndCreateSession(session, { identifier, password, name: "Crash while live", open: false });
  assert.equal(await goLive(session, sessionId), "live");
  const live = { sessionId, connectionId: await session.run("return window.__BREVANT_TEST__.stores.heartbeat.currentConnectionId;") };
  await waitFor(async () => ((await chunks(0)).length > 0 ? true : undefined), 20_000, "the first chunk");
  await waitFor(async () => ((await logCount("set_quit_protection: protected=true")) === 1 ? true : undefined), 10_000, "protection on");

  // A caption window and the same overlay as a browser source, both showing a caption once the window listens.
  await recordListeningCaptionWindows(session);
  const output = await session.run(
    `const added = await window.__BREVANT_TEST__.getOverlayOrchestration().addOverlay(a[0], "en", "translation", { windowPosition: a[1] });
     return { overlayId: added.overlayId, url: window.__BREVANT_TEST__.stores.obsServer.urls().overlay(added.overlayId) };`,
    live.sessionId,
    PLACE,
  );
  const label = `ov-${live.sessionId}-${output.overlayId}`;
  assert.match(output.url, /^http:\/\/[^/]+\/tab\/[^/]+\/overlay\//);
  browser = await chromium.launch(chromiumOptions);
  const source = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  await source.goto(output.url);
  await captionWindowListening(session, output.overlayId);
  await publish(live.sessionId, "Welcome to the harbour", "crash-before");
  await source.locator(".caption-viewport p", { hasText: "Welcome to the harbour" }).waitFor({ timeout: CAPTION_WAIT_MS });
  const shownBefore = await captionDrawn(label, "the caption in the caption window");
  const placeBefore = inspectWindow(largestWindowTitled(label));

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
  // The workspace it opens knows the session as the service does (the session lists were never shown).
  await waitFor(async () => ((await logLines()).some((line) => line.includes("auto-resume effect evaluated") && line.includes(`sessionId=${live.sessionId}`) && line.includes("sessionStatus=ACTIVE") && line.includes("lifecyclePhase=live")) ? true : undefined), RESUME_WAIT_MS, "the workspace of the active session");
  const metadata = (await records("audio", reloadedAt)).filter((record) => record.event === "metadata");
  assert.deepEqual(
    metadata.map((record) => [record.metadata.sessionId, record.metadata.connectionId]),
    [[live.sessionId, live.connectionId]],
  );

  // The outputs are back: the next caption draws in the caption window, where it stood, and in the browser source.
  await publish(live.sessionId, "The ferry leaves at noon from the northern pier", "crash-after");
  const shownAfter = await captionDrawn(label, "the next caption in the caption window", shownBefore);
  await savePng(join(artefacts, "crash-while-live-caption-window.png"), shownAfter);
  const placeAfter = inspectWindow(largestWindowTitled(label));
  assert.deepEqual([placeAfter.x, placeAfter.y], [placeBefore.x, placeBefore.y], "the caption window stands where it stood");
  await source.locator(".caption-viewport p", { hasText: "The ferry leaves at noon" }).waitFor({ timeout: CAPTION_WAIT_MS });
  await source.screenshot({ path: join(artefacts, "crash-while-live-browser-source.png") });

  // Still hosting: the tray's Quit is refused.
  chooseTrayItem(pid, "Quit");
  await waitFor(async () => ((await logCount("tray: quit (protected=true)")) === 1 ? true : undefined), 10_000, "the refused Quit");
  await new Promise((resolve) => setTimeout(resolve, 1_000));
  assert.equal(await driven.exitCode(), undefined, "the application still runs");
});
