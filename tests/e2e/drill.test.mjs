// The fault drill, in the real application while live: the test build under Xvfb with WebKitGTK's mock
// microphone against the service stand-in, one caption overlay, and a browser source in Chromium at the address
// the OBS panel copies. The stand-in drops the real-time connection and the audio transport, restarts
// entirely, refuses a heartbeat, and the browser source's feed is cut; then the venue's network fails under
// the service's listener: a reset of 10 s, one of 10 s that reaches the service's end only (the application's
// connections look healthy until they send), and blackholes of 60 s and 90 s. After each fault the application is
// judged in its log, at the stand-in and in its workspace, and captions with fresh result ids must each show
// once in the caption window and in the browser source. The set-up runs as page scripts against the test
// build's page object.
import assert from "node:assert/strict";
import { copyFile, mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { chromium } from "playwright-core";

import { artefacts } from "./support/app.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
import { createSession, goLive, signIn } from "./support/hostSession.mjs";
import { chromiumOptions } from "./support/overlayServer.mjs";
import { waitFor } from "./support/wait.mjs";
import { keepFeedSockets } from "./support/feedSockets.mjs";

const identifier = "drill-host@example.com";
const password = "drill-pass-1";
const LANGUAGE = "es";
const shots = join(artefacts, "drill");
// Generous: the machine may be busy; a fault shows as a wait that never ends.
const WAIT_MS = 30_000;
// One heartbeat period and some, for a beat that is due within a few seconds when asked for (beatNow).
const BEAT_WAIT_MS = 40_000;
// The lines a caption overlay of the drill shows: the outputs hold the newest captions up to this many.
const MAX_LINES = 5;
// Longer than any fault and its settling: a box cleared after a silence shows the next caption alone, which is
// not what the drill judges.
const CLEAR_AFTER_SILENCE_MS = 600_000;
// After a network fault: what a blackhole held is delivered at once when it ends, so what flows again is
// counted from this long after its end.
const SETTLE_MS = 1_000;

let driven;
let browser;
let page;
let sessionId;
let overlayId;
// What the outputs should show now; result ids stay distinct for the whole drill. A caption published into a
// blackhole may come late or be lost with the connection that held it, but never shows twice.
const captions = [];
const heldBack = new Set();
let published = 0;

const control = (...args) => driven.control(...args);
const records = (...args) => driven.records(...args);
const lastSeq = () => driven.lastSeq();
const run = (body, ...args) => driven.session.run(body, ...args);
const logLines = () => driven.logLines();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const waitForLog = (text, since, what = text) =>
  waitFor(async () => (await logLines()).slice(since).find((line) => line.includes(text)), WAIT_MS, what);
// Complete lines so far: the text after the last line break is not one yet.
const logCount = async () => (await logLines()).length - 1;

const lifecycle = () =>
  run(
    `const lifecycle = window.__BREVANT_TEST__.getLifecycleController(a[0]);
     const { heartbeat } = window.__BREVANT_TEST__.stores;
     return { ...lifecycle.status, owned: lifecycle.hasHostOwnership, connectionId: heartbeat.currentConnectionId };`,
    sessionId,
  );

// What the host entered: the sign-in, the selected session and the overlays with their settings.
const entered = () =>
  run(
    `const { auth, selection, overlays } = window.__BREVANT_TEST__.stores;
     return { signedIn: auth.isAuthenticated, selected: selection.selectedSession,
       overlays: overlays.overlays.map(({ overlayId, sessionId, language, type, appearance, position, composition }) =>
         ({ overlayId, sessionId, language, type, appearance, position, composition })) };`,
  );

/** The live subscriptions at the stand-in, as "field variables" texts, sorted. */
async function subscriptions() {
  const live = await control("GET", "/subscriptions");
  return live.map((entry) => `${entry.field} ${JSON.stringify(entry.variables)}`).sort();
}

function expectedSubscriptions() {
  const session = JSON.stringify({ sessionId });
  return [
    `onHostForceDisconnect ${session}`,
    `onSessionStatusUpdate ${session}`,
    `onSessionUsersUpdate ${session}`,
    `onViewerTranslationUpdate ${JSON.stringify({ sessionId, language: LANGUAGE })}`,
  ].sort();
}

const changesOfSubscriptions = async () =>
  (await records("realtime")).filter((record) => record.event === "started" || record.event === "stopped");

/**
 * Waits until the stand-in holds each of the session's subscriptions once and no subscription has started or
 * stopped for two seconds: the client library restarts its own after a reconnection, and the registry's pass then
 * replaces each of them, one after the other.
 */
async function subscriptionsComeBackOnce(what) {
  const expected = JSON.stringify(expectedSubscriptions());
  let seen;
  await waitFor(
    async () => {
      seen = JSON.stringify(await subscriptions());
      const last = (await changesOfSubscriptions()).at(-1);
      return seen === expected && Date.now() - last.at > 2_000 ? true : undefined;
    },
    WAIT_MS,
    what,
  ).catch(async (error) => {
    // What each connection was sent and holds, for the failure's reading.
    const kept = join(shots, `realtime-${what.replaceAll(/\W+/g, "-")}.json`);
    await writeFile(kept, JSON.stringify({ live: await control("GET", "/subscriptions"), records: await records("realtime") }, null, 1));
    throw new Error(`${error.message}: the stand-in holds ${seen} (its connections in ${kept})`);
  });
}

const chunksSince = async (since) => (await records("audio", since)).filter((record) => record.event === "chunk");

/** A metadata announcement after `since`, then chunks after it. */
async function audioComesBack(since, what) {
  const metadata = await waitFor(
    async () => (await records("audio", since)).find((record) => record.event === "metadata"),
    WAIT_MS,
    `${what}: audio metadata again`,
  );
  assert.deepEqual(Object.keys(JSON.parse(metadata.text)), ["sessionId", "language", "connectionId", "sampleRate"]);
  assert.equal(metadata.metadata.sessionId, sessionId);
  await waitFor(async () => ((await chunksSince(metadata.seq)).length >= 5 ? true : undefined), WAIT_MS, `${what}: chunks after the metadata`);
}

const linesOf = (target) => target.$$eval(".caption-viewport__line", (found) => found.map((line) => line.textContent));

/** Runs `body` in the current overlay's caption window, found among the windows by the overlay id in its address. */
async function inCaptionWindow(body) {
  const control = driven.controlHandle;
  try {
    for (const handle of await driven.session.windowHandles()) {
      if (handle === control) continue;
      await driven.session.switchToWindow(handle);
      const answer = await run(
        `if (new URLSearchParams(location.search).get("overlayId") !== a[0]) return null;
         return { value: (() => { ${body} })() };`,
        overlayId,
      ).catch(() => null);
      if (answer) return answer.value;
    }
    return undefined;
  } finally {
    await driven.session.switchToWindow(control);
  }
}

const captionWindowLines = () =>
  inCaptionWindow(`return [...document.querySelectorAll(".caption-viewport__line")].map((line) => line.textContent);`);

/** Publishes a final caption with a fresh result id; answers how many subscriptions the stand-in sent it to. */
async function sendCaption(text) {
  published += 1;
  captions.push(text);
  const { delivered } = await control("POST", "/publish/translation", {
    sessionId,
    language: LANGUAGE,
    resultId: `drill-${published}`,
    translatedText: text,
    originalText: text,
  });
  return delivered;
}

/** Publishes a final caption with a fresh result id and waits until both outputs show every caption once. */
async function publishCaption(text) {
  assert.equal(await sendCaption(text), 1, `drill-${published} reaches one subscription`);
  await captionsShownOnce();
}

/** What an output may show now: the newest captions, each once, with or without each one a blackhole held. */
function showable() {
  let variants = [[]];
  for (const text of captions) variants = variants.flatMap((lines) => (heldBack.has(text) ? [[...lines, text], lines] : [[...lines, text]]));
  return new Set(variants.map((lines) => JSON.stringify(lines.slice(-MAX_LINES))));
}

async function captionsShownOnce() {
  const expected = showable();
  const readers = { "the browser source": () => linesOf(page), "the caption window": captionWindowLines };
  for (const [where, lines] of Object.entries(readers)) {
    let seen;
    await waitFor(async () => (expected.has((seen = JSON.stringify(await lines()))) ? true : undefined), WAIT_MS, `${where} showing ${[...expected].join(" or ")}`).catch(
      (error) => {
        throw new Error(`${error.message}; it shows ${seen}`);
      },
    );
  }
}

async function keepShot(name) {
  await page.screenshot({ path: join(shots, `${name}-browser-source.png`) });
  await writeFile(join(shots, `${name}-control.png`), await driven.session.screenshot());
}

/** What the session workspace says: its status line, and the lifecycle's buttons. */
const workspace = () =>
  run(
    `const status = document.querySelector(".session-workspace-status");
     return { status: status ? status.textContent : null,
       buttons: [...document.querySelectorAll(".session-workspace-actions button")].map((button) => button.textContent) };`,
  );

/**
 * Has the venue's network fail for `ms` under the service's listener (a reset at the `end` given, both by
 * default) and waits until it is back; answers when.
 */
async function networkFault(kind, ms, end) {
  const { endsAt } = await control("POST", `/network/${kind}`, { ms, end });
  await sleep(Math.max(0, endsAt - Date.now()));
  await waitFor(async () => ((await control("GET", "/network")).fault === null ? true : undefined), WAIT_MS, `the ${kind} over`);
  return endsAt;
}

/**
 * Once the network is back at `backAt`: the subscriptions return one each, audio chunks flow again, the host's
 * connection beats and is answered, the workspace says "Live" with no reconnection badge and no "Retry audio",
 * and a fresh caption shows once in each output.
 */
async function recoversFromNetworkFault(backAt, connectionId, kept, what, caption) {
  const flowing = backAt + SETTLE_MS;
  await subscriptionsComeBackOnce(`the subscriptions after ${what}`);
  await waitFor(
    async () => ((await records("audio")).filter((record) => record.event === "chunk" && record.at > flowing).length >= 5 ? true : undefined),
    WAIT_MS,
    `audio chunks after ${what}`,
  );
  await driven.beatNow(connectionId);
  await waitFor(
    async () =>
      (await records("graphql")).find(
        (record) => record.operation === "Heartbeat" && record.at > flowing && record.variables.input.connectionId === connectionId && !record.errors?.length,
      ),
    BEAT_WAIT_MS + WAIT_MS,
    `an answered beat after ${what}`,
  );
  let said;
  await waitFor(
    async () => {
      said = await workspace();
      return said.status === "Live" ? true : undefined;
    },
    WAIT_MS,
    `the workspace saying "Live" alone after ${what}`,
  ).catch((error) => {
    throw new Error(`${error.message}: it says ${JSON.stringify(said)}`);
  });
  assert.ok(!said.buttons.includes("Retry audio"), `no "Retry audio" after ${what}: ${said.buttons}`);
  const status = await lifecycle();
  assert.deepEqual([status.phase, status.owned, status.reconnecting, status.connectionId], ["live", true, false, connectionId]);
  await publishCaption(caption);
  assert.deepEqual(await entered(), kept);
}

const HIGHLIGHTED = ".overlay-window__placement--highlighted";

/**
 * Adds the caption overlay and waits until its caption window follows the overlay's events: a caption sent
 * before the window listens is missed there (the next one shows), so the window is highlighted until it shows
 * the highlight, and the highlight is let go before the drill goes on.
 */
async function addOverlay() {
  overlayId = await run(
    `const added = await window.__BREVANT_TEST__.getOverlayOrchestration().addOverlay(a[0], a[1], "translation", { appearance: { maxLines: a[2], clearAfterSilenceMs: a[3] } });
     return added.overlayId;`,
    sessionId,
    LANGUAGE,
    MAX_LINES,
    CLEAR_AFTER_SILENCE_MS,
  );
  await waitFor(() => inCaptionWindow(`return document.querySelector(".caption-viewport") ? true : undefined;`), WAIT_MS, "the caption window's box");
  const highlightedNow = () => inCaptionWindow(`return document.querySelector(${JSON.stringify(HIGHLIGHTED)}) !== null;`);
  await waitFor(
    async () => {
      await run("return window.__BREVANT_TEST__.stores.overlays.highlight(a[0], 1_000);", overlayId);
      return (await highlightedNow()) ? true : undefined;
    },
    WAIT_MS,
    "the caption window following its overlay's events",
  );
  await waitFor(async () => ((await highlightedNow()) ? undefined : true), WAIT_MS, "the highlight let go");
}

before(async () => {
  await mkdir(shots, { recursive: true });
  // GLib's plain network monitor counts the desktop as online: in a network namespace with loopback only the
  // web view would report itself offline, and the client library then waits for a network before reconnecting.
  driven = await startDrivenApp({ prefix: "brevant-drill-", identifier, password, extraEnv: { BREVANT_MOCK_CAPTURE: "1", GIO_USE_NETWORK_MONITOR: "base" } });
  browser = await chromium.launch(chromiumOptions);
});

after(async () => {
  if (driven) await copyFile(driven.home.logFile, join(shots, "app.log")).catch(() => undefined);
  await browser?.close();
  await driven?.stop();
});

test("live through the fault drill: every fault recovers, no caption shows twice, nothing entered is lost", { timeout: 900_000 }, async (t) => {
  await driven.launch();
  driven.controlHandle = (await driven.session.windowHandles())[0];
  assert.equal((await signIn(driven.session, identifier, password)).signedIn, true);
  sessionId = await createSession(driven.session, "Fault drill");
  assert.equal(await goLive(driven.session, sessionId), "live");
  await addOverlay();
  await subscriptionsComeBackOnce("the session's subscriptions, one each");

  // The browser source at the composite address the OBS panel copies; its feed sockets are kept for the cut.
  const address = await run("return window.__BREVANT_TEST__.stores.obsServer.urls().composite;");
  assert.match(address, /^http:\/\/[\d.]+:4984\/tab\/[^/?]+\?t=/);
  page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  await keepFeedSockets(page);
  assert.equal((await page.goto(address)).status(), 200);
  await waitFor(async () => ((await page.locator(".obs-browser-source-root__layer").count()) === 1 ? true : undefined), WAIT_MS, "the overlay's layer");
  await publishCaption("Buenos días a todos.");
  const before = await entered();
  assert.deepEqual([before.signedIn, before.selected.sessionId, before.overlays.map((overlay) => overlay.overlayId)], [true, sessionId, [overlayId]]);
  await keepShot("0-live");

  await t.test("the real-time connection drops: the subscriptions come back, one each", async () => {
    assert.ok((await control("POST", "/realtime/drop")).dropped >= 1);
    await subscriptionsComeBackOnce("the subscriptions after the drop");
    await publishCaption("Después de la caída.");
    assert.equal((await lifecycle()).phase, "live");
    assert.deepEqual(await entered(), before);
    await keepShot("1-realtime");
  });

  await t.test("the audio transport drops: metadata again, then chunks", async () => {
    const since = await lastSeq();
    const lines = await logCount();
    assert.ok((await control("POST", "/audio/drop")).dropped >= 1);
    await waitForLog("audio transport state while live", lines, "the reconnecting state in the log");
    await audioComesBack(since, "after the drop");
    const states = (await logLines()).slice(lines).filter((line) => line.includes("audio transport state while live"));
    assert.deepEqual(states.map((line) => /state=(\w+)/.exec(line)?.[1]), ["reconnecting", "ready"]);
    const status = await lifecycle();
    assert.deepEqual([status.phase, status.reconnecting], ["live", false]);
    await publishCaption("El audio volvió.");
    assert.deepEqual(await entered(), before);
    await keepShot("2-audio");
  });

  await t.test("the service restarts: real-time, audio and heartbeat carry on against it", async () => {
    const { connectionId } = await lifecycle();
    const since = await lastSeq();
    await driven.restartStandIn(1_500);
    await subscriptionsComeBackOnce("the subscriptions after the restart");
    await audioComesBack(since, "after the restart");
    await driven.beatNow(connectionId);
    await waitFor(
      async () =>
        (await records("graphql", since)).find(
          (record) => record.operation === "Heartbeat" && record.variables.input.connectionId === connectionId && !record.errors?.length,
        ),
      BEAT_WAIT_MS,
      "an answered beat after the restart",
    );
    const status = await lifecycle();
    assert.deepEqual([status.phase, status.owned, status.reconnecting, status.connectionId], ["live", true, false, connectionId]);
    const [session] = await control("GET", "/live/sessions");
    assert.deepEqual([session.sessionStatus, session.hostConnectionId], ["ACTIVE", connectionId]);
    await publishCaption("El servicio se reinició.");
    assert.deepEqual(await entered(), before);
    await keepShot("3-restart");
  });

  await t.test("the browser source's feed is cut: it reconnects and replays, and shows nothing twice", async () => {
    const frames = [];
    page.on("websocket", (socket) => socket.on("framereceived", ({ payload }) => frames.push(JSON.parse(payload))));
    await page.evaluate(() => window.__feeds.at(-1).close());
    const replayed = () => frames.filter((frame) => frame.type === "translation");
    await waitFor(() => (replayed().length >= captions.length ? true : undefined), WAIT_MS, "the replay on a new feed");
    await sleep(500);
    assert.equal(await page.evaluate(() => window.__feeds.length), 2);
    assert.deepEqual(
      replayed().map((frame) => frame.translatedText),
      captions,
      "the replay holds each kept caption once",
    );
    assert.equal(await page.locator(".obs-browser-source-root__layer").count(), 1);
    await captionsShownOnce();
    await publishCaption("La fuente volvió.");
    await keepShot("4-browser-source");
  });

  await t.test("the network resets for 10 s: audio, beats and captions flow again without the host", async () => {
    const kept = await entered();
    const { connectionId } = await lifecycle();
    const backAt = await networkFault("reset", 10_000);
    await recoversFromNetworkFault(backAt, connectionId, kept, "the reset", "La red volvió.");
    await keepShot("5-reset");
  });

  await t.test("the network resets the service's end for 10 s: the application learns of it as it sends, and all flows again", async () => {
    const kept = await entered();
    const { connectionId } = await lifecycle();
    const backAt = await networkFault("reset", 10_000, "service");
    await recoversFromNetworkFault(backAt, connectionId, kept, "the reset of the service's end", "La red volvió otra vez.");
    await keepShot("6-reset-service");
  });

  for (const [seconds, shot] of [
    [60, "7-blackhole-60"],
    [90, "8-blackhole-90"],
  ]) {
    await t.test(`the network is a blackhole for ${seconds} s: nothing fails at once, and all flows again once it is back`, async () => {
      const kept = await entered();
      const { connectionId } = await lifecycle();
      const fault = networkFault("blackhole", seconds * 1_000);
      await sleep(2_000);
      const held = `Retenida ${seconds} s.`;
      heldBack.add(held);
      await sendCaption(held);
      const backAt = await fault;
      await recoversFromNetworkFault(backAt, connectionId, kept, `the blackhole of ${seconds} s`, `Tras ${seconds} s sin red.`);
      await keepShot(shot);
    });
  }

  await t.test("one heartbeat is refused: hosting winds down here, and the session is taken back", async () => {
    const { connectionId } = await lifecycle();
    const since = await lastSeq();
    const lines = await logCount();
    await control("POST", "/live/refuse-beat", { status: "NOT_HOST", sessionId, connectionId });
    await driven.beatNow(connectionId);
    const rejected = await waitFor(
      async () => (await logLines()).slice(lines).find((line) => line.includes("heartbeat: rejected")),
      BEAT_WAIT_MS,
      "the refused beat in the log",
    );
    assert.match(rejected, /status=NOT_HOST/);
    await waitFor(async () => ((await lifecycle()).phase === "ended" ? true : undefined), WAIT_MS, "the session ended here");
    const ended = await lifecycle();
    assert.deepEqual([ended.detail, ended.owned], ["Session ended remotely", false]);
    await waitForLog("set_quit_protection: protected=false", lines, "protection off");
    const displaced = await run("const { heartbeat } = window.__BREVANT_TEST__.stores; return [heartbeat.isDisplaced, heartbeat.displacedSessionId];");
    assert.deepEqual(displaced, [true, sessionId]);
    // The refused beat was the last one; the stream stopped; the session's outputs went with it.
    const stoppedAt = await lastSeq();
    await sleep(1_500);
    assert.equal((await chunksSince(stoppedAt)).length, 0, "no chunks after the refusal");
    const beats = (await records("graphql", since)).filter((record) => record.operation === "Heartbeat" && record.variables.input.connectionId === connectionId);
    assert.equal(beats.length, 1, "the refused beat is the last one");
    await waitFor(async () => ((await page.locator(".obs-browser-source-root__layer").count()) === 0 ? true : undefined), WAIT_MS, "the layer cleared");
    // The ended session's workspace goes back to the list; the host stays signed in.
    await waitFor(async () => ((await entered()).selected === null ? true : undefined), WAIT_MS, "the workspace back at the list");
    assert.deepEqual(await entered(), { signedIn: true, selected: null, overlays: [] });

    // The host takes the session back as the panel does (the old connection has gone quiet): claimed, opened, resumed.
    await control("POST", "/live/age", { sessionId });
    const resumed = await run(
      `const { heartbeat, selection } = window.__BREVANT_TEST__.stores;
       const connectionId = heartbeat.initConnectionId();
       const outcome = await heartbeat.waitForTakeover(a[0], connectionId);
       if (outcome.kind !== "claimed") throw new Error("take-over: " + outcome.kind);
       selection.select(a[1]);
       return window.__BREVANT_TEST__.getLifecycleController(a[0]).resumeActiveSession(a[0], connectionId);`,
      sessionId,
      before.selected,
    );
    assert.equal(resumed, "live");
    const again = await lastSeq();
    captions.length = 0;
    await addOverlay();
    await waitFor(async () => ((await page.locator(".obs-browser-source-root__layer").count()) === 1 ? true : undefined), WAIT_MS, "the new overlay's layer");
    await subscriptionsComeBackOnce("the subscriptions after the take-back");
    await waitFor(async () => ((await chunksSince(again)).length >= 5 ? true : undefined), WAIT_MS, "chunks after the take-back");
    await publishCaption("De nuevo en vivo.");
    await keepShot("9-heartbeat");
  });
});
