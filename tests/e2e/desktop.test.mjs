// The real executable on a virtual display: it starts, its control window loads the embedded page, the page's
// bridge call reaches the native log file, and a second launch hands over and ends with 0.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { waitFor, waitForExit } from "./support/wait.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const executable = join(root, "build/brevant-overlay");
const config = JSON.parse(await readFile(join(root, "config/app.json"), "utf8"));

// A home of its own, so that the test neither reads nor writes the user's state.
async function desktopHome() {
  const home = await mkdtemp(join(tmpdir(), "brevant-desktop-"));
  const runtime = join(home, "runtime");
  await mkdir(runtime, { mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_STATE_HOME: join(home, "state"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_RUNTIME_DIR: runtime,
    NO_AT_BRIDGE: "1",
  };
  return { home, env, logFile: join(home, "state", config.identifier, "logs", `${config.productName}.log`) };
}

function launch(args, env, cwd) {
  const child = spawn(executable, args, { env, cwd, stdio: ["ignore", "ignore", "pipe"] });
  child.stderrText = "";
  child.stderr.on("data", (chunk) => (child.stderrText += chunk));
  return child;
}

const readLog = (file) => readFile(file, "utf8").catch(() => "");

test("the control window loads the embedded page and a second launch hands over", async (t) => {
  const { home, env, logFile } = await desktopHome();
  const first = launch([], env, home);
  t.after(async () => {
    if (first.exitCode === null && first.signalCode === null) {
      first.kill("SIGKILL");
      await waitForExit(first, 10_000).catch(() => {});
    }
    await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  });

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
  const { home, env } = await desktopHome();
  t.after(() => rm(home, { recursive: true, force: true }));
  const child = launch([], { ...env, XDG_STATE_HOME: "/dev/null" }, home);
  const code = await waitForExit(child, 30_000);
  assert.equal(code, 1);
  assert.match(child.stderrText, /^error while building the application: the log plugin could not be initialised: cannot create the log directory \/dev\/null\//m);
});
