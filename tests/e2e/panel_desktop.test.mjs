// The real executable on a virtual display: the control window shows the sign-in screen, and a click on its
// "Close to tray" button hides the window while the process keeps running.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { test } from "node:test";

import { appHome, config, launch, readLog, stop } from "./support/app.mjs";
import { waitFor } from "./support/wait.mjs";
import { capture, largestWindowTitled, mapState, savePng } from "./support/x11.mjs";

const shotsDir = resolve(import.meta.dirname, "../../build/e2e/panel-screenshots");
const x = (tool, args) => execFileSync(tool, args, { encoding: "utf8" }).trim();

// The brand mark's gold (#FFCA08), give or take the blending of its edges.
function holdsBrandGold({ rgb }) {
  for (let at = 0; at + 2 < rgb.length; at += 3) {
    if (rgb[at] > 240 && Math.abs(rgb[at + 1] - 0xca) < 12 && rgb[at + 2] < 40) return true;
  }
  return false;
}

test("the sign-in screen shows, and Close to tray hides the window while the process runs on", async (t) => {
  const { home, env, logFile } = await appHome("brevant-panel-desktop-", { OVERLAY_KEYCHAIN_MEMORY: "1" });
  const app = launch([], env, home);
  t.after(() => stop(app, home));

  await waitFor(async () => ((await readLog(logFile)).includes("page: loaded") ? true : undefined), 60_000, "the page's log line");
  const id = await waitFor(async () => largestWindowTitled(config.productName), 30_000, "the control window on the display");
  const geometry = x("xdotool", ["getwindowgeometry", "--shell", id]);
  const width = Number(/WIDTH=(\d+)/.exec(geometry)[1]);

  // The sign-in screen paints its gold brand badge; wait until the window's pixels hold it.
  await mkdir(shotsDir, { recursive: true });
  const pixels = await waitFor(async () => {
    const taken = capture(id);
    return holdsBrandGold(taken) ? taken : undefined;
  }, 60_000, "the sign-in screen's brand mark in the window");
  await savePng(join(shotsDir, "desktop-sign-in.png"), pixels);

  // "Close to tray" is the last window button at the top end of the sign-in strip.
  x("xdotool", ["mousemove", "--window", id, String(width - 20), "20", "click", "1"]);
  await waitFor(async () => (mapState(id) !== "IsViewable" ? true : undefined), 10_000, "the window to be unmapped");
  assert.equal(app.exitCode, null, `the application ended: ${app.stderrText}`);
  await new Promise((done) => setTimeout(done, 1_000));
  assert.equal(app.exitCode, null, "the process keeps running in the tray");
});
