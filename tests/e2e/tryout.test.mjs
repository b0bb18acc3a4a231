// The try-it mode (scripts/run-standin.mjs, what `scripts/run --standin` runs once built) under Xvfb with no
// tray host: the control window closed hides it, and starting the try-it mode again while it runs brings the
// running application's window forward instead of failing on the stand-in's port.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { join } from "node:path";
import { after, test } from "node:test";

import { config, endProcessesWithHome } from "./support/app.mjs";
import { waitFor, waitForExit } from "./support/wait.mjs";
import { largestWindowTitled, mapState, requestClose } from "./support/x11.mjs";

const root = join(import.meta.dirname, "../..");
const tryOutHome = join(root, "build/standin/try-out");
const started = [];

function tryOut() {
  const child = spawn(process.execPath, [join(root, "scripts/run-standin.mjs"), "--mock-mic"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.output = "";
  for (const stream of [child.stdout, child.stderr]) stream.on("data", (chunk) => (child.output += chunk));
  started.push(child);
  return child;
}

after(async () => {
  for (const child of started) if (child.exitCode === null && child.signalCode === null) child.kill("SIGINT");
  await Promise.all(started.map((child) => waitForExit(child, 30_000).catch(() => child.kill("SIGKILL"))));
  await endProcessesWithHome(tryOutHome);
});

test("a second try-it start while one runs brings its hidden window forward and leaves it running", { timeout: 180_000 }, async () => {
  const first = tryOut();
  const id = await waitFor(
    () => {
      assert.equal(first.exitCode, null, `the first try-out ended:\n${first.output}`);
      // A window found may be gone by the time it is looked at while the application starts.
      const found = largestWindowTitled(config.productName);
      try {
        return found && mapState(found) === "IsViewable" ? found : undefined;
      } catch {
        return undefined;
      }
    },
    90_000,
    "the try-out's control window on screen",
  );
  requestClose(id);
  await waitFor(() => (mapState(id) === "IsUnMapped" ? true : undefined), 30_000, "the control window hidden");

  const second = tryOut();
  assert.equal(await waitForExit(second, 60_000), 0, second.output);
  assert.match(second.output, /already runs .*bringing its window forward/);
  assert.doesNotMatch(second.output, /EADDRINUSE/);
  await waitFor(() => (mapState(id) === "IsViewable" ? true : undefined), 30_000, "the control window shown again");
  assert.equal(first.exitCode, null, `the first try-out ended:\n${first.output}`);

  // Ctrl-C still ends the running try-out, its stand-in with it.
  first.kill("SIGINT");
  await waitForExit(first, 30_000);
  assert.match(first.output, /the application ended \(SIGINT\); stopping the stand-in/);
});
