// A microphone that goes away while live, in the real application: the test build under Xvfb with WebKitGTK's
// mock microphone, driven through WebKitWebDriver against the service stand-in. The page's microphone requests
// are watched so that the test can end the track in use as an unplugged microphone does (its "ended" event),
// and can make every request fail as a computer without a microphone does. The host reads what happened in the
// workspace; the stand-in sees whether the audio goes on.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { button, click, panel, startSession, waitForText } from "./support/controlPanel.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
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

test("a microphone that goes away while live: the default one stands in and the host is told; with none, the audio stops with the way back", { timeout: 180_000 }, async () => {
  const sessionName = "Microphone lost";
  await run(
    `const { auth, host, selection } = window.__BREVANT_TEST__.stores;
     await auth.signInWithPassword(a[0], a[1]);
     const created = await host.createSession({ venueId: "venue-harbour", sessionName: a[2], inputLanguage: "en",
       sendTranscription: false, sendSummary: false, sendStats: false, shareWifi: false });
     if (!created) throw new Error(host.error);
     // Every microphone the page opens is kept; with __noMic set, every request fails as with no microphone.
     const media = navigator.mediaDevices;
     const open = media.getUserMedia.bind(media);
     window.__micStreams = [];
     window.__noMic = false;
     media.getUserMedia = async (constraints) => {
       if (window.__noMic) throw new DOMException("Requested device not found", "NotFoundError");
       const stream = await open(constraints);
       window.__micStreams.push(stream);
       return stream;
     };
     selection.select({ sessionId: created.sessionId, sessionName: a[2] });
     return created.sessionId;`,
    identifier,
    password,
    sessionName,
  );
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
  await unplug();
  await waitForText(driven.session, detail, "Microphone lost — connect a microphone, then Retry audio", WAIT_MS);
  const stoppedAt = await driven.lastSeq();
  await new Promise((resolve) => setTimeout(resolve, 1_500));
  assert.ok((await chunks(stoppedAt)).length <= 1, "the audio stopped");
  await run("window.__noMic = false; return null;");
  const retryAt = await driven.lastSeq();
  await click(driven.session, button("Retry audio", livePanel), "Retry audio");
  await waitForText(driven.session, status, "Live", WAIT_MS);
  await chunksAfter(retryAt, 10, "chunks after Retry audio");
});
