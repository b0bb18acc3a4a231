// Bounded waits for the end-to-end tests.

import { setTimeout as sleep } from "node:timers/promises";

// Polls `probe` until it answers something other than undefined; fails after `timeoutMs`, naming `what` (a text,
// or a function that gives it once the wait has failed).
export async function waitFor(probe, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${typeof what === "function" ? what() : what}`);
    await sleep(100);
  }
}

// Reads `read` until `check` holds for what it answered, and answers that; fails after `timeoutMs`, naming `what`
// and the last answer read.
export function waitUntil(read, check, timeoutMs, what) {
  let last;
  return waitFor(
    async () => {
      last = await read();
      return check(last) ? last : undefined;
    },
    timeoutMs,
    () => `${typeof what === "function" ? what() : what}; last seen ${shown(last)}`,
  );
}

// A value as a failure names it: its JSON, cut short (a screenshot's would fill pages).
function shown(value) {
  const text = Buffer.isBuffer(value) ? `${value.length} bytes` : JSON.stringify(value) ?? String(value);
  return text.length > 300 ? `${text.slice(0, 300)}...` : text;
}

// The exit code of a child process; fails when it does not end within `timeoutMs`.
export function waitForExit(child, timeoutMs) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolvePromise, reject) => {
    const timer = setTimeout(() => reject(new Error(`process ${child.pid} did not end in time`)), timeoutMs);
    child.once("exit", (code) => {
      clearTimeout(timer);
      resolvePromise(code);
    });
  });
}
