// The main road in the real application, clicked through its own windows as a host would: the test build
// under Xvfb with the mock microphone, driven through WebKitWebDriver against the service stand-in, with
// Chromium as the broadcasting software's browser source. A screenshot of each step is kept under
// build/e2e-artefacts/road/.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { chromium } from "playwright-core";

import { artefacts, config } from "./support/app.mjs";
import {
  addCaptionOverlay,
  button,
  chooseInQuitDialogToEnd,
  click,
  copyCompositeUrl,
  createSessionViaDialog,
  openWorkspace,
  panel,
  quitViaTray,
  show,
  signInByCode,
  startSession,
  waitForElement,
  waitForText,
  withRole,
} from "./support/controlPanel.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
import { chromiumOptions } from "./support/overlayServer.mjs";
import { waitFor } from "./support/wait.mjs";
import { capture, clipboardText, largestWindowTitled, savePng, windowsTitledFrom } from "./support/x11.mjs";

const identifier = "road-host@example.com";
const shots = join(artefacts, "road");
const CAPTIONS = { ar: "مرحبا بكم في خدمة الليلة", es: "Bienvenidos al servicio de esta noche" };

let driven;
let browser;

const liveStatus = `${panel("session-workspace-live")}//*[contains(@class, 'session-workspace-status')]`;

// Two captures that differ in no more than a text caret's worth of pixels.
function nearlySame(a, b) {
  if (a.rgb.length !== b.rgb.length) return false;
  let differing = 0;
  for (let at = 0; at < a.rgb.length && differing <= 3_000; at += 1) if (a.rgb[at] !== b.rgb[at]) differing += 1;
  return differing <= 3_000;
}

// The control window as the display shows it, with the element matched by `xpath` scrolled into view
// first. The display may lag the page by a while on a busy machine (the driver's screenshots too): the
// picture is kept once it has stayed (nearly) the same for about a second, or after eight seconds.
async function shot(name, xpath) {
  if (xpath) await show(driven.session, xpath);
  const id = await waitFor(() => largestWindowTitled(config.productName), 10_000, "the control window");
  let picture = capture(id);
  for (let still = 0, deadline = Date.now() + 8_000; still < 4 && Date.now() < deadline; ) {
    await sleep(250);
    const next = capture(id);
    still = nearlySame(next, picture) ? still + 1 : 0;
    picture = next;
  }
  await savePng(join(shots, `${name}.png`), picture);
}
const records = (kind, since) => driven.records(kind, since);
const logLines = () => driven.logLines();
const chunks = async (since) => (await records("audio", since)).filter((record) => record.event === "chunk");
const localDate = (now = new Date()) =>
  [now.getFullYear(), now.getMonth() + 1, now.getDate()].map((part) => String(part).padStart(2, "0")).join("-");

// Sharp changes of brightness between neighbouring pixels of a capture: a plain box has a few along its
// edges, drawn text many along its strokes.
const edges = ({ width, rgb }) => {
  let count = 0;
  for (let at = 3; at + 2 < rgb.length; at += 3) {
    if (at % (width * 3) === 0) continue;
    const here = rgb[at] + rgb[at + 1] + rgb[at + 2];
    const left = rgb[at - 3] + rgb[at - 2] + rgb[at - 1];
    if (Math.abs(here - left) > 240) count += 1;
  }
  return count;
};

before(async () => {
  await mkdir(shots, { recursive: true });
  driven = await startDrivenApp({ prefix: "brevant-road-", identifier, extraEnv: { BREVANT_MOCK_CAPTURE: "1" } });
});

after(async () => {
  await browser?.close();
  await driven?.stop();
});

test("the host signs in, goes live, shows captions in a caption window and a browser source, is taken over, takes back and quits", { timeout: 300_000 }, async () => {
  await driven.launch();
  try {
    await road();
  } catch (error) {
    // What the control window showed when the road broke off.
    await shot("failed").catch(() => {});
    throw error;
  }
});

async function road() {
  const { session } = driven;

  // 1. Sign in by one-time code, after a wrong one.
  await signInByCode(driven, identifier, {
    wrongCodeFirst: true,
    onRefused: async (error) => {
      assert.equal(error, "Invalid code. Please try again.");
      await shot("1-wrong-code");
    },
  });
  await shot("1-signed-in");

  // 2. A session made in the new-session dialog, its name tags expanded; its workspace opened; Start Session.
  const name = await createSessionViaDialog(session, { venue: "Harbour Chapel", name: "Road {date} at {venue}", language: "English" });
  assert.equal(name, `Road ${localDate()} at Harbour Chapel`);
  await openWorkspace(session, name);
  const { sessionId } = (await driven.control("GET", "/live/sessions")).find((entry) => entry.sessionName === name);
  const idBox = await waitForElement(session, "//*[contains(@class, 'session-workspace-share-id')]//code");
  assert.equal(await session.property(idBox, "textContent"), sessionId);
  await shot("2-workspace");
  const startedAt = await driven.lastSeq();
  await startSession(session);
  await shot("2-live", liveStatus);

  // 3. The stand-in receives the audio handshake and PCM chunks of the mock microphone.
  const metadata = await waitFor(async () => (await records("audio", startedAt)).find((record) => record.event === "metadata"), 20_000, "the audio metadata");
  assert.equal(metadata.metadata.sessionId, sessionId);
  const streamed = await waitFor(async () => ((await chunks(startedAt)).length >= 5 ? chunks(startedAt) : undefined), 20_000, "five chunks");
  assert.ok(streamed.every((chunk) => chunk.bytes === 8192) && streamed.some((chunk) => chunk.peak > 0), "whole, non-silent chunks");
  await shot("3-streaming", liveStatus);

  // 4. Two caption overlays, one right-to-left; the stand-in answers a translation in each language.
  await addCaptionOverlay(session, "Arabic");
  await addCaptionOverlay(session, "Spanish");
  const windows = await waitFor(() => {
    const found = Object.values(windowsTitledFrom(`ov-${sessionId}-`));
    return found.length === 2 ? found : undefined;
  }, 30_000, "two caption windows");
  const plain = windows.map((id) => edges(capture(id)));
  const speak = async () => {
    for (const [language, translatedText] of Object.entries(CAPTIONS)) {
      await waitFor(async () => {
        const { delivered } = await driven.control("POST", "/publish/translation", {
          sessionId, language, translatedText, isPartial: false, resultId: `road-${language}`,
        });
        return delivered > 0 ? true : undefined;
      }, 30_000, `a live ${language} caption subscription`);
    }
  };
  await speak();
  // A caption window that was not yet listening when a caption came misses it and shows the next one: the
  // stand-in speaks again every few seconds until both windows have drawn text, each time under the same
  // result id, so that whoever heard it more than once merges the repeats into one line.
  let spokenAt = Date.now();
  const drawn = await waitFor(async () => {
    const pictures = windows.map((id) => capture(id));
    if (pictures.every((picture, index) => edges(picture) > plain[index] + 400)) return pictures;
    if (Date.now() - spokenAt > 3_000) {
      await speak();
      spokenAt = Date.now();
    }
    return undefined;
  }, 20_000, "caption text drawn in both caption windows");
  for (const [index, picture] of drawn.entries()) await savePng(join(shots, `4-caption-window-${index + 1}.png`), picture);
  await shot("4-overlays", "//h4[normalize-space(.)='Overlay URLs']");

  // The OBS panel's copy button puts the composite address on the clipboard; Chromium shows both captions.
  const shownUrl = await copyCompositeUrl(session);
  const copied = await waitFor(() => {
    try {
      return clipboardText();
    } catch {
      return undefined;
    }
  }, 10_000, "the copied address on the clipboard");
  assert.equal(copied, shownUrl);
  assert.match(copied, /^http:\/\/[^/:]+:\d+\/tab\/[^/?]+\?/);
  browser = await chromium.launch(chromiumOptions);
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  await page.goto(copied);
  await page.locator('.caption-viewport[data-language="ar"] p[dir="rtl"]', { hasText: CAPTIONS.ar }).waitFor({ timeout: 20_000 });
  await page.locator('.caption-viewport[data-language="es"] p[dir="ltr"]', { hasText: CAPTIONS.es }).waitFor({ timeout: 20_000 });
  await page.screenshot({ path: join(shots, "4-browser-source.png") });
  // Added the same way, the two overlays stand apart on the composite: neither box draws over the other.
  const [first, second] = await page.locator(".caption-viewport").evaluateAll((boxes) =>
    boxes.map((box) => {
      const { top, bottom } = box.getBoundingClientRect();
      return { top, bottom };
    }),
  );
  assert.ok(first.bottom <= second.top || second.bottom <= first.top, `the caption boxes overlap: ${JSON.stringify([first, second])}`);

  // 5. Another computer takes the session over: the workspace shows it, the audio stops, protection goes off.
  const protectionOff = async () => (await logLines()).filter((line) => line.endsWith("set_quit_protection: protected=false")).length;
  const offBefore = await protectionOff();
  const { connectionId: otherComputer } = await driven.control("POST", "/live/computer/claim", { sessionId, onRequest: "confirm" });
  await waitForText(session, "//*[contains(@class, 'session-workspace-status-detail')]", "Session ended remotely");
  await shot("5-taken-over", liveStatus);
  await waitForText(session, withRole("status"), "was taken over elsewhere — take back?");
  await shot("5-take-back-offered");
  await waitFor(async () => ((await protectionOff()) > offBefore ? true : undefined), 20_000, "quit protection off");
  const stoppedAt = await driven.lastSeq();
  await new Promise((resolve) => setTimeout(resolve, 1_000));
  assert.equal((await chunks(stoppedAt)).length, 0, "no chunks after the take-over");

  // 6. Take it back from the session list, then Quit from the tray: Exit hosting & quit.
  assert.deepEqual(await driven.control("POST", "/live/computer/beat", { connectionId: otherComputer }), { success: true });
  const backAt = await driven.lastSeq();
  await click(session, button("Take back"), "Take back");
  await waitForText(session, liveStatus, "Live", 60_000);
  await waitFor(async () => ((await chunks(backAt)).length > 0 ? true : undefined), 20_000, "chunks again after taking back");
  await shot("6-taken-back", liveStatus);
  await quitViaTray(driven, { hosting: true });
  await shot("6-quit-dialog");
  assert.equal(await chooseInQuitDialogToEnd(driven, "Exit hosting & quit"), "0");
  const exits = (await records("graphql", backAt)).filter((record) => record.operation === "ExitHostSession");
  assert.equal(exits.length, 1);
  assert.equal(exits[0].variables.sessionId, sessionId);
}
