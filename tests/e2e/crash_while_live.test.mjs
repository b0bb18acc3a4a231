// The control window's web process dies while live, in the real application: the test build under Xvfb with
// WebKitGTK's mock microphone, driven through WebKitWebDriver against the service stand-in, with a caption
// window and a browser source (Chromium) showing captions. The shell loads the page anew (the driver's session
// ends with the old page, so nothing is clicked from then on); what the host needs is judged from outside, at
// the stand-in, in the log, on the screen and in the browser source: the application refuses to quit while it
// hosts, the session is taken up again under its connection, a beat is answered, audio reaches the service and
// the next caption draws in the caption window and the browser source.
//
// One launch and one live session for every crash, one after another: with the network up, and during faults
// of the venue's network in which the host's tokens fall due, so that the page loaded anew can neither check its
// sign-in nor ask the service anything until the network is back.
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
import { chooseTrayItem, controlWebProcessOf } from "./support/session.mjs";
import { waitFor } from "./support/wait.mjs";
import { capture, inspectWindow, largestWindowTitled, savePng } from "./support/x11.mjs";

const identifier = "crash-host@example.com";
const password = "crash-pass-1";
const PLACE = { x: 40, y: 620 };

// The crashes, each while the session is live; `fault` is made at the stand-in just before the web process dies.
const CRASHES = [
  { name: "with the network up", tag: "up" },
  { name: "during a 40-s blackhole", tag: "blackhole", fault: ["/network/blackhole", { ms: 40_000 }] },
  // As a network does: what each end sent into it comes through only at that end's next retransmission.
  { name: "during a 40-s blackhole that drops what it carries", tag: "blackhole-dropping", fault: ["/network/blackhole", { ms: 40_000, drops: true }] },
  { name: "during a 10-s reset of both ends", tag: "reset", fault: ["/network/reset", { ms: 10_000, end: "both" }] },
];

// From the network's return (or the reload, with no fault): the page's sign-in check and the recovery, whose
// tries come at most 15 s apart and whose two steps are bounded by 15 s each, with room for a loaded machine.
const TAKE_UP_WAIT_MS = 90_000;
const RELOAD_WAIT_MS = 30_000;
const CAPTION_WAIT_MS = 30_000;
const QUIT_WAIT_MS = 10_000;

let driven;
let browser;
let live;

const records = (...args) => driven.records(...args);
const logLines = () => driven.logLines();
const logCount = async (test) => (await logLines()).filter((line) => (typeof test === "string" ? line.includes(test) : test(line))).length;
const since = (list, at) => list.filter((record) => record.at >= at);
const chunks = async (at) => since(await records("audio"), at).filter((record) => record.event === "chunk");
const answeredBeats = async (at) =>
  since(await records("graphql"), at).filter(
    (record) =>
      record.operation === "Heartbeat" &&
      record.variables?.input?.connectionId === live.connectionId &&
      record.status === 200 &&
      !record.errors?.length,
  );

/** Waits until the log holds more lines that match `test` than `count`. */
const moreLogLines = (test, count, timeoutMs, what) =>
  waitFor(async () => ((await logCount(test)) > count ? true : undefined), timeoutMs, what);

/** The real-time connections at the stand-in that carry the session's captions now. */
const captionConnections = async () =>
  new Set(
    (await driven.control("GET", "/subscriptions"))
      .filter((entry) => entry.field === "onViewerTranslationUpdate" && entry.variables?.sessionId === live.sessionId)
      .map((entry) => entry.connection),
  );

/**
 * Publishes a caption at the stand-in once a connection other than the `dead` ones carries the session's
 * captions: a connection of the page that died may still count at the stand-in until its close gets through.
 */
async function publish(translatedText, resultId, dead = new Set()) {
  await waitFor(async () => ([...(await captionConnections())].some((connection) => !dead.has(connection)) ? true : undefined), CAPTION_WAIT_MS, `a subscription of the page's that hears "${translatedText}"`);
  const { delivered } = await driven.control("POST", "/publish/translation", { sessionId: live.sessionId, language: "en", translatedText, resultId });
  assert.ok(delivered > 0, `"${translatedText}" reached a subscription`);
}

/** Waits until the caption window titled `label` draws a caption's text unlike `not`; answers its capture. */
function captionDrawn(what, not) {
  return waitFor(() => {
    const id = largestWindowTitled(live.label);
    if (!id) return undefined;
    const shot = capture(id);
    const box = captionBox(shot);
    return box && textPixels(shot, box) > 300 && !(not && shot.rgb.equals(not.rgb)) ? shot : undefined;
  }, CAPTION_WAIT_MS, what);
}

const captionInSource = (text) => live.source.locator(".caption-viewport p", { hasText: text }).waitFor({ timeout: CAPTION_WAIT_MS });

/** The tray's Quit is refused: the application still hosts. */
async function quitRefused(what) {
  const refused = await logCount("tray: quit (protected=true)");
  chooseTrayItem(live.pid, "Quit");
  await moreLogLines("tray: quit (protected=true)", refused, QUIT_WAIT_MS, `the refused Quit ${what}`);
  await new Promise((resolve) => setTimeout(resolve, 1_000));
  assert.equal(await driven.exitCode(), undefined, `the application still runs ${what}`);
}

before(async () => {
  driven = await startDrivenApp({ prefix: "brevant-crash-", identifier, password, extraEnv: { BREVANT_MOCK_CAPTURE: "1" } });
  await mkdir(artefacts, { recursive: true });
  await driven.launch();
  const { session } = driven;
  const sessionId = await signInAndCreateSession(session, { identifier, password, name: "Crash while live", open: false });
  assert.equal(await goLive(session, sessionId), "live");
  const pid = await appPid(driven);
  const connectionId = await session.run("return window.__BREVANT_TEST__.stores.heartbeat.currentConnectionId;");
  await waitFor(async () => ((await chunks(0)).length > 0 ? true : undefined), 20_000, "the first chunk");
  await moreLogLines("set_quit_protection: protected=true", 0, 10_000, "protection on");

  // A caption window and the same overlay as a browser source, both showing a caption once the window listens.
  await recordListeningCaptionWindows(session);
  const output = await session.run(
    `const added = await window.__BREVANT_TEST__.getOverlayOrchestration().addOverlay(a[0], "en", "translation", { windowPosition: a[1] });
     return { overlayId: added.overlayId, url: window.__BREVANT_TEST__.stores.obsServer.urls().overlay(added.overlayId) };`,
    sessionId,
    PLACE,
  );
  assert.match(output.url, /^http:\/\/[^/]+\/tab\/[^/]+\/overlay\//);
  browser = await chromium.launch(chromiumOptions);
  const source = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  await source.goto(output.url);
  await captionWindowListening(session, output.overlayId);
  live = { sessionId, connectionId, pid, source, label: `ov-${sessionId}-${output.overlayId}` };

  await publish("Welcome to the harbour", "crash-before");
  await captionInSource("Welcome to the harbour");
  live.shown = await captionDrawn("the caption in the caption window");
  live.place = inspectWindow(largestWindowTitled(live.label));
});

after(async () => {
  await browser?.close();
  await driven?.stop();
});

for (const [index, crash] of CRASHES.entries()) {
  test(`a session live when the control window's web process dies ${crash.name} is protected from quitting, taken up again under its connection and streams to its outputs, with no click`, { timeout: 300_000 }, async (t) => {
    const loaded = await logCount("set_quit_protection: protected=false (control page loaded)");
    const protectedOn = await logCount("set_quit_protection: protected=true");
    const workspaces = await logCount((line) => line.includes("auto-resume effect evaluated") && line.includes(`sessionId=${live.sessionId}`) && line.includes("sessionStatus=ACTIVE") && line.includes("lifecyclePhase=live"));
    const dead = await captionConnections();
    const web = await controlWebProcessOf(live.pid);
    assert.ok(web, "the control window has a web process");

    let backAt = Date.now();
    if (crash.fault) {
      const [path, body] = crash.fault;
      ({ endsAt: backAt } = await driven.control("POST", path, body));
      // The tokens fall due while the network is down: the page loaded anew must renew them once it is back.
      const { expired } = await driven.control("POST", "/tokens/expire", { identifier });
      assert.ok(expired > 0, "the host's tokens are refused from now");
    }
    process.kill(web, "SIGKILL");
    await moreLogLines("set_quit_protection: protected=false (control page loaded)", loaded, RELOAD_WAIT_MS, "the page loaded anew");
    if (!crash.fault) backAt = Date.now();

    // Protection is on again before the page can reach the service: the tray's Quit is refused.
    await moreLogLines("set_quit_protection: protected=true", protectedOn, RELOAD_WAIT_MS, "protection on again");
    await quitRefused(crash.fault ? "through the fault" : "after the reload");
    if (crash.fault) {
      const { fault } = await driven.control("GET", "/network");
      t.diagnostic(`protection on and Quit refused ${fault ? `${Math.round((backAt - Date.now()) / 1000)} s before the network's return` : "after the network's return"}`);
    }

    // Once the network is back the page takes the session up again under the same connection: an answered beat,
    // chunks, and the workspace of the active session (the session lists were never shown).
    await waitFor(() => (Date.now() >= backAt ? true : undefined), backAt - Date.now() + 1_000, "the network's return");
    const takenUp = Date.now() + TAKE_UP_WAIT_MS;
    const remaining = () => Math.max(1, takenUp - Date.now());
    await waitFor(async () => ((await answeredBeats(backAt)).length > 0 ? true : undefined), remaining(), "an answered beat of the same connection");
    const beatAfterS = ((await answeredBeats(backAt))[0].at - backAt) / 1000;
    await waitFor(async () => ((await chunks(backAt)).length > 20 ? true : undefined), remaining(), "chunks again");
    const chunksAfterS = ((await chunks(backAt))[0].at - backAt) / 1000;
    await moreLogLines((line) => line.includes("auto-resume effect evaluated") && line.includes(`sessionId=${live.sessionId}`) && line.includes("sessionStatus=ACTIVE") && line.includes("lifecyclePhase=live"), workspaces, remaining(), "the workspace of the active session");
    const metadata = since(await records("audio"), backAt).filter((record) => record.event === "metadata");
    assert.ok(metadata.length > 0, "the audio stream opened again");
    assert.deepEqual(
      [...new Set(metadata.map((record) => `${record.metadata.sessionId} ${record.metadata.connectionId}`))],
      [`${live.sessionId} ${live.connectionId}`],
      "the audio goes under the session's connection",
    );

    // The outputs are back: the next caption draws in the caption window, where it stood, and in the browser source.
    const text = `The ferry leaves at noon from pier ${index + 1}`;
    await publish(text, `crash-after-${crash.tag}`, dead);
    live.shown = await captionDrawn(`"${text}" in the caption window`, live.shown);
    await savePng(join(artefacts, `crash-while-live-${crash.tag}-caption-window.png`), live.shown);
    const place = inspectWindow(largestWindowTitled(live.label));
    assert.deepEqual([place.x, place.y], [live.place.x, live.place.y], "the caption window stands where it stood");
    await captionInSource(text);
    await live.source.screenshot({ path: join(artefacts, `crash-while-live-${crash.tag}-browser-source.png`) });
    t.diagnostic(`from the network's return: an answered beat after ${beatAfterS.toFixed(1)} s, chunks after ${chunksAfterS.toFixed(1)} s, the caption drawn after ${((Date.now() - backAt) / 1000).toFixed(1)} s`);

    // Still hosting, and protection never went off but with the page that died.
    await quitRefused("once the session is taken up");
    assert.equal(
      await logCount("set_quit_protection: protected=false"),
      await logCount("set_quit_protection: protected=false (control page loaded)"),
      "protection went off only with the pages that died",
    );
  });
}
