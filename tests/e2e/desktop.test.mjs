// The real executable on a virtual display: it starts, its control window loads the embedded page, the page's
// bridge call reaches the native log file, a second launch hands over and ends with 0, a killed web process
// brings the page back, and Japanese text is drawn with real glyphs.

import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";

import { appHome, artefacts, config, launch, readLog, stop } from "./support/app.mjs";
import { chooseTrayItem, webProcessesOf } from "./support/session.mjs";
import { waitFor, waitForExit } from "./support/wait.mjs";
import { capture, largestWindowTitled, savePng } from "./support/x11.mjs";

const pageLoaded = /^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[webview(::[^\n]*)?\]\[INFO\] #\d+ page: loaded \(path=\/index\.html root=control-panel\)$/gm;
const pageLoads = (text) => text.match(pageLoaded)?.length ?? 0;

// Waits until the log holds `count` start-up lines of the control page; answers the log's text.
function waitForPageLoads(child, logFile, count) {
  return waitFor(async () => {
    assert.equal(child.exitCode, null, `the application ended early: ${child.stderrText}`);
    const text = await readLog(logFile);
    return pageLoads(text) >= count ? text : undefined;
  }, 60_000, `${count} start-up line(s) of the control page in the log file`);
}

test("the control window loads the embedded page and a second launch hands over", async (t) => {
  const { home, env, logFile } = await appHome("brevant-desktop-");
  const first = launch([], env, home);
  t.after(() => stop(first, home));

  await waitForPageLoads(first, logFile, 1);

  const second = launch(["--from-test"], env, home);
  const code = await waitForExit(second, 30_000);
  assert.equal(code, 0, `second launch: ${second.stderrText}`);
  assert.equal(first.exitCode, null, "the first instance keeps running");
  await waitFor(async () => {
    const text = await readLog(logFile);
    const handed = text.includes("[shell::single_instance][INFO] single_instance: handed the launch to the running instance");
    const received = text.includes("[shell::single_instance][INFO] single_instance: a second launch handed over");
    return handed && received ? true : undefined;
  }, 10_000, "both sides of the hand-over in the shared log file");
});

test("a log directory that cannot be created stops the start-up before any window", async (t) => {
  const { home, env } = await appHome("brevant-desktop-", { XDG_STATE_HOME: "/dev/null" });
  const child = launch([], env, home);
  t.after(() => stop(child, home));
  const code = await waitForExit(child, 30_000);
  assert.equal(code, 1);
  assert.match(child.stderrText, /^error while building the application: the log plugin could not be initialised: cannot create the log directory \/dev\/null\//m);
});

test("a killed web process brings the control page back, and the tray's Quit still ends the application", async (t) => {
  const { home, env, logFile } = await appHome("brevant-desktop-");
  const app = launch([], env, home);
  t.after(() => stop(app, home));
  await waitForPageLoads(app, logFile, 1);

  const [web] = await webProcessesOf(app.pid);
  assert.ok(web, "the application has a web process");
  process.kill(web, "SIGKILL");
  const log = await waitForPageLoads(app, logFile, 2);
  assert.match(log, /\[shell::webview\]\[ERROR\] window control: the web process ended \(it crashed\); reloading the page$/m);
  assert.ok(!(await webProcessesOf(app.pid)).includes(web), "the killed web process is gone");

  chooseTrayItem(app.pid, "Quit");
  assert.equal(await waitForExit(app, 30_000), 0, `after the tray's Quit: ${app.stderrText}`);
  assert.match(await readLog(logFile), /\[velorin_lib\]\[INFO\] tray: quit \(protected=false\)$/m);
});

// The control page's first screen, once two captures in a row agree; the application then ends, so that no
// other window covers the next one.
async function firstScreen({ env, home, logFile }) {
  const app = launch([], env, home);
  try {
    await waitForPageLoads(app, logFile, 1);
    const id = await waitFor(() => largestWindowTitled(config.productName), 30_000, "the control window");
    let previous;
    return await waitFor(() => {
      const shot = capture(id);
      const settled = previous && inked(shot) > 0 && shot.rgb.equals(previous.rgb);
      previous = shot;
      return settled ? shot : undefined;
    }, 30_000, "the control window's text on screen");
  } finally {
    await stop(app, home);
  }
}

const brightness = (rgb, i) => rgb[i] + rgb[i + 1] + rgb[i + 2];
// Pixels drawn lighter than the page's black background.
const inked = ({ rgb }) => {
  let count = 0;
  for (let i = 0; i < rgb.length; i += 3) if (brightness(rgb, i) > 60) count += 1;
  return count;
};

// The same page drawn where no font has Japanese glyphs: the .notdef boxes ("tofu") stand in for them.
const withoutJapaneseFonts = `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="no">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont><glob>*CJK*</glob></rejectfont></selectfont>
</fontconfig>
`;

test("with the language set to Japanese the control page draws real glyphs, not boxes", async () => {
  await mkdir(artefacts, { recursive: true });
  const japanese = { LANG: "ja_JP.UTF-8", LANGUAGE: "ja" };
  const shot = await firstScreen(await appHome("brevant-desktop-ja-", japanese));
  await savePng(join(artefacts, "desktop-ja.png"), shot);

  const fontsConf = join(artefacts, "fonts-without-japanese.conf");
  await writeFile(fontsConf, withoutJapaneseFonts);
  const tofu = await firstScreen(await appHome("brevant-desktop-tofu-", { ...japanese, FONTCONFIG_FILE: fontsConf }));
  await savePng(join(artefacts, "desktop-ja-without-fonts.png"), tofu);

  assert.equal(shot.width, tofu.width);
  assert.equal(shot.height, tofu.height);
  let differing = 0;
  let either = 0;
  for (let i = 0; i < shot.rgb.length; i += 3) {
    const a = brightness(shot.rgb, i);
    const b = brightness(tofu.rgb, i);
    if (a <= 60 && b <= 60) continue;
    either += 1;
    if (Math.abs(a - b) > 60) differing += 1;
  }
  assert.ok(inked(shot) > 200, `too little text on screen: ${inked(shot)} pixels`);
  // The sign-in card's controls draw alike in both runs; only the Japanese text differs, by thousands of pixels.
  assert.ok(differing > 1500, `the text looks like the boxes drawn without Japanese fonts: ${differing} of ${either} pixels differ`);
});
