// The real executable on a virtual display: it starts, its control window loads the embedded page, the page's
// bridge call reaches the native log file, and a second launch hands over and ends with 0.

import assert from "node:assert/strict";
import { test } from "node:test";

import { appHome, launch, readLog, stop } from "./support/app.mjs";
import { waitFor, waitForExit } from "./support/wait.mjs";

test("the control window loads the embedded page and a second launch hands over", async (t) => {
  const { home, env, logFile } = await appHome("brevant-desktop-");
  const first = launch([], env, home);
  t.after(() => stop(first, home));

  const loaded = /^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[webview(::[^\n]*)?\]\[INFO\] #\d+ page: loaded \(path=\/index\.html root=control-panel\)$/m;
  const log = await waitFor(async () => {
    assert.equal(first.exitCode, null, `the application ended early: ${first.stderrText}`);
    const text = await readLog(logFile);
    return loaded.test(text) ? text : undefined;
  }, 60_000, "the page's log line in the log file");
  assert.doesNotMatch(log, /\[(DEBUG|TRACE)\]/);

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
