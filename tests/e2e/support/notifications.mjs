// A notification server on the test's session bus (notifications.py) that keeps every Notify call, so a test
// reads the desktop notifications the application sent: summary, body, hints and the rest of the call.
import { spawn } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { waitForExit } from "./wait.mjs";

// Debian's own interpreter, which has the GObject bindings (python3-gi).
const helper = join(dirname(fileURLToPath(import.meta.url)), "notifications.py");

/** Starts the server on the session bus of `env`; answers once it owns the name. */
export async function startNotificationServer(env = process.env) {
  const dir = await mkdtemp(join(tmpdir(), "brevant-notifications-"));
  const recordFile = join(dir, "notify.jsonl");
  const child = spawn("/usr/bin/python3", [helper, recordFile], { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  await new Promise((resolve, reject) => {
    let stdout = "";
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
      if (stdout.includes("ready\n")) resolve();
    });
    child.once("exit", (code) => reject(new Error(`the notification server ended (${code}): ${stderr}`)));
  });
  return {
    /** The Notify calls received so far, oldest first. */
    async calls() {
      const text = await readFile(recordFile, "utf8").catch(() => "");
      return text.split("\n").filter(Boolean).map((line) => JSON.parse(line));
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await waitForExit(child, 10_000).catch(() => child.kill("SIGKILL"));
      }
      await rm(dir, { recursive: true, force: true });
    },
  };
}
