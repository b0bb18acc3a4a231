// A session's workspace in Chromium against the service stand-in: going live with Chromium's fake
// microphone, viewers, live edits, sharing, overlays served by the real overlay server, taking over a session
// another computer holds, and the protected quit. The bridge harness stands in for the desktop shell and hands
// the obs_* commands to tests/native/overlay_test_server.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { startOverlayServer } from "./support/overlayServer.mjs";
import { PASSWORD, buildDir, pageText, signInToShell, startPanelBrowser } from "./support/panelBrowser.mjs";
import { waitUntil } from "./support/wait.mjs";

const SCREENSHOTS = "panel-screenshots";
const HOST = "live@example.test";
const WAIT_MS = 20_000;

let panel;
let overlayServer;
let soundDir;

const control = (method, route, body) => panel.control(method, route, body);
const shoot = (page, name, language) => panel.shoot(page, name, language);

/**
 * A second of a 440 Hz tone that swells and fades, as a mono 16-bit WAV: the fake microphone plays it in a loop, so
 * that the level the workspace shows keeps changing (Chromium's own fake microphone is silent here).
 */
function swellingTone(rate = 48_000) {
  const samples = new Int16Array(rate);
  for (let n = 0; n < rate; n += 1) samples[n] = Math.round(24_000 * Math.sin((Math.PI * n) / rate) * Math.sin((2 * Math.PI * 440 * n) / rate));
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + samples.byteLength, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(samples.byteLength, 40);
  return Buffer.concat([header, Buffer.from(samples.buffer)]);
}

before(async () => {
  overlayServer = await startOverlayServer(path.join(buildDir, "tests/native/overlay_test_server"), "overlay_test_server");
  soundDir = await mkdtemp(path.join(tmpdir(), "panel-workspace-sound-"));
  const sound = path.join(soundDir, "swelling-tone.wav");
  await writeFile(sound, swellingTone());
  panel = await startPanelBrowser({
    name: "panel-workspace",
    screenshots: SCREENSHOTS,
    args: ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", `--use-file-for-fake-audio-capture=${sound}`],
  });
  await panel.browser.grantPermissions(["clipboard-read", "clipboard-write"], { origin: panel.pageOrigin });
  await panel.browser.exposeFunction("__overlayServer", (command, args) => overlayServer.obsCommand(command, args));
});

after(async () => {
  await panel?.stop();
  overlayServer?.stop();
  if (soundDir) await rm(soundDir, { recursive: true, force: true });
});

/** The harness's records of one command. */
const recorded = (page, command) => page.evaluate((name) => window.__harness.recorded.filter((entry) => entry.command === name), command);

/**
 * A host with one created session, `prepare`d at the stand-in, then signed in on a fresh page; answers the
 * page, the session and what `prepare` answered.
 */
async function signedInWithSession(language, { name = "Sunday", prepare = async () => null } = {}) {
  await control("POST", "/reset");
  await control("POST", "/hosts", { identifier: HOST, password: PASSWORD, profile: { name: "Ana" } });
  const [session] = (await control("POST", "/live/sessions", { identifier: HOST, count: 1, name })).sessions;
  const prepared = await prepare(session);
  const page = await panel.openPanel(language);
  await signInToShell(page, HOST);
  return { page, session, prepared };
}

/** Opens the created session from the list's "Created" filter into its workspace. */
async function openCreated(page, language, session) {
  const t = (key) => pageText(language, key);
  await page.locator(".hosted-session-filters").getByRole("button", { name: t("sessions.filterCreated"), exact: true }).click();
  await page.getByRole("button", { name: `${t("sessions.open")} ${session.sessionName}`, exact: true }).click();
  const workspace = page.getByTestId("session-workspace");
  await workspace.waitFor();
  return workspace;
}

/** Grants the fake microphone and goes live; waits until the workspace reads live. */
async function goLive(workspace, t) {
  await workspace.getByRole("button", { name: t("mic.grantAccess"), exact: true }).click();
  await workspace.getByLabel(t("mic.label"), { exact: true }).waitFor();
  await workspace.getByRole("button", { name: t("workspace.goLive"), exact: true }).click();
  await workspace.locator(".session-workspace-status").getByText(t("workspace.status.live"), { exact: true }).waitFor({ timeout: 30_000 });
}

/**
 * How much of the page under a dialog shows through its body: the dialog's own content is hidden for a moment
 * and its body, inside its border and rounded corners, is read from a screenshot. Answers the largest difference
 * of a channel from the body's most common colour: 0 where nothing under it shows.
 */
async function showingThrough(page, dialog) {
  const box = await dialog.boundingBox();
  const viewport = page.viewportSize();
  const inset = 20;
  const [left, top] = [box.x + inset, box.y + inset];
  const [right, bottom] = [Math.min(box.x + box.width, viewport.width) - inset, Math.min(box.y + box.height, viewport.height) - inset];
  await dialog.evaluate((element) => {
    for (const child of element.children) child.style.visibility = "hidden";
  });
  const shot = await page.screenshot({ clip: { x: left, y: top, width: right - left, height: bottom - top } });
  await dialog.evaluate((element) => {
    for (const child of element.children) child.style.visibility = "";
  });
  return page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    const counts = new Map();
    for (let i = 0; i < pixels.length; i += 4) {
      const colour = (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2];
      counts.set(colour, (counts.get(colour) ?? 0) + 1);
    }
    const common = [...counts].reduce((best, entry) => (entry[1] > best[1] ? entry : best))[0];
    const channels = [(common >> 16) & 255, (common >> 8) & 255, common & 255];
    let largest = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      for (let c = 0; c < 3; c += 1) largest = Math.max(largest, Math.abs(pixels[i + c] - channels[c]));
    }
    return largest;
  }, shot.toString("base64"));
}

async function assertNothingShowsThrough(page, dialog, what) {
  const difference = await showingThrough(page, dialog);
  assert.ok(difference <= 1, `the page under the ${what} shows through its body (a channel ${difference} off its ground)`);
}

for (const language of ["en", "ar"]) {
  const t = (key) => pageText(language, key);

  test(`${language}: a created session goes live with the fake microphone; a viewer is disconnected, the language saved, the session shared, and the quit exits hosting`, async () => {
    const { page, session } = await signedInWithSession(language);
    const { sessionId } = session;
    const workspace = await openCreated(page, language, session);

    const grant = workspace.getByRole("button", { name: t("mic.grantAccess"), exact: true });
    await grant.waitFor();
    await shoot(page, "mic-grant", language);
    await grant.click();
    await workspace.getByLabel(t("mic.label"), { exact: true }).waitFor();

    const since = await panel.lastSeq();
    await workspace.getByRole("button", { name: t("workspace.goLive"), exact: true }).click();
    await workspace.locator(".session-workspace-status").getByText(t("workspace.status.live"), { exact: true }).waitFor({ timeout: 30_000 });
    await waitUntil(async () => (await control("GET", `/records?kind=audio&since=${since}`)).some((record) => record.event === "chunk" && record.bytes > 0), Boolean, WAIT_MS, "audio chunks at the stand-in");

    // A viewer the stand-in adds appears; "Disconnect" asks the service to drop them.
    const [viewer] = (await control("POST", "/live/viewers", { sessionId, viewers: [{ selectedLanguage: "es", name: "Lucía" }] })).viewers;
    await workspace.getByRole("button", { name: pageText(language, "livePanel.disconnect").replace("{{name}}", "Lucía"), exact: true }).click();
    const disconnect = page.getByRole("dialog", { name: t("livePanel.disconnectConfirmTitle") });
    await disconnect.waitFor();
    await shoot(page, "disconnect-dialog", language);
    await disconnect.getByRole("button", { name: t("livePanel.disconnectConfirm"), exact: true }).click();
    const kicks = await waitUntil(() => panel.graphqlCalls("ForceDisconnectUser", since), (calls) => calls.length > 0, WAIT_MS, "ForceDisconnectUser");
    assert.deepEqual(kicks.map(({ variables }) => [variables.sessionId, variables.cognitoUsername]), [[sessionId, viewer.cognitoUsername]]);

    // "Save language" changes the running session's input language at the service.
    const edit = workspace.locator(".session-edit-panel");
    await edit.getByLabel(t("session.language"), { exact: true }).selectOption("es");
    await edit.getByRole("button", { name: t("workspace.saveLanguage"), exact: true }).click();
    const changes = await waitUntil(() => panel.graphqlCalls("UpdateHostSessionLanguage", since), (calls) => calls.length > 0, WAIT_MS, "UpdateHostSessionLanguage");
    assert.deepEqual(changes.map(({ variables }) => [variables.sessionId, variables.inputLanguage]), [[sessionId, "es"]]);

    // Share: the join link goes to the clipboard, the QR code downloads under the session's name.
    await workspace.getByRole("button", { name: t("workspace.shareSession"), exact: true }).click();
    const share = page.getByRole("dialog", { name: t("workspace.shareSession") });
    await share.getByTestId("share-session-qr").waitFor();
    await assertNothingShowsThrough(page, share, "Share dialog");
    const joinLink = await share.locator(".ui-copyable-value").textContent();
    assert.match(joinLink, new RegExp(`/join/${sessionId}(\\?|$)`));
    await share.getByRole("button", { name: t("workspace.copyJoinLink"), exact: true }).click();
    assert.equal(await waitUntil(() => page.evaluate(() => navigator.clipboard.readText()), Boolean, WAIT_MS, "the join link in the clipboard"), joinLink);
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      share.getByRole("button", { name: t("workspace.downloadQrAriaLabel"), exact: true }).click(),
    ]);
    assert.equal(download.suggestedFilename(), `session-${sessionId}-qr.png`);
    await share.getByRole("button", { name: t("dialog.close"), exact: true }).click();

    // The tray's quit is refused while the session is live: the dialog exits hosting, then quits once.
    const quitSince = await panel.lastSeq();
    await page.evaluate(() => window.__harness.emit("quit-requested"));
    const quit = page.getByRole("dialog", { name: t("quit.title") });
    await quit.waitFor();
    await assertNothingShowsThrough(page, quit, "quit dialog");
    await shoot(page, "quit-dialog", language);
    await quit.getByRole("button", { name: t("quit.exitHostingAndQuit"), exact: true }).click();
    await waitUntil(async () => (await recorded(page, "exit_app")).length > 0, Boolean, WAIT_MS, "exit_app");
    const exits = await panel.graphqlCalls("ExitHostSession", quitSince);
    assert.deepEqual(exits.map(({ variables }) => variables.sessionId), [sessionId]);
    // Long enough for a second exit_app to have been sent.
    await page.waitForTimeout(500);
    assert.deepEqual(await recorded(page, "exit_app"), [{ command: "exit_app", refused: false }]);
    await quit.waitFor({ state: "detached" });
    await page.close();
  });

  test(`${language}: an added overlay opens its caption window, sends its config, and its copied address is served`, async () => {
    const { page, session } = await signedInWithSession(language);
    const workspace = await openCreated(page, language, session);
    const overlays = workspace.getByTestId("session-workspace-overlays");
    const add = overlays.getByRole("button", { name: t("workspace.addOverlay"), exact: true });
    await add.waitFor();
    // The form with its four size fields, then back to the caption bar the overlay is added with.
    const obsSize = overlays.getByLabel(t("overlay.obsSize"), { exact: true });
    await obsSize.selectOption("custom");
    await overlays.getByLabel(t("overlay.obsHeight"), { exact: true }).scrollIntoViewIfNeeded();
    await shoot(page, "add-overlay-form", language);
    await obsSize.selectOption("caption");
    await add.click();

    const [created] = await waitUntil(() => recorded(page, "plugin:webview|create_webview_window"), (calls) => calls.length > 0, WAIT_MS, "a caption window");
    const label = created.options.label;
    const configs = await waitUntil(
      async () => (await recorded(page, "plugin:event|emit_to")).filter((call) => call.target === label && call.event.startsWith("overlay-config:")),
      (sent) => sent.length > 0,
      WAIT_MS,
      "config events to the caption window",
    );
    assert.ok(configs.every((call) => typeof call.payload === "object" && call.payload !== null), JSON.stringify(configs));

    const list = workspace.getByTestId("overlay-list-controls");
    const copy = list.getByRole("button", { name: t("overlay.copyObsUrl"), exact: true });
    await waitUntil(() => copy.isEnabled(), Boolean, WAIT_MS, "the overlay server's addresses");
    await copy.click();
    const address = await waitUntil(() => page.evaluate(() => navigator.clipboard.readText()), Boolean, WAIT_MS, "the overlay address in the clipboard");
    assert.match(address, new RegExp(`^http://127\\.0\\.0\\.1:${overlayServer.port}/tab/[^/]+/overlay/[^/?]+`));
    const served = await fetch(address);
    assert.equal(served.status, 200);
    await served.arrayBuffer();

    // The OBS panel's browser-source sizes read as width, "x", height, left to right in every language.
    const hints = workspace.locator(".obs-panel .field-caption", { hasText: /\d+ x \d+/ });
    await hints.nth(1).waitFor();
    for (const hint of await hints.all()) {
      const size = (await hint.textContent()).match(/\d+ x \d+/)[0];
      assertLeftToRight(await drawnEdges(hint, size), `the size "${size}" in the OBS panel`);
    }

    await list.getByRole("button", { name: t("overlay.configure"), exact: true }).click();
    const configure = page.getByRole("dialog", { name: t("overlay.configure") });
    await configure.waitFor();
    await assertNothingShowsThrough(page, configure, "configure dialog");
    await shoot(page, "configure-dialog", language);
    await configure.getByRole("button", { name: t("overlay.closeConfigure"), exact: true }).click();
    await page.close();
  });

  test(`${language}: a session another computer holds is taken over once it confirms`, async () => {
    const { page, session, prepared: computer } = await signedInWithSession(language, {
      name: "Held",
      prepare: async ({ sessionId }) => {
        await control("PUT", "/live/wait-seconds", { seconds: 15 });
        return control("POST", "/live/computer", { sessionId });
      },
    });
    await page.getByRole("button", { name: `${t("sessions.takeOver")} ${session.sessionName}`, exact: true }).click();
    const dialog = page.getByRole("dialog", { name: t("takeover.title") });
    await dialog.getByText(`${t("takeover.waiting")} (15s)`, { exact: true }).waitFor();
    await shoot(page, "takeover-dialog", language);
    const { confirmed } = await control("POST", "/live/computer/confirm", { connectionId: computer.connectionId });
    assert.equal(confirmed.length, 1);
    await page.getByTestId("session-workspace").getByText("Takeover claimed", { exact: true }).waitFor();
    await dialog.waitFor({ state: "detached" });
    await page.close();
  });
}

/**
 * What the page does and draws over `ms` in which nothing changes for the host, as the desktop shell's compositor
 * (WebKitGTK; without a GPU, Mesa's software renderer) meets it each time the page draws: transitions started;
 * text changed outside an SVG (WebKit lays out again the grid and flex boxes around changed HTML text and repaints
 * them whole); boxes whose size changed (the same); and, on screen, every backdrop blur and every rounded clip
 * around a scrolling box, which it applies again on every frame. Only what happens again and again counts: a
 * change seen once (a new latency grade after a beat, say) is news for the host.
 */
function watchWhileNothingChanges(ms) {
  const describe = (element) => `${element.localName}${[...element.classList].map((name) => `.${name}`).join("")}`;
  const sizes = new Map([...document.querySelectorAll("*")].map((element) => [element, `${element.offsetWidth}x${element.offsetHeight}`]));
  const transitions = new Map();
  const onTransition = (event) => {
    const key = `${describe(event.target)} ${event.propertyName}`;
    transitions.set(key, (transitions.get(key) ?? 0) + 1);
  };
  document.addEventListener("transitionrun", onTransition, true);
  const changes = new Map();
  const htmlTexts = new Map();
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      const element = record.target.nodeType === Node.ELEMENT_NODE ? record.target : record.target.parentElement;
      changes.set(element, (changes.get(element) ?? 0) + 1);
      if (record.type !== "attributes" && !element.closest("svg")) htmlTexts.set(element, (htmlTexts.get(element) ?? 0) + 1);
    }
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  const again = (counts) => [...counts].filter(([, count]) => count > 1).map(([key]) => key);
  return new Promise((resolve) => setTimeout(resolve, ms)).then(() => {
    observer.disconnect();
    document.removeEventListener("transitionrun", onTransition, true);
    const resized = again(changes).filter(
      (element) => element instanceof HTMLElement && sizes.has(element) && sizes.get(element) !== `${element.offsetWidth}x${element.offsetHeight}`,
    );
    const shown = [...document.querySelectorAll("*")].filter((element) => element.getClientRects().length > 0);
    const scrolls = (element) => ["auto", "scroll"].includes(getComputedStyle(element).overflowY) && element.scrollHeight > element.clientHeight;
    const roundedClips = shown.filter((element) => {
      const style = getComputedStyle(element);
      return style.overflow !== "visible" && parseFloat(style.borderTopLeftRadius) > 0 && [...element.querySelectorAll("*")].some(scrolls);
    });
    return {
      changedAgain: again(changes).length,
      transitions: again(transitions),
      htmlText: again(htmlTexts).map(describe),
      resized: resized.map(describe),
      blurred: shown.filter((element) => getComputedStyle(element).backdropFilter !== "none").map(describe),
      roundedClips: roundedClips.map(describe),
    };
  });
}

/** How often, over `ms`, the microphone's preview drew its waveform (canvas strokes) and its meter (new levels). */
function countPreviewDrawings(ms) {
  const counts = { waveform: 0, meter: 0 };
  const stroke = CanvasRenderingContext2D.prototype.stroke;
  CanvasRenderingContext2D.prototype.stroke = function (...args) {
    counts.waveform += 1;
    return stroke.apply(this, args);
  };
  const observer = new MutationObserver((records) => (counts.meter += records.length));
  observer.observe(document.querySelector(".mic-picker-meter-fill"), { attributes: true, attributeFilter: ["style"] });
  return new Promise((resolve) => setTimeout(resolve, ms)).then(() => {
    observer.disconnect();
    CanvasRenderingContext2D.prototype.stroke = stroke;
    return counts;
  });
}

/** Counts, in `window.closedAudioContexts`, the audio contexts closed from now on: a capture's stop closes its own. */
function countClosedAudioContexts() {
  window.closedAudioContexts = 0;
  const close = AudioContext.prototype.close;
  AudioContext.prototype.close = function (...args) {
    window.closedAudioContexts += 1;
    return close.apply(this, args);
  };
}

/** Waits until `count` audio contexts have been closed since `countClosedAudioContexts`. */
const audioContextsClosed = (page, count, what) =>
  waitUntil(() => page.evaluate(() => window.closedAudioContexts), (closed) => closed >= count, WAIT_MS, what);

/** The elapsed time as the workspace draws it, in seconds. */
async function elapsedSeconds(elapsed) {
  const [hours, minutes, seconds] = (await elapsed.textContent()).split(":").map(Number);
  return hours * 3600 + minutes * 60 + seconds;
}

test("en: live with nothing changing for the host, the workspace starts no transition and redraws only what changes, the elapsed time and the microphone's preview only while seen", async () => {
  const { page, session } = await signedInWithSession("en");
  const workspace = await openCreated(page, "en", session);
  const t = (key) => pageText("en", key);
  await goLive(workspace, t);
  const elapsed = workspace.locator(".live-panel-elapsed");
  await elapsed.scrollIntoViewIfNeeded();
  // Away from every control, so that nothing is hovered; then long enough for what the pointer left to settle.
  await page.mouse.move(0, 0);
  await page.waitForTimeout(1_000);
  const seen = await page.evaluate(watchWhileNothingChanges, 3_500);
  // The elapsed time changes each second and the microphone's meter with its level: both are watched.
  assert.ok(seen.changedAgain >= 2, JSON.stringify(seen));
  assert.deepEqual(
    { transitions: seen.transitions, htmlText: seen.htmlText, resized: seen.resized, blurred: seen.blurred, roundedClips: seen.roundedClips },
    { transitions: [], htmlText: [], resized: [], blurred: [], roundedClips: [] },
  );
  // The microphone's preview follows the tone's swell, but draws at most four times a second (the worklet reports
  // about twelve): each drawing is a frame the compositor makes whole.
  const drawn = await page.evaluate(countPreviewDrawings, 3_000);
  assert.ok(drawn.waveform >= 2 && drawn.waveform <= 14 && drawn.meter >= 2 && drawn.meter <= 14, JSON.stringify(drawn));
  // A dialog's ground dims what lies under it, without a blur to draw again at each of those frames. Under it the
  // preview, which cannot be seen, stops its capture and draws nothing.
  await page.evaluate(countClosedAudioContexts);
  await workspace.getByRole("button", { name: t("workspace.shareSession"), exact: true }).click();
  const share = page.getByRole("dialog", { name: t("workspace.shareSession") });
  await share.waitFor();
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll("*")].filter((element) => getComputedStyle(element).backdropFilter !== "none").length), 0);
  await audioContextsClosed(page, 1, "the preview's capture stopped under the dialog");
  assert.deepEqual(await page.evaluate(countPreviewDrawings, 1_500), { waveform: 0, meter: 0 });
  await share.getByRole("button", { name: t("dialog.close"), exact: true }).click();
  // Seen again, it captures and draws again.
  await waitUntil(() => page.evaluate(countPreviewDrawings, 1_000), (counts) => counts.waveform > 0 && counts.meter > 0, WAIT_MS, "the preview drawing after the dialog");

  // Scrolled out of view, the time is left as it is; back in view, it is the session's time again.
  const hidden = await elapsed.evaluate((element) => {
    const scroller = element.closest(".app-shell-content");
    scroller.scrollTop += element.getBoundingClientRect().bottom - scroller.getBoundingClientRect().top + 1;
    return element.getBoundingClientRect().bottom < scroller.getBoundingClientRect().top;
  });
  assert.ok(hidden, "the elapsed time scrolled out of view");
  let last;
  const left = await waitUntil(
    async () => {
      const [before, after] = [last, await elapsedSeconds(elapsed)];
      last = after;
      await page.waitForTimeout(1_200);
      return before === after ? after : undefined;
    },
    (value) => value !== undefined,
    WAIT_MS,
    "the elapsed time left as it is out of view",
  );
  const leftAt = Date.now();
  // The microphone's preview above it is out of view too: its capture stopped, it draws nothing.
  await audioContextsClosed(page, 2, "the preview's capture stopped out of view");
  // Long enough for three ticks.
  assert.deepEqual(await page.evaluate(countPreviewDrawings, 3_500), { waveform: 0, meter: 0 });
  assert.equal(await elapsedSeconds(elapsed), left);
  await elapsed.scrollIntoViewIfNeeded();
  const away = Math.floor((Date.now() - leftAt) / 1_000);
  await waitUntil(() => elapsedSeconds(elapsed), (shown) => shown >= left + away, WAIT_MS, `the elapsed time at least ${left + away} s`);
  await page.close();
});

/** A colour as Chromium computes it ("rgb(1, 2, 3)" or "rgba(1, 2, 3, 0.5)") as [r, g, b, alpha]. */
function channels(css) {
  const match = /^rgba?\((\d+), (\d+), (\d+)(?:, ([\d.]+))?\)$/.exec(css);
  assert.ok(match, `a computed colour: ${css}`);
  return [Number(match[1]), Number(match[2]), Number(match[3]), match[4] === undefined ? 1 : Number(match[4])];
}

/** A design token of the page as [r, g, b, 1]: "-rgb" tokens hold three numbers, the others a hex colour. */
async function token(page, name) {
  const value = (await page.evaluate((property) => getComputedStyle(document.documentElement).getPropertyValue(property), name)).trim();
  const hex = /^#([0-9a-f]{6})$/i.exec(value);
  const numbers = hex ? [0, 2, 4].map((at) => parseInt(hex[1].slice(at, at + 2), 16)) : value.split(" ").map(Number);
  assert.equal(numbers.length, 3, `${name} = ${value}`);
  return [...numbers, 1];
}

/** The drawn background and text colour of an element. */
const drawnColours = (locator) =>
  locator.evaluate((element) => {
    const style = getComputedStyle(element);
    return { background: style.backgroundColor, color: style.color };
  });

function assertTint(actual, [r, g, b], alpha, what) {
  const [ar, ag, ab, aa] = channels(actual);
  assert.deepEqual([ar, ag, ab], [r, g, b], `${what}: ${actual}`);
  assert.ok(Math.abs(aa - alpha) < 0.005, `${what}: alpha ${aa}, wanted ${alpha}`);
}

test("en: the live panel's banners, the OBS panel's LAN-mode warning and error line, and the badges draw their tones", async () => {
  const { page, session } = await signedInWithSession("en");
  const { sessionId } = session;
  const workspace = await openCreated(page, "en", session);
  const t = (key) => pageText("en", key);
  await goLive(workspace, t);

  const banner = workspace.locator(".live-panel-banner");
  await control("POST", "/publish/status", { sessionId, type: "SILENCE_DETECTED" });
  await banner.getByText(t("livePanel.silenceDetected"), { exact: true }).waitFor();
  assertTint((await drawnColours(banner)).background, await token(page, "--color-danger-rgb"), 0.14, "silence banner");
  await shoot(page, "banner-silence", "en");
  await control("POST", "/publish/status", { sessionId, type: "AUDIO_RESUMED" });
  await control("POST", "/publish/status", { sessionId, type: "SESSION_ENDING_SOON" });
  await banner.getByText(t("livePanel.endingSoon"), { exact: true }).waitFor();
  assertTint((await drawnColours(banner)).background, await token(page, "--color-warn-rgb"), 0.14, "ending-soon banner");

  const lanSwitch = workspace.getByRole("switch", { name: t("obs.lanModeLabel") });
  await lanSwitch.check();
  try {
    const warning = workspace.locator(".obs-panel-lan-warning");
    await warning.waitFor();
    const drawn = await drawnColours(warning);
    assertTint(drawn.background, await token(page, "--color-warn-rgb"), 0.08, "LAN-mode warning");
    assert.deepEqual(channels(drawn.color), await token(page, "--color-warn"), `LAN-mode warning text: ${drawn.color}`);
    await warning.scrollIntoViewIfNeeded();
    await shoot(page, "lan-warning", "en");
  } finally {
    await lanSwitch.press("Space");
    await workspace.locator(".obs-panel-lan-warning").waitFor({ state: "detached" });
  }

  // A LAN change the server refuses shows the OBS panel's error line.
  await page.evaluate(() => {
    const server = window.__overlayServer;
    window.__overlayServer = (command, args) => (command === "obs_set_lan_mode" ? Promise.reject("Address already in use") : server(command, args));
  });
  await lanSwitch.press("Space");
  const error = workspace.locator(".obs-panel-error");
  await error.waitFor();
  const drawnError = await drawnColours(error);
  assertTint(drawnError.background, await token(page, "--color-danger-rgb"), 0.08, "OBS panel error line");
  assert.deepEqual(channels(drawnError.color), await token(page, "--color-danger"), `OBS panel error text: ${drawnError.color}`);

  const badges = await workspace.locator('.ui-badge[data-tone]:not([data-tone="neutral"])').all();
  assert.ok(badges.length > 0, "the live workspace shows toned badges");
  for (const badge of badges) {
    const tone = await badge.getAttribute("data-tone");
    const drawn = await drawnColours(badge);
    assertTint(drawn.background, await token(page, `--color-${tone}-rgb`), 0.16, `${tone} badge`);
    assert.deepEqual(channels(drawn.color), await token(page, tone === "brand" ? "--color-brand-soft" : `--text-${tone}`), `${tone} badge text`);
  }
  await page.close();
});

/**
 * The left edges, as drawn, of the characters of `value` inside the text of the element: increasing when
 * the value is drawn left to right. Isolate marks around it are skipped.
 */
const drawnEdges = (locator, value) =>
  locator.evaluate((element, wanted) => {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const start = node.data.indexOf(wanted);
      if (start < 0) continue;
      const range = document.createRange();
      return [...wanted].map((_, index) => {
        range.setStart(node, start + index);
        range.setEnd(node, start + index + 1);
        return Math.round(range.getBoundingClientRect().left * 10) / 10;
      });
    }
    return null;
  }, value);

function assertLeftToRight(edges, what) {
  assert.ok(edges, `${what} is shown`);
  assert.ok(edges.every((edge, index) => index === 0 || edge > edges[index - 1]), `${what} drawn left to right: ${edges.join(" ")}`);
}

/**
 * Where the highlight of a focused part is drawn in two screenshots of one field, each with another part
 * focused: the mean x of the pixels where they differ and that screenshot is the farther from the unfocused
 * one. What both share (the field's focus ring) drops out.
 */
async function highlightCentres(page, unfocused, first, second) {
  return page.evaluate(async (shots) => {
    const pixels = async (data) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      return context.getImageData(0, 0, image.width, image.height);
    };
    const [none, a, b] = await Promise.all(shots.map(pixels));
    const distance = (x, y, i) => Math.abs(x.data[i] - y.data[i]) + Math.abs(x.data[i + 1] - y.data[i + 1]) + Math.abs(x.data[i + 2] - y.data[i + 2]);
    const sums = [0, 0];
    const counts = [0, 0];
    for (let i = 0; i < a.data.length; i += 4) {
      if (distance(a, b, i) <= 60) continue;
      const which = distance(a, none, i) > distance(b, none, i) ? 0 : 1;
      sums[which] += (i / 4) % a.width;
      counts[which] += 1;
    }
    return counts.map((count, which) => (count > 0 ? sums[which] / count : null));
  }, [unfocused, first, second].map((shot) => shot.toString("base64")));
}

test("ar: the session id, the connection id, the turn-off time typed into its field and the closing time in the text are drawn left to right", async () => {
  const language = "ar";
  const t = (key) => pageText(language, key);
  const { page, session } = await signedInWithSession(language);
  const workspace = await openCreated(page, language, session);
  // The stand-in's ids are random: the one shown is given a first group of digits and a second that starts with a
  // letter, a first group an Arabic page draws at the id's end unless the id is isolated left to right.
  const sessionIdValue = workspace.locator(".session-workspace-share-id .ui-copyable-value");
  const digitLed = `12345678-abcd${session.sessionId.slice(13)}`;
  await sessionIdValue.evaluate((code, id) => (code.firstChild.data = id), digitLed);
  assertLeftToRight(await drawnEdges(sessionIdValue, digitLed), "the session id");
  // Ids whose first part is all digits: after Arabic text, an unisolated one is drawn with its parts reordered.
  await page.evaluate(() => {
    const randomUUID = crypto.randomUUID.bind(crypto);
    crypto.randomUUID = () => `12345678${randomUUID().slice(8)}`;
  });
  await goLive(workspace, t);

  const status = workspace.locator(".session-workspace-toolbar .ui-status-label");
  const connectionId = await waitUntil(async () => /12345678-[0-9a-f-]{27}/.exec(await status.textContent())?.[0], Boolean, WAIT_MS, "the connection id");
  assertLeftToRight(await drawnEdges(status, connectionId), "the connection id");

  const field = workspace.locator('input[type="time"]');
  await field.fill("12:30");
  await field.scrollIntoViewIfNeeded();
  await field.blur();
  // The focused part of a time field is highlighted: where the highlight moves from the hour to the minute.
  // Right after a change of focus a capture can still show the field as it was (on a busy machine its new
  // picture is not drawn yet), or its ring fading in: a capture counts once it differs from the one of the state
  // before and the next capture gives the same picture.
  const capture = (name, before) => {
    let last;
    return waitUntil(
      async () => {
        const shot = await field.screenshot({ path: path.join(panel.shotsDir, `turn-off-time-${name}.ar.png`) });
        const settled = last?.equals(shot) && !before?.equals(shot);
        last = shot;
        return settled && shot;
      },
      Boolean,
      WAIT_MS,
      `the time field drawn ${name}`,
    );
  };
  const unfocused = await capture("unfocused");
  await field.focus();
  const hourFocused = await capture("hour", unfocused);
  await field.press("Tab");
  const minuteFocused = await capture("minute", hourFocused);
  const [hourX, minuteX] = await highlightCentres(page, unfocused, hourFocused, minuteFocused);
  assert.ok(hourX !== null && minuteX !== null, `the focused part is highlighted (${hourX}, ${minuteX})`);
  assert.ok(hourX < minuteX, `the hour is drawn left of the minute: ${hourX} vs ${minuteX}`);
  await shoot(page, "turn-off-time", language);

  await workspace.getByRole("button", { name: t("deadline.turnOffAt"), exact: true }).click();
  const closes = workspace.getByText(new RegExp(t("deadline.closesAt").split("{{time}}")[0]));
  await closes.waitFor();
  const time = /\d{1,2}:\d{2}\s?[AP]M/.exec(await closes.textContent())?.[0];
  assert.equal(time?.replace(/\s/g, " "), "12:30 PM");
  assertLeftToRight(await drawnEdges(closes, time), "the closing time");
  await page.close();
});
