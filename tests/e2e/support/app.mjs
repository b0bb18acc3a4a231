// The real executable, each run with a home of its own so that a test neither reads nor writes the
// user's state.

import { spawn } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { hasEnded, processesWithHome } from "./processes.mjs";
import { waitFor, waitForExit } from "./wait.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
export const executable = join(root, "build/brevant-overlay");
// Screenshots and other artefacts the tests keep; E2E_ARTEFACTS names another folder, so that copies of one file
// run side by side (to try it under load) keep theirs apart.
export const artefacts = process.env.E2E_ARTEFACTS ?? join(root, "build/e2e-artefacts");
export const config = JSON.parse(await readFile(join(root, "config/app.json"), "utf8"));

// A fresh home with its XDG directories; `env` holds them and any extra variables.
export async function appHome(prefix, extraEnv = {}) {
  const home = await mkdtemp(join(tmpdir(), prefix));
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
    ...extraEnv,
  };
  return { home, env, logFile: join(home, "state", config.identifier, "logs", `${config.productName}.log`) };
}

// Starts the application (the normal build unless another `binary` is given); its standard error collects
// in `stderrText`.
export function launch(args, env, cwd, binary = executable) {
  const child = spawn(binary, args, { env, cwd, stdio: ["ignore", "ignore", "pipe"] });
  child.stderrText = "";
  child.stderr.on("data", (chunk) => (child.stderrText += chunk));
  return child;
}

// The log file's text, empty while it does not exist yet.
export const readLog = (file) => readFile(file, "utf8").catch(() => "");

// Ends the application if it still runs, and every other process left running in its home (one that a
// WebDriver session started and did not close holds the application's ports for the tests that follow),
// then removes the home. The web view's helper processes may still write into the home for a moment after
// the application is gone, hence the retries.
export async function stop(child, home) {
  if (child && child.exitCode === null && child.signalCode === null) {
    child.kill("SIGKILL");
    await waitForExit(child, 10_000).catch(() => {});
  }
  await endProcessesWithHome(home);
  await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

// Ends every process left running in `home` but those in `except`, and waits until each has ended.
export async function endProcessesWithHome(home, except = []) {
  for (const pid of await processesWithHome(home)) {
    if (except.includes(pid)) continue;
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      continue; // ended meanwhile
    }
    await waitFor(async () => ((await hasEnded(pid)) ? true : undefined), 10_000, `process ${pid} to end`);
  }
}
