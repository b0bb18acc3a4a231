// Captions after an outage, in the real application: the test build under Xvfb against the service stand-in,
// with a caption window and a browser source (Chromium) of one overlay whose boxes clear after 15 s of silence.
// The venue's network is a blackhole for longer than that: both boxes clear, and the captions the service sent
// meanwhile arrive together when it ends. Then the same captions come once more under their result ids (as a
// subscription that replaced the one they were sent to hands them on), so does the caption from before the cut,
// and the browser source's feed reconnects to the overlay server and takes its replay. Both outputs must end on
// the newest two captions, drawn on screen, and neither may show any caption a second time: not the one the
// silence cleared, not one of the burst.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { chromium } from "playwright-core";

import { artefacts } from "./support/app.mjs";
import { captionBox, textPixels } from "./support/captionShots.mjs";
import { captionWindowListening, recordListeningCaptionWindows } from "./support/captionWindowReady.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
import { signInAndCreateSession } from "./support/hostSession.mjs";
import { cutFeed, keepFeedSockets } from "./support/feedSockets.mjs";
import { chromiumOptions } from "./support/overlayServer.mjs";
import { waitFor, waitUntil } from "./support/wait.mjs";
import { capture, largestWindowTitled, savePng } from "./support/x11.mjs";

const identifier = "burst-host@example.com";
const password = "burst-pass-1";
const LANGUAGE = "es";
const SILENCE_MS = 15_000;
// Long enough for both boxes to clear while nothing gets through.
const BLACKHOLE_MS = SILENCE_MS + 7_000;
const HELD = 10;
const WAIT_MS = 30_000;
const PLACE = { x: 40, y: 620 };

let driven;
let browser;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const text = (n) => `[${n}] subtítulo número ${n}`;

/**
 * Page side: for each caption marker "[n]", how many times it came into view (was absent from the page's text,
 * then present), so that a caption shown, gone and shown again counts twice.
 */
function countAppearances() {
  if (window.__appearances) return;
  const appearances = (window.__appearances = {});
  let present = new Set();
  const scan = () => {
    const now = new Set([...(document.body?.textContent ?? "").matchAll(/\[(\d+)\]/g)].map((match) => match[1]));
    for (const marker of now) if (!present.has(marker)) appearances[marker] = (appearances[marker] ?? 0) + 1;
    present = now;
  };
  new MutationObserver(scan).observe(document, { subtree: true, childList: true, characterData: true });
  scan();
}

before(async () => {
  // GLib's plain network monitor counts the namespace as online (see the drill).
  driven = await startDrivenApp({ prefix: "brevant-burst-", identifier, password, extraEnv: { GIO_USE_NETWORK_MONITOR: "base" } });
  browser = await chromium.launch(chromiumOptions);
});

after(async () => {
  await browser?.close();
  await driven?.stop();
});

test("captions held by an outage show in both outputs as their newest, and none shows twice", { timeout: 240_000 }, async () => {
  const shots = join(artefacts, "caption-burst");
  await mkdir(shots, { recursive: true });
  await driven.launch();
  const { session } = driven;
  const [control] = await session.windowHandles();
  const sessionId = await signInAndCreateSession(session, { identifier, password, name: "Captions after an outage", open: false });

  await recordListeningCaptionWindows(session);
  const { overlayId, url } = await session.run(
    `const added = await window.__BREVANT_TEST__.getOverlayOrchestration().addOverlay(a[0], a[1], "translation",
       { appearance: { maxLines: 2, clearAfterSilenceMs: a[2] }, windowPosition: a[3] });
     return { overlayId: added.overlayId, url: window.__BREVANT_TEST__.stores.obsServer.urls().overlay(added.overlayId) };`,
    sessionId,
    LANGUAGE,
    SILENCE_MS,
    PLACE,
  );
  const label = `ov-${sessionId}-${overlayId}`;
  await captionWindowListening(session, overlayId);
  const windowHandle = await waitFor(async () => {
    for (const handle of await session.windowHandles()) {
      if (handle === control) continue;
      await session.switchToWindow(handle);
      if ((await session.run("return location.search")).includes(`overlayId=${overlayId}`)) return handle;
    }
    return undefined;
  }, WAIT_MS, "the caption window");
  await session.run(`(${countAppearances})(); return null;`);
  await session.switchToWindow(control);

  const source = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  await keepFeedSockets(source);
  await source.goto(url);
  await source.locator(".caption-viewport").waitFor({ timeout: WAIT_MS });
  await source.evaluate(countAppearances);

  const outputs = {
    "caption window": {
      async lines() {
        await session.switchToWindow(windowHandle);
        try {
          return await session.run(`return [...document.querySelectorAll(".caption-viewport__line")].map((line) => line.textContent);`);
        } finally {
          await session.switchToWindow(control);
        }
      },
      async appearances() {
        await session.switchToWindow(windowHandle);
        try {
          return await session.run("return window.__appearances;");
        } finally {
          await session.switchToWindow(control);
        }
      },
    },
    "browser source": {
      lines: () => source.$$eval(".caption-viewport__line", (found) => found.map((line) => line.textContent)),
      appearances: () => source.evaluate(() => window.__appearances),
    },
  };
  const bothShow = async (expected, what) => {
    for (const [name, output] of Object.entries(outputs)) {
      await waitUntil(output.lines, (lines) => JSON.stringify(lines) === JSON.stringify(expected), WAIT_MS, `the ${name} showing ${what}`);
    }
  };
  const publish = (n) =>
    driven.control("POST", "/publish/translation", { sessionId, language: LANGUAGE, targetLanguage: LANGUAGE, resultId: `burst-${n}`, translatedText: text(n) });
  /** Waits until the stand-in holds the caption subscription once and none has started or stopped for 2 s. */
  const subscriptionSettled = () =>
    waitFor(async () => {
      const live = (await driven.control("GET", "/subscriptions")).filter(
        (entry) => entry.field === "onViewerTranslationUpdate" && entry.variables.sessionId === sessionId,
      );
      const changes = (await driven.records("realtime")).filter((record) => record.event === "started" || record.event === "stopped");
      return live.length === 1 && Date.now() - changes.at(-1).at > 2_000 ? true : undefined;
    }, WAIT_MS, "the caption subscription back, once");
  /** Publishes until a subscription of the session hears it. */
  const publishHeard = (n) => waitFor(async () => ((await publish(n)).delivered > 0 ? true : undefined), WAIT_MS, `a subscription that hears ${text(n)}`);

  // Before the cut: the first caption in both.
  await publishHeard(1);
  await bothShow([text(1)], "the first caption");

  // The cut: both boxes clear while the captions published meanwhile wait in the network.
  const { endsAt } = await driven.control("POST", "/network/blackhole", { ms: BLACKHOLE_MS });
  await bothShow([], "nothing, once the silence cleared the box");
  await sleep(500);
  const box = await source.$eval(".caption-viewport", (element) => {
    const { x, y, width, height } = element.getBoundingClientRect();
    return { x, y, width, height };
  });
  const cleared = await source.screenshot({ clip: box });
  for (let n = 2; n <= HELD + 1; n += 1) await publish(n);
  await sleep(Math.max(0, endsAt - Date.now()));
  await waitFor(async () => ((await driven.control("GET", "/network")).fault === null ? true : undefined), WAIT_MS, "the blackhole over");

  // Once the subscription is back: the held captions again, the first one again, the browser source's feed anew.
  // Whether or not the held ones got through at the end, the outputs then hold the same newest captions.
  await subscriptionSettled();
  for (let n = 2; n <= HELD + 1; n += 1) await publish(n);
  await publish(1);
  await cutFeed(source, WAIT_MS);
  await publishHeard(HELD + 2);
  await bothShow([text(HELD + 1), text(HELD + 2)], "the newest two captions");
  await sleep(1_500);

  // Drawn on screen in both: the caption window's capture holds text, the browser source's box is no longer blank.
  const shot = await waitFor(() => {
    const id = largestWindowTitled(label);
    const captured = id && capture(id);
    const region = captured && captionBox(captured);
    return region && textPixels(captured, region) > 300 ? captured : undefined;
  }, WAIT_MS, "the caption window drawing its captions");
  await savePng(join(shots, "caption-window.png"), shot);
  const drawn = await source.screenshot({ clip: box, path: join(shots, "browser-source.png") });
  assert.ok(!drawn.equals(cleared), "the browser source's box looks as it did while cleared");

  for (const [name, output] of Object.entries(outputs)) {
    assert.deepEqual(await output.lines(), [text(HELD + 1), text(HELD + 2)], `what the ${name} shows at the end`);
    const twice = Object.entries(await output.appearances()).filter(([, times]) => times > 1);
    assert.deepEqual(twice, [], `captions the ${name} showed more than once (marker, times)`);
  }
});
