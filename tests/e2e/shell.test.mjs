// The shell in the real application under Xvfb: the start-up line in the log file, the overlay server on
// its port, and a second launch bringing the hidden control window back.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { appHome, config, launch, readLog, stop } from "./support/app.mjs";
import { listensOn } from "./support/session.mjs";
import { waitFor, waitForExit } from "./support/wait.mjs";
import { largestWindowTitled, mapState, requestClose } from "./support/x11.mjs";

let shell;
let app;

before(async () => {
  shell = await appHome("brevant-shell-", { OVERLAY_KEYCHAIN_MEMORY: "1" });
  app = launch([], shell.env, shell.home);
  await waitFor(async () => {
    assert.equal(app.exitCode, null, `the application ended at start-up: ${app.stderrText}`);
    return (await readLog(shell.logFile)).includes("[velorin_lib][INFO] startup:") ? true : undefined;
  }, 60_000, "the start-up line in the log file");
});

after(() => stop(app, shell.home));

test("the start-up line is the first line the shell logs", async () => {
  const shellLines = (await readLog(shell.logFile)).split("\n").filter((line) => line.includes("[velorin_lib]"));
  assert.match(
    shellLines[0],
    new RegExp(String.raw`^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[velorin_lib\]\[INFO\] startup: ${config.productName} launching$`),
  );
});

test("the overlay server answers on port 4984", async () => {
  // The port must be this application's listener, not one of another copy that holds it.
  await waitFor(async () => ((await listensOn(app.pid, 4984)) ? true : undefined), 30_000, "this application listening on 4984");
  const response = await waitFor(
    () => fetch("http://127.0.0.1:4984/").catch(() => undefined),
    30_000,
    "the overlay server on 127.0.0.1:4984",
  );
  // Any HTTP answer: which one depends on the route and on the LAN mode the control window applies.
  assert.equal(typeof response.status, "number");
  await response.body?.cancel();
});

test("a second launch brings the hidden control window back", async () => {
  const id = await waitFor(() => largestWindowTitled(config.productName), 30_000, "the control window");
  await waitFor(() => (mapState(id) === "IsViewable" ? true : undefined), 30_000, "the control window on screen");
  requestClose(id);
  await waitFor(() => (mapState(id) === "IsUnMapped" ? true : undefined), 30_000, "the control window hidden");
  assert.equal(app.exitCode, null, "closing the control window ended the application");

  const second = launch([], shell.env, shell.home);
  assert.equal(await waitForExit(second, 30_000), 0, `second launch: ${second.stderrText}`);
  await waitFor(() => (mapState(id) === "IsViewable" ? true : undefined), 30_000, "the control window shown again");
  assert.equal(app.exitCode, null);
});
