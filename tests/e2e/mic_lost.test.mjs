// A microphone that goes away while live, in the real application: the test build under Xvfb with WebKitGTK's
// mock microphone, driven through WebKitWebDriver against the service stand-in. The page's microphone requests
// are watched so that the test can end the track in use as an unplugged microphone does (its "ended" event),
// can make every request fail as a computer without a microphone does, and can add a USB microphone that is
// plugged in or out (listed, and opened as the mock one, only while plugged in). The host reads what happened in
// the workspace; the stand-in sees whether the audio goes on, and what the service was told of the stream.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { button, click, panel, startSession, waitForText } from "./support/controlPanel.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
import { openSession, signInAndCreateSession } from "./support/hostSession.mjs";
import { waitFor } from "./support/wait.mjs";

const identifier = "mic-lost-host@example.com";
const password = "mic-lost-pass-1";
const WAIT_MS = 30_000;
const livePanel = panel("session-workspace-live");
const status = `${livePanel}//*[contains(@class, 'session-workspace-status')]/span`;
const detail = `${livePanel}//*[contains(@class, 'session-workspace-status-detail')]`;

let driven;
const run = (body, ...args) => driven.session.run(body, ...args);
const chunks = async (since) => (await driven.records("audio", since)).filter((record) => record.event === "chunk");
const chunksAfter = async (since, count, what) =>
  waitFor(async () => ((await chunks(since)).length >= count ? true : undefined), WAIT_MS, what);
/** Ends the track of the microphone opened last, as its device going away does. */
const unplug = () =>
  run(`const stream = window.__micStreams.at(-1);
       for (const track of stream.getAudioTracks()) track.dispatchEvent(new Event("ended"));
       return window.__micStreams.length;`);

before(async () => {
  driven = await startDrivenApp({ prefix: "brevant-mic-lost-", identifier, password, extraEnv: { BREVANT_MOCK_CAPTURE: "1" } });
  await driven.launch();
});

after(() => driven?.stop());

const USB_MIC = "usb-microphone";
const streamReports = async (since) =>
  (await driven.records("graphql", since))
    .filter((record) => record.operation === "UpdateHostAudioStreamStatus")
    .map((record) => record.variables?.active);
const disconnects = async (since) =>
  (await driven.records("audio", since)).filter((record) => record.event === "disconnected");

test("a microphone that goes away while live: the default one stands in and the host is told; with none, the audio stops with the way back; a start on a stand-in says so and follows the chosen one back", { timeout: 180_000 }, async () => {
  const sessionName = "Microphone lost";
  const sessionId = await signInAndCreateSession(driven.session, { identifier, password, name: sessionName, open: false });
  // Every microphone the page opens is kept; with __noMic set, every request fails as with no microphone. The USB
  // microphone is listed and opens (as the mock one) only while __usbPlugged is set. The requests are watched on
  // the prototype: the web view's navigator.mediaDevices is made anew after a garbage collection while no
  // listener holds it, without anything set on the one before.
  await run(
    `const media = MediaDevices.prototype;
     const open = media.getUserMedia;
     const list = media.enumerateDevices;
     window.__micStreams = [];
     window.__noMic = false;
     window.__usbPlugged = false;
     const notFound = () => new DOMException("Requested device not found", "NotFoundError");
     media.enumerateDevices = async function () {
       return [
         ...(await list.call(this)),
         ...(window.__usbPlugged ? [{ deviceId: ${JSON.stringify(USB_MIC)}, kind: "audioinput", label: "USB microphone", groupId: "usb" }] : []),
       ];
     };
     media.getUserMedia = async function (constraints) {
       if (window.__noMic) throw notFound();
       if (constraints?.audio?.deviceId?.exact === ${JSON.stringify(USB_MIC)}) {
         if (!window.__usbPlugged) throw notFound();
         constraints = { audio: true };
       }
       const stream = await open.call(this, constraints);
       window.__micStreams.push(stream);
       return stream;
     };
     return null;`,
  );
  await openSession(driven.session, sessionId, sessionName);
  await startSession(driven.session);
  await chunksAfter(0, 5, "the first chunks");

  // The microphone goes away: the default one stands in, the workspace says so, and the audio goes on.
  const lostAt = await driven.lastSeq();
  assert.equal(await unplug(), 1);
  await waitForText(driven.session, detail, "Microphone lost — the default microphone is in use", WAIT_MS);
  assert.equal(await run("return window.__micStreams.length;"), 2, "a second microphone opened");
  assert.ok((await driven.logLines()).some((line) => line.includes("captureGraph: the microphone went away")));
  await chunksAfter(lostAt, 20, "chunks from the standing-in microphone");
  await waitForText(driven.session, status, "Live");

  // Now no microphone is left: the audio stops, the host is told what to do, and Retry audio brings it back.
  await run("window.__noMic = true; return null;");
  const noneAt = await driven.lastSeq();
  await unplug();
  await waitForText(driven.session, detail, "Microphone lost — connect a microphone, then Retry audio", WAIT_MS);
  // Nobody is told the stream is live: the audio connection is closed and the service hears the stream stopped.
  await waitFor(async () => ((await disconnects(noneAt)).length > 0 ? true : undefined), WAIT_MS, "the audio socket closed");
  await waitFor(async () => ((await streamReports(noneAt)).includes(false) ? true : undefined), WAIT_MS, "the stream reported stopped");
  const stoppedAt = await driven.lastSeq();
  await new Promise((resolve) => setTimeout(resolve, 1_500));
  assert.ok((await chunks(stoppedAt)).length <= 1, "the audio stopped");

  // A microphone is back, but not the chosen USB one: Retry audio starts on the one that stands in, says so, and
  // moves to the chosen one once it is plugged in.
  await run(`window.__noMic = false; localStorage.setItem("linquora.hostMic.control", ${JSON.stringify(USB_MIC)}); return null;`);
  const retryAt = await driven.lastSeq();
  await click(driven.session, button("Retry audio", livePanel), "Retry audio");
  await waitForText(driven.session, detail, "Microphone lost — the default microphone is in use", WAIT_MS);
  await waitForText(driven.session, status, "Live", WAIT_MS);
  await chunksAfter(retryAt, 10, "chunks after Retry audio");
  assert.deepEqual(await streamReports(retryAt), [true], "the stream reported live again");
  await run(`window.__usbPlugged = true; navigator.mediaDevices.dispatchEvent(new Event("devicechange")); return null;`);
  await waitFor(
    async () => ((await driven.session.findAll(detail, "xpath")).length === 0 ? true : undefined),
    WAIT_MS,
    "the stand-in notice gone",
  );
  assert.ok((await driven.logLines()).some((line) => line.includes("microphoneFallback: the chosen microphone is back")));
  const backAt = await driven.lastSeq();
  await chunksAfter(backAt, 10, "chunks from the chosen microphone");
  await waitForText(driven.session, status, "Live");
});

test("no microphone at the go-live: the host reads that connecting one brings the audio back, and plugging one in does at once", { timeout: 120_000 }, async () => {
  const sessionName = "No microphone";
  await run(
    `const owner = window.__BREVANT_TEST__.listOwningControllers()[0];
     if (owner) await owner.endSession();
     window.__noMic = true;
     window.__usbPlugged = false;
     localStorage.removeItem("linquora.hostMic.control");
     return null;`,
  );
  const sessionId = await signInAndCreateSession(driven.session, { identifier, password, name: sessionName, open: false });
  await openSession(driven.session, sessionId, sessionName);
  await click(driven.session, button("Start Session", livePanel), "Start Session");
  await waitForText(driven.session, detail, "Microphone lost — connect a microphone and the audio comes back by itself", WAIT_MS);
  await waitFor(
    async () => ((await driven.logLines()).some((line) => line.includes("retryAudio: trying by itself")) ? true : undefined),
    WAIT_MS,
    "an attempt of the audio's own retry",
  );
  const statusLine = await run(
    `return document.evaluate(a[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue?.textContent ?? "";`,
    `${livePanel}//*[contains(@class, 'session-workspace-status')]`,
  );
  assert.ok(!statusLine.includes("Retrying by itself"), `one instruction only, not beside "${statusLine}"`);

  // The USB microphone plugged in: the retry tries at once, not at its next turn.
  const pluggedAt = await driven.lastSeq();
  await run(`window.__noMic = false; window.__usbPlugged = true; navigator.mediaDevices.dispatchEvent(new Event("devicechange")); return null;`);
  await waitFor(
    async () => ((await driven.logLines()).some((line) => line.includes("a microphone was plugged in; the audio is tried again now")) ? true : undefined),
    WAIT_MS,
    "the retry woken by the microphone",
  );
  await waitForText(driven.session, status, "Live", WAIT_MS);
  await chunksAfter(pluggedAt, 10, "chunks from the microphone plugged in");
});
