// The real executable on a virtual display: the control window shows the sign-in screen, and a click on its
// "Close to tray" button hides the window while the process keeps running.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { test } from "node:test";

import { appHome, config, launch, readLog, stop } from "./support/app.mjs";
import { waitFor } from "./support/wait.mjs";

const shotsDir = resolve(import.meta.dirname, "../../build/e2e/panel-screenshots");
const x = (tool, args) => execFileSync(tool, args, { encoding: "utf8" }).trim();

function controlWindow() {
  try {
    return x("xdotool", ["search", "--all", "--onlyvisible", "--name", `^${config.productName}$`]).split("\n")[0] || undefined;
  } catch {
    return undefined;
  }
}

const mapState = (id) => /Map State: (\w+)/.exec(x("xwininfo", ["-id", id]))?.[1];

test("the sign-in screen shows, and Close to tray hides the window while the process runs on", async (t) => {
  const { home, env, logFile } = await appHome("brevant-panel-desktop-", { OVERLAY_KEYCHAIN_MEMORY: "1" });
  const app = launch([], env, home);
  t.after(() => stop(app, home));

  await waitFor(async () => ((await readLog(logFile)).includes("page: loaded") ? true : undefined), 60_000, "the page's log line");
  const id = await waitFor(async () => controlWindow(), 30_000, "the control window on the display");
  const geometry = x("xdotool", ["getwindowgeometry", "--shell", id]);
  const width = Number(/WIDTH=(\d+)/.exec(geometry)[1]);

  // The sign-in screen paints its gold brand badge; wait until the window's pixels hold it.
  await mkdir(shotsDir, { recursive: true });
  const shot = join(shotsDir, "desktop-sign-in.png");
  await waitFor(async () => {
    x("import", ["-window", id, shot]);
    const gold = x("convert", [shot, "-fill", "black", "+opaque", "#FFCA08", "-fill", "white", "-opaque", "#FFCA08", "-format", "%[fx:mean]", "info:"]);
    return Number(gold) > 0 ? true : undefined;
  }, 60_000, "the sign-in screen's brand mark in the window");

  // "Close to tray" is the last window button at the top end of the sign-in strip.
  x("xdotool", ["mousemove", "--window", id, String(width - 20), "20", "click", "1"]);
  await waitFor(async () => (mapState(id) !== "IsViewable" ? true : undefined), 10_000, "the window to be unmapped");
  assert.equal(app.exitCode, null, `the application ended: ${app.stderrText}`);
  await new Promise((done) => setTimeout(done, 1_000));
  assert.equal(app.exitCode, null, "the process keeps running in the tray");
});
