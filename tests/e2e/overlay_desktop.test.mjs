// The overlay output in the real application: the test build under Xvfb, driven through WebKitWebDriver against
// the service stand-in. The overlay server listens in LAN mode from the start; scripts against the page's test object
// add, update, highlight, remove and lay out overlays of a live session; each caption window is judged on X11
// (visual, hints, input shape, place and pixels) and moved and resized with XTest; a caption published at the
// stand-in shows in the caption window and in Chromium at the browser-source address the store hands out.
import assert from "node:assert/strict";
import { mkdir, readFile } from "node:fs/promises";
import { connect } from "node:net";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";

import { artefacts, config } from "./support/app.mjs";
import { captionBox, textPixels } from "./support/captionShots.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
import { createSession, goLive, signIn } from "./support/hostSession.mjs";
import { chromiumOptions } from "./support/overlayServer.mjs";
import { processesWithHome } from "./support/processes.mjs";
import { listeningAddresses } from "./support/session.mjs";
import { waitFor, waitUntil } from "./support/wait.mjs";
import { capture, dragPointer, inspectWindow, largestWindowTitled, movePointer, requestClose, savePng, windowsTitledFrom } from "./support/x11.mjs";

const identifier = "overlay-host@example.com";
const password = "overlay-pass-1";
const OVERLAY_PORT = 4984;
const WAIT_MS = 30_000;
// A little longer than the 2 s of hovering after which a caption box shows its handles.
const HOVER_MS = 2_500;

// What the page's scripts begin with: the overlay stores and the orchestration of the test object.
const prelude = `const hooks = window.__BREVANT_TEST__;
  const { overlays, obsServer, layouts } = hooks.stores;
  const orchestration = hooks.getOverlayOrchestration();`;

/** The driven application of one group of tests, with the steps its scripts and the X display offer. */
function drivenOverlays() {
  const it = {
    driven: undefined,
    /** Runs `body` in the control page after the prelude; `a` holds the arguments. */
    page: (body, ...args) => it.driven.session.run(`${prelude}\n${body}`, ...args),

    async start(prefix, extraEnv = {}) {
      it.driven = await startDrivenApp({ prefix, identifier, password, extraEnv });
      await it.driven.launch();
    },

    async signIn() {
      assert.equal((await signIn(it.driven.session, identifier, password)).signedIn, true);
    },

    /** The application's own process (the driver starts it under a wrapper). */
    async appPid() {
      for (const pid of await processesWithHome(it.driven.home.home)) {
        if ((await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "")).trim() === "brevant-overlay") return pid;
      }
      throw new Error("the application is not running");
    },

    /** Adds a caption overlay through the orchestration; answers its config as the store lists it. */
    async addCaption(sessionId, windowPosition) {
      return it.page(
        `const added = await orchestration.addOverlay(a[0], "en", "translation", { windowPosition: a[1] });
         return JSON.parse(JSON.stringify(overlays.getById(added.overlayId)));`,
        sessionId,
        windowPosition,
      );
    },

    /** Adds a caption overlay in `language` that the application places; answers its config. */
    addPlacedCaption: (sessionId, language) =>
      it.page(
        `const added = await orchestration.addOverlay(a[0], a[1], "translation");
         return JSON.parse(JSON.stringify(overlays.getById(added.overlayId)));`,
        sessionId,
        language,
      ),

    overlay: (overlayId) => it.page("return JSON.parse(JSON.stringify(overlays.getById(a[0]) ?? null));", overlayId),
    update: (overlayId, patch) => it.page("await overlays.update(a[0], a[1]); return null;", overlayId, patch),

    /** The caption window's X id once a window with its label shows, other than `not` (a window that went away). */
    window: (label, not) =>
      waitFor(() => {
        const id = largestWindowTitled(label);
        return id && id !== not ? id : undefined;
      }, WAIT_MS, `the caption window ${label}`),

    /** Waits until the window's X11 view satisfies `check`; answers that view. */
    windowWhere: (id, check, what) => waitUntil(() => inspectWindow(id), check, WAIT_MS, what),

    /** Unlocks the overlay; answers the window's X11 view once it takes the pointer. */
    async unlock(overlay, windowId) {
      await it.update(overlay.overlayId, { locked: false });
      return it.windowWhere(windowId, (seen) => seen.inputRectangles > 0, "an input area once unlocked");
    },

    /**
     * Unlocks the overlay and drags its caption box by (240, 120) pixels with the pointer: the window follows, and
     * the store learns its new place. Answers the window's X11 view after the move. The drag starts once hovering
     * shows the corner handles, which the page offers only once it is unlocked.
     */
    async dragBy(overlay, windowId) {
      await it.unlock(overlay, windowId);
      const { at: grab, seen: before } = await hoverUntilHandles(windowId, { x: 100, y: 100 });
      dragPointer(grab, { x: grab.x + 240, y: grab.y + 120 });
      const moved = await it.windowWhere(windowId, (seen) => seen.x === before.x + 240 && seen.y === before.y + 120, "the window moved with the pointer");
      await waitUntil(
        async () => (await it.overlay(overlay.overlayId)).windowPosition,
        (place) => place?.x === moved.x && place?.y === moved.y,
        WAIT_MS,
        `the store's place (${moved.x}, ${moved.y})`,
      );
      return moved;
    },

    /**
     * Sends the window a close request from outside; the store opens it again, unlocked, at `at`, and its page
     * draws the caption box again. Answers its new id.
     */
    async closeFromOutside(overlay, windowId, at) {
      requestClose(windowId);
      const reopened = await it.window(labelOf(overlay), windowId);
      const back = await it.windowWhere(reopened, (seen) => seen.inputRectangles > 0, "the reopened window unlocked");
      assert.deepEqual([back.x, back.y, back.depth], [at.x, at.y, 32]);
      await waitFor(() => (captionBox(capture(reopened)) ? true : undefined), WAIT_MS, "the reopened window's caption box drawn");
      assert.equal(await it.page("return overlays.overlays.length;"), 1);
      return reopened;
    },

    async stop() {
      await it.driven?.stop();
    },
  };
  return it;
}

/**
 * Moves the pointer onto the caption box, `offset` from the window's bottom-left corner, and waits for the corner
 * handles that hovering an unlocked box shows; answers the point and the window's X11 view there. The handles
 * follow an entry into the box: one the page heard before it learnt of the unlock shows none, so the pointer
 * comes in afresh (from the screen's corner, outside every caption window) until they show. The window is read
 * before each entry: until its page has fitted it to its content it keeps the size it was opened with, and the
 * point taken from that size can lie below the fitted window.
 */
async function hoverUntilHandles(windowId, offset) {
  let at;
  let shot;
  try {
    return await waitFor(
      async () => {
        const seen = inspectWindow(windowId);
        at = { x: seen.x + offset.x, y: seen.y + seen.height - offset.y };
        movePointer(0, 0);
        movePointer(at.x, at.y);
        await sleep(HOVER_MS);
        shot = capture(windowId);
        return handlePixels(shot) > 100 ? { at, seen } : undefined;
      },
      WAIT_MS,
      () => `the corner handles on hover at ${JSON.stringify(at)}; the window: ${JSON.stringify(inspectWindow(windowId))}`,
    );
  } catch (error) {
    if (shot) await savePng(join(artefacts, "overlay-hover-without-handles.png"), shot);
    throw error;
  }
}

/** The caption window's X11 view once its page has drawn its box and fitted the window to it. */
const settledWindow = (id, what) =>
  waitFor(
    async () => {
      const before = inspectWindow(id);
      const box = captionBox(capture(id));
      await sleep(500);
      const seen = inspectWindow(id);
      return box && seen.width === before.width && seen.height === before.height ? { ...seen, box } : undefined;
    },
    WAIT_MS,
    `the caption window of ${what} with its box drawn`,
  );

const labelOf = (overlay) => `ov-${overlay.sessionId}-${overlay.overlayId}`;
// How long the server waits for a connection's request head.
const HEAD_DEADLINE_MS = 10_000;

/**
 * The first connection to the overlay server that can be made, tried every few milliseconds from now on: the
 * socket, silent, when it was made, and everything it receives until it ends.
 */
async function firstConnection(port) {
  const deadline = Date.now() + 4 * WAIT_MS;
  while (Date.now() < deadline) {
    const made = await new Promise((resolve) => {
      const socket = connect(port, "127.0.0.1", () => {
        socket.removeAllListeners("error");
        let text = "";
        socket.on("data", (data) => (text += data));
        const received = new Promise((ended) => socket.on("close", () => ended(text)).on("error", () => ended(text)));
        resolve({ socket, at: Date.now(), received });
      });
      socket.once("error", () => resolve(undefined));
    });
    if (made) return made;
    await sleep(5);
  }
  throw new Error(`nothing listened on port ${port}`);
}

const gone = (label) => waitFor(() => (largestWindowTitled(label) ? undefined : true), WAIT_MS, `${label} closed`);

function pixelsWhere(shot, test) {
  let count = 0;
  for (let i = 0; i < shot.rgb.length; i += 3) if (test(shot.rgb[i], shot.rgb[i + 1], shot.rgb[i + 2])) count += 1;
  return count;
}

// Pixels of the highlight's pulsing amber outline and glow, at any strength over the see-through ground.
const amberPixels = (shot) => pixelsWhere(shot, (red, green, blue) => red > 100 && green > 0.6 * red && green < 0.85 * red && blue < 0.3 * red);
// Pixels of the sky-blue corner handles.
const handlePixels = (shot) => pixelsWhere(shot, (red, green, blue) => blue > 200 && green > 150 && red < 100);

describe("at scale 1", () => {
  const app = drivenOverlays();
  let sessionId;
  let overlay;
  let windowId;

  let early;

  before(async () => {
    await mkdir(artefacts, { recursive: true });
    early = firstConnection(OVERLAY_PORT);
    early.catch(() => {});
    await app.start("brevant-overlay-desktop-", { BREVANT_MOCK_CAPTURE: "1" });
  });
  after(() => {
    early?.then(({ socket }) => socket.destroy(), () => {});
    return app.stop();
  });

  test("with nothing stored the overlay server listens in LAN mode from the start, token required", async (t) => {
    const state = await waitFor(
      async () => {
        const seen = await app.page(
          `const composite = obsServer.urls().composite;
           return { running: obsServer.running, lanMode: obsServer.lanMode, desired: obsServer.desiredLanMode, port: obsServer.port,
             localUrl: obsServer.localUrl, lanUrl: obsServer.lanUrl, error: obsServer.error, composite,
             stored: localStorage.getItem("obs_lan_mode"), tabId: localStorage.getItem("obs_tab_id") };`,
        );
        return seen.running && seen.lanMode ? seen : undefined;
      },
      WAIT_MS,
      "the overlay server in LAN mode",
    );
    // A connection made as soon as the server listened, silent until the control window has the server's mode,
    // was not closed under it by a switch of mode: its request is answered. (Past the head's deadline it is
    // closed for its silence, which judges nothing.)
    const { socket, at, received } = await early;
    if (Date.now() - at < HEAD_DEADLINE_MS - 2_000) {
      if (!socket.destroyed) socket.write(`GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1:${OVERLAY_PORT}\r\n\r\n`);
      assert.match(await received, /^HTTP\/1\.1 404 /, "the first connection is answered");
    } else {
      t.diagnostic("the control window took too long to judge the first connection by");
    }
    assert.deepEqual([state.desired, state.port, state.error, state.stored], [true, OVERLAY_PORT, null, null]);
    assert.match(state.tabId, /^[0-9a-f-]{36}$/);
    const token = new URL(state.lanUrl).searchParams.get("t");
    assert.match(token, /^[0-9a-f]{32}$/);
    assert.equal(state.lanUrl, `${state.localUrl}?t=${token}`);
    assert.equal(state.composite, `${state.localUrl}/tab/${state.tabId}?t=${token}`);

    // LAN mode listens on every interface, and the pages ask for the token.
    assert.deepEqual(await listeningAddresses(await app.appPid(), OVERLAY_PORT), ["0.0.0.0"]);
    const status = async (address) => (await fetch(address)).status;
    assert.equal(await status(`http://127.0.0.1:${OVERLAY_PORT}/`), 403);
    assert.equal(await status(`http://127.0.0.1:${OVERLAY_PORT}/?t=${token}`), 200);

  });

  test("a caption overlay of a live session opens a frameless, above, click-through window that follows drags and comes back after an outside close", { timeout: 300_000 }, async () => {
    await app.signIn();
    sessionId = await createSession(app.driven.session, "Overlay desktop", { open: false });
    assert.equal(await goLive(app.driven.session, sessionId), "live");

    overlay = await app.addCaption(sessionId, { x: 300, y: 200 });
    assert.equal(overlay.locked, true);
    assert.deepEqual(await app.page("return overlays.listForSession(a[0]).map((entry) => entry.overlayId);", sessionId), [overlay.overlayId]);
    windowId = await app.window(labelOf(overlay));

    // Frameless, see-through, above, off the taskbar and the pager, at its place, and click-through while locked.
    const locked = await app.windowWhere(windowId, (seen) => seen.inputRectangles === 0, "no input area while locked");
    assert.equal(locked.depth, 32);
    assert.ok(locked.motifHints.length >= 3 && (locked.motifHints[0] & 2) !== 0 && locked.motifHints[2] === 0, `decorations: ${locked.motifHints}`);
    for (const state of ["_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"]) {
      assert.ok(locked.state.includes(state), `${state} in ${locked.state}`);
    }
    assert.deepEqual([locked.x, locked.y], [300, 200]);

    // Unlocked it takes the pointer: a drag on the caption box moves it, and the store learns the new place.
    const moved = await app.dragBy(overlay, windowId);
    assert.deepEqual([moved.x, moved.y], [540, 320]);

    // Hovered, the box shows its corner handles; the south-east one resizes the window (within the screen).
    await hoverUntilHandles(windowId, { x: 110, y: 100 });
    const corner = { x: moved.x + moved.width - 16, y: moved.y + moved.height - 16 };
    dragPointer(corner, { x: corner.x + 60, y: corner.y + 80 });
    await app.windowWhere(
      windowId,
      (seen) => seen.x === moved.x && seen.y === moved.y && seen.width === moved.width + 60 && seen.height === moved.height + 80,
      "the window resized from its corner",
    );
    movePointer(0, 0);

    // Closed from outside, it opens again where it stood, still taking the pointer, and hovered it shows its handles.
    windowId = await app.closeFromOutside(overlay, windowId, { x: 540, y: 320 });
    await hoverUntilHandles(windowId, { x: 100, y: 100 });
    movePointer(0, 0);
  });

  test("a caption published at the stand-in shows in the caption window and in Chromium at the store's addresses", { timeout: 180_000 }, async () => {
    const text = "Welcome to the harbour";
    const empty = capture(windowId);
    assert.ok(textPixels(empty, captionBox(empty)) < 20, "no text before the caption");
    // Published until the overlay's subscription hears it; one result id, so repeats replace the caption.
    await waitFor(
      async () => {
        const { delivered } = await app.driven.control("POST", "/publish/translation", { sessionId, language: "en", translatedText: text, resultId: "r-welcome" });
        return delivered > 0 ? true : undefined;
      },
      WAIT_MS,
      "the overlay's translation subscription",
    );

    const shot = await waitFor(
      () => {
        const seen = capture(windowId);
        const box = captionBox(seen);
        return box && textPixels(seen, box) > 300 ? { seen, box } : undefined;
      },
      WAIT_MS,
      "the caption's text in the caption window",
    );
    await savePng(join(artefacts, "overlay-caption-window.png"), shot.seen);

    const urls = await app.page("const urls = obsServer.urls(); return { composite: urls.composite, overlay: urls.overlay(a[0]), lanUrl: obsServer.lanUrl };", overlay.overlayId);
    const token = new URL(urls.lanUrl).searchParams.get("t");
    assert.equal(new URL(urls.overlay).searchParams.get("t"), token);
    assert.match(new URL(urls.overlay).pathname, new RegExp(`^/tab/[0-9a-f-]{36}/overlay/${overlay.overlayId}$`));
    const browser = await chromium.launch(chromiumOptions);
    try {
      for (const [name, address] of [["overlay", urls.overlay], ["composite", urls.composite]]) {
        const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
        const response = await page.goto(address);
        assert.equal(response.status(), 200, address);
        await page.waitForFunction((expected) => [...document.querySelectorAll(".caption-viewport__line")].some((line) => line.textContent === expected), text, { timeout: WAIT_MS });
        await page.screenshot({ path: join(artefacts, `overlay-browser-source-${name}.png`) });
        await page.close();
      }
    } finally {
      await browser.close();
    }

    // Closed from outside, the window opens again with the caption it showed, nothing published since.
    windowId = await app.closeFromOutside(overlay, windowId, { x: 540, y: 320 });
    const reopened = await waitFor(
      () => {
        const seen = capture(windowId);
        const box = captionBox(seen);
        return box && textPixels(seen, box) > 300 ? seen : undefined;
      },
      WAIT_MS,
      "the caption's text in the reopened caption window",
    );
    await savePng(join(artefacts, "overlay-caption-window-reopened.png"), reopened);
  });

  test("highlight, a layout taken and applied after a remove, and a reload of the control page that closes the window and opens it again with the hosting", { timeout: 180_000 }, async () => {
    await app.page("await overlays.highlight(a[0], 6000); return null;", overlay.overlayId);
    await waitFor(() => (amberPixels(capture(windowId)) > 100 ? true : undefined), WAIT_MS, "the highlight drawn");
    await waitFor(() => (amberPixels(capture(windowId)) === 0 ? true : undefined), WAIT_MS, "the highlight ended");

    const layoutId = await app.page(
      `return layouts.save({ name: "Harbour captions", venueId: "venue-harbour", overlays: overlays.listForSession(a[0]) }).id;`,
      sessionId,
    );
    await app.page("await orchestration.removeOverlay(a[0], { sessionId: a[1] }); return null;", overlay.overlayId, sessionId);
    await gone(labelOf(overlay));
    assert.equal(await app.page("return overlays.listForSession(a[0]).length;", sessionId), 0);

    // Applied twice: the saved overlay comes back with its id at its place, once.
    const apply = () => app.page("await layouts.apply(a[0], a[1], (item) => hooks.addLayoutItem(a[1], item)); return null;", layoutId, sessionId);
    await apply();
    await apply();
    assert.deepEqual(await app.page("return overlays.listForSession(a[0]).map((entry) => entry.overlayId);", sessionId), [overlay.overlayId]);
    windowId = await app.window(labelOf(overlay));
    const reopened = await app.windowWhere(windowId, (seen) => seen.inputRectangles === 0, "the layout's overlay locked");
    assert.deepEqual([reopened.x, reopened.y], [540, 320]);

    await app.driven.session.refresh();
    await gone(labelOf(overlay));
    await app.driven.waitPage();
    // The page loaded anew takes the live session's hosting up again, and with it the overlay it had open.
    const openOverlays = async () => JSON.stringify(await app.page("return overlays.overlays.map((entry) => entry.overlayId);"));
    await waitFor(async () => ((await openOverlays()) === JSON.stringify([overlay.overlayId]) ? true : undefined), WAIT_MS, "the overlay opened again with the hosting");
    windowId = await app.window(labelOf(overlay));
  });

  test("caption overlays added with no window place open the size of their box, none over another or the control window's top left", { timeout: 180_000 }, async () => {
    const control = inspectWindow(await waitFor(() => largestWindowTitled(config.productName), WAIT_MS, "the control window"));
    const opened = [];
    for (const language of ["en", "es", "fr", "de"]) {
      const overlay = await app.addPlacedCaption(sessionId, language);
      const id = await app.window(labelOf(overlay));
      const { box, ...seen } = await settledWindow(id, language);
      opened.push({ language, seen, box });
    }
    const rect = ({ x, y, width, height }) => ({ left: x, top: y, right: x + width, bottom: y + height });
    const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const topLeft = { left: control.x, top: control.y, right: control.x + 1, bottom: control.y + 1 };
    const heights = opened.map(({ seen }) => seen.height);
    for (const { language, seen, box } of opened) {
      // The box as drawn (captionBox skips 16 px of it on each side), and the window's 16-px margin around it.
      const drawn = { width: box.right - box.left + 33, height: box.bottom - box.top + 33 };
      assert.ok(seen.width - drawn.width <= 40 && seen.height - drawn.height <= 40, `${language}: window ${seen.width}x${seen.height} for a box ${drawn.width}x${drawn.height}`);
      assert.equal(overlap(rect(seen), topLeft), false, `${language} at ${JSON.stringify(rect(seen))} covers the control window's top left`);
    }
    assert.equal(new Set(heights).size, 1, `heights ${heights}`);
    // Clear of each other and of any other caption window standing (the one the page's reload in the test before
    // took up again may or may not have opened yet on a busy machine).
    const standing = Object.entries(windowsTitledFrom("ov-")).map(([label, id]) => ({ label, at: rect(inspectWindow(id)) }));
    assert.ok(standing.length >= opened.length, `${standing.length} caption windows standing for ${opened.length} opened`);
    for (const [index, window] of standing.entries()) {
      for (const other of standing.slice(index + 1)) {
        assert.equal(overlap(window.at, other.at), false, `${JSON.stringify(window)} and ${JSON.stringify(other)}`);
      }
    }
  });
});

describe("under GDK_SCALE=2", () => {
  const app = drivenOverlays();

  before(() => app.start("brevant-overlay-scaled-", { GDK_SCALE: "2" }));
  after(() => app.stop());

  test("a caption window opens at its logical place, and after an outside close opens there again", { timeout: 180_000 }, async () => {
    await app.signIn();
    // The screen is 960 x 540 logical pixels: the caption window, no wider than that, stands whole at its place.
    const overlay = await app.addCaption("scaled-session", { x: 0, y: 200 });
    const windowId = await app.window(labelOf(overlay));
    const locked = await app.windowWhere(windowId, (seen) => seen.inputRectangles === 0, "no input area while locked");
    assert.deepEqual([locked.x, locked.y], [0, 400]);
    await app.windowWhere(windowId, (seen) => seen.x + seen.width <= 1920, "the window narrowed to the screen");
    await app.unlock(overlay, windowId);
    await app.closeFromOutside(overlay, windowId, { x: 0, y: 400 });
    assert.deepEqual((await app.overlay(overlay.overlayId)).windowPosition, { x: 0, y: 200 });
  });
});

describe("caption windows the host makes bigger", () => {
  const app = drivenOverlays();
  const sessionId = "growing-session";
  const opened = [];
  const screen = { width: 1920, height: 1080 };

  before(async () => {
    await app.start("brevant-overlay-growing-");
    await app.signIn();
    for (const language of ["en", "es", "fr", "de"]) {
      const overlay = await app.addPlacedCaption(sessionId, language);
      const id = await app.window(labelOf(overlay));
      opened.push({ overlay, id, seen: await settledWindow(id, language) });
    }
  });
  after(() => app.stop());

  test("caption windows opened over the control window cover the least of it that spots clear of each other allow", async () => {
    const control = inspectWindow(await waitFor(() => largestWindowTitled(config.productName), WAIT_MS, "the control window"));
    assert.deepEqual([control.x, control.y, control.width, control.height], [320, 140, 1280, 800]);
    const covered = (a, b) =>
      Math.max(0, Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x)) *
      Math.max(0, Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y));
    // No 1232 x 169 spot misses it; the top and bottom rows of the screen cover 912 x 29 of it, the rows between
    // (the only ones left clear of those two windows) 912 x 169.
    assert.deepEqual(opened.map(({ seen }) => covered(seen, control)), [912 * 29, 912 * 29, 912 * 169, 912 * 169]);
    for (const [index, { seen }] of opened.entries()) {
      for (const other of opened.slice(index + 1)) assert.equal(covered(seen, other.seen), 0, `${JSON.stringify(seen)} and ${JSON.stringify(other.seen)}`);
    }
  });

  test("overlays stacked in a corner of the composite keep clear of each other as one grows and shrinks", { timeout: 180_000 }, async () => {
    const composite = await app.page("return obsServer.urls().composite;");
    const browser = await chromium.launch(chromiumOptions);
    try {
      const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
      assert.equal((await page.goto(composite)).status(), 200);
      const boxes = () =>
        page.$$eval(".obs-browser-source-root__layer .overlay-window__placement", (blocks) =>
          blocks.map((block) => {
            const { top, bottom } = block.getBoundingClientRect();
            return { top: Math.round(top), bottom: Math.round(bottom) };
          }),
        );
      const clear = (seen) => seen.every((box, index) => seen.slice(index + 1).every((other) => box.bottom <= other.top || other.bottom <= box.top));
      // What the page draws once every overlay's config frame has come: the stack moves with more than one frame.
      const drawn = (check, what) =>
        waitUntil(() => boxes().catch(() => undefined), (seen) => seen?.length === opened.length && check(seen), WAIT_MS, what);
      await drawn((seen) => seen.every((box) => box.bottom - box.top === 137), "four default caption boxes");
      const [english] = opened;
      // Font 64 and three lines: a box 266 px tall, clear of the three above it; back to the default, all in their
      // first places again, 80, 240, 400 and 560 px up.
      await app.update(english.overlay.overlayId, { appearance: { fontSizePx: 64, maxLines: 3 } });
      const grown = await drawn((seen) => seen.some((box) => box.bottom - box.top === 266) && clear(seen), "the grown box clear of the others");
      assert.ok(grown.every((box) => box.top >= 0 && box.bottom <= 1080), JSON.stringify(grown));
      await page.screenshot({ path: join(artefacts, "overlay-composite-stack-grown.png") });
      await app.update(english.overlay.overlayId, { appearance: { fontSizePx: 42, maxLines: 2 } });
      const back = await drawn((seen) => seen.every((box) => box.bottom - box.top === 137) && clear(seen), "the boxes back in their places");
      assert.deepEqual(back.map((box) => 1080 - box.bottom).sort((a, b) => a - b), [80, 240, 400, 560]);
    } finally {
      await browser.close();
    }
  });

  test("a caption window raised to font 96 and three lines grows from its corner, stays whole on the screen, and its kept spot follows", { timeout: 180_000 }, async () => {
    const [first] = opened;
    assert.deepEqual([first.seen.x, first.seen.y, first.seen.height], [0, 911, 169]);
    // Each caption box holds its line budget: 2 or 3 lines at line height 1.2, 36 px of padding, 16 px around.
    const steps = [
      [{ fontSizePx: 64 }, 222],
      [{ fontSizePx: 64, maxLines: 3 }, 298],
      [{ fontSizePx: 96, maxLines: 3 }, 414],
      [{ fontSizePx: 42, maxLines: 2 }, 169],
    ];
    for (const [appearance, height] of steps) {
      await app.update(first.overlay.overlayId, { appearance });
      const seen = await app.windowWhere(first.id, (now) => Math.abs(now.height - height) <= 2 && now.y + now.height === screen.height, `the window ${height} px tall on the screen's bottom edge`);
      assert.equal(seen.x, 0);
      await waitUntil(
        async () => (await app.overlay(first.overlay.overlayId)).windowPosition,
        (place) => place?.x === seen.x && place?.y === seen.y,
        WAIT_MS,
        `the kept spot (${seen.x}, ${seen.y})`,
      );
    }

    // At every other spot too, font 96 and three lines leave the whole window on the screen.
    for (const { overlay, id } of opened.slice(1)) {
      await app.update(overlay.overlayId, { appearance: { fontSizePx: 96, maxLines: 3 } });
      const seen = await app.windowWhere(id, (now) => Math.abs(now.height - 414) <= 2, `${overlay.language} 414 px tall`);
      const whole = seen.x >= 0 && seen.y >= 0 && seen.x + seen.width <= screen.width && seen.y + seen.height <= screen.height;
      assert.ok(whole, `${overlay.language} at ${JSON.stringify(seen)}`);
    }
  });
});
