// Caption windows in the real application (the test build under Xvfb, driven through WebKitWebDriver against the
// service stand-in): three caption windows share one web process, never the control window's; killed, that
// process takes every caption page with it, and every caption window draws captions again from one new process
// while the control window keeps its page.
import assert from "node:assert/strict";
import { mkdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { artefacts } from "./support/app.mjs";
import { captionBox, textPixels } from "./support/captionShots.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
import { processesWithHome } from "./support/processes.mjs";
import { webProcessesOf } from "./support/session.mjs";
import { waitFor } from "./support/wait.mjs";
import { capture, largestWindowTitled, savePng } from "./support/x11.mjs";

const identifier = "caption-process-host@example.com";
const password = "caption-process-pass-1";
const WAIT_MS = 30_000;
// Three windows one above the other, apart on the screen so that each capture shows its own window alone.
const PLACES = [{ x: 40, y: 20 }, { x: 40, y: 380 }, { x: 40, y: 740 }];

let driven;
let appPid;
let sessionId;
const run = (body, ...args) => driven.session.run(body, ...args);

/** The application's own process (the driver starts it under a wrapper). */
async function applicationPid() {
  for (const pid of await processesWithHome(driven.home.home)) {
    if ((await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "")).trim() === "brevant-overlay") return pid;
  }
  throw new Error("the application is not running");
}

/** The application's web processes once the same set has been seen for a second. */
async function settledWebProcesses() {
  let previous = "";
  let since = Date.now();
  return waitFor(async () => {
    const now = (await webProcessesOf(appPid)).sort((a, b) => a - b);
    if (now.join() !== previous) [previous, since] = [now.join(), Date.now()];
    return Date.now() - since >= 1_000 ? now : undefined;
  }, WAIT_MS, "the web processes to settle");
}

/** Publishes a caption at the stand-in until the session's overlays hear it. */
function publish(text, resultId) {
  return waitFor(async () => {
    const { delivered } = await driven.control("POST", "/publish/translation", { sessionId, language: "en", translatedText: text, resultId });
    return delivered > 0 ? true : undefined;
  }, WAIT_MS, "the overlays' translation subscription");
}

/**
 * Waits until the caption window's capture holds the caption's text and differs from `not`; answers the capture.
 * A window that was not listening yet when the caption came misses it, so the caption is published again every
 * few seconds under its result id, which a window that heard it already merges into the same line.
 */
function captionDrawn(windowId, caption, what, not) {
  let publishedAt = Date.now();
  return waitFor(async () => {
    const shot = capture(windowId);
    const box = captionBox(shot);
    if (box && textPixels(shot, box) > 300 && !(not && shot.rgb.equals(not.rgb))) return shot;
    if (Date.now() - publishedAt > 3_000) {
      await publish(caption.text, caption.resultId);
      publishedAt = Date.now();
    }
    return undefined;
  }, WAIT_MS, what);
}

before(async () => {
  await mkdir(artefacts, { recursive: true });
  driven = await startDrivenApp({ prefix: "brevant-caption-process-", identifier, password, extraEnv: { BREVANT_MOCK_CAPTURE: "1" } });
  await driven.launch();
  appPid = await applicationPid();
  const signedIn = await run(
    `const { auth } = window.__BREVANT_TEST__.stores;
     await auth.signInWithPassword(a[0], a[1]);
     return auth.isAuthenticated;`,
    identifier,
    password,
  );
  assert.equal(signedIn, true);
  sessionId = await run(
    `const { host } = window.__BREVANT_TEST__.stores;
     const created = await host.createSession({ venueId: "venue-harbour", sessionName: "Caption process", inputLanguage: "en",
       sendTranscription: false, sendSummary: false, sendStats: false, shareWifi: false });
     if (!created) throw new Error(host.error);
     return created.sessionId;`,
  );
  assert.equal(await run("return window.__BREVANT_TEST__.getLifecycleController(a[0]).goLive(a[0]);", sessionId), "live");
});
after(() => driven?.stop());

test("caption windows share one web process apart from the control window's and recover together when it is killed", { timeout: 300_000 }, async () => {
  const [control, ...others] = await settledWebProcesses();
  assert.deepEqual(others, [], "the control window alone has a web process");

  const windows = [];
  for (const place of PLACES) {
    const overlayId = await run(
      `const added = await window.__BREVANT_TEST__.getOverlayOrchestration().addOverlay(a[0], "en", "translation", { windowPosition: a[1] });
       return added.overlayId;`,
      sessionId,
      place,
    );
    const label = `ov-${sessionId}-${overlayId}`;
    windows.push({ label, id: await waitFor(() => largestWindowTitled(label), WAIT_MS, `the caption window ${label}`) });
  }
  const withCaptions = await settledWebProcesses();
  assert.equal(withCaptions.length, 2, `one web process for the control window and one for the three caption windows: ${withCaptions}`);
  assert.ok(withCaptions.includes(control), "the control window keeps its own web process");
  const [shared] = withCaptions.filter((pid) => pid !== control);

  const welcome = { text: "Welcome to the harbour", resultId: "r-before" };
  await publish(welcome.text, welcome.resultId);
  const before = [];
  for (const { label, id } of windows) before.push(await captionDrawn(id, welcome, `the caption in ${label}`));

  // The log's lines end with an empty one, where the next line will begin.
  const since = (await driven.logLines()).length - 1;
  process.kill(shared, "SIGKILL");
  let crashLines = [];
  await waitFor(async () => {
    crashLines = (await driven.logLines()).slice(since).filter((line) => line.includes("the web process ended"));
    return crashLines.length >= windows.length ? true : undefined;
  }, WAIT_MS, "a crash line of every caption window").catch((error) => {
    throw new Error(`${error.message}; seen: ${crashLines.join("\n")}`);
  });
  for (const { label } of windows) {
    assert.ok(crashLines.some((line) => line.endsWith(`[shell::webview][ERROR] window ${label}: the web process ended (it crashed); reloading the page`)), `${label} in ${crashLines}`);
  }
  assert.ok(!crashLines.some((line) => line.includes("window control:")), "the control window's page lives on");

  const recovered = await settledWebProcesses();
  assert.equal(recovered.length, 2, `the caption windows share one new web process: ${recovered}`);
  assert.ok(recovered.includes(control) && !recovered.includes(shared), `control ${control} kept, ${shared} gone: ${recovered}`);
  // The driver ends its session with a crashed page, so from here on the windows are judged from outside: each
  // is still the window it was, and its page is new, as a caption published now draws in every window.
  for (const { label, id } of windows) assert.equal(largestWindowTitled(label), id, `${label} keeps its window`);
  const ferry = { text: "The ferry leaves at noon from the northern pier", resultId: "r-after" };
  await publish(ferry.text, ferry.resultId);
  for (const [index, { label, id }] of windows.entries()) {
    const shot = await captionDrawn(id, ferry, `the new caption in ${label}`, before[index]);
    await savePng(join(artefacts, `caption-process-window-${index + 1}.png`), shot);
  }
});
