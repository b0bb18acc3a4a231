// Start-up of the application against the floor of a bare WebKitGTK program, side by side in one run: the time
// from launch to the control page's first log line and to the page loaded (its start-up has answered the
// sign-in check; the floor: both at its one bridge call answered), and the peak memory of the process with its
// web processes, summed over the tree and sampled every 50 ms from launch until SETTLE_MS after the page has
// loaded. Each run gets a fresh home. Numbers are printed, never asserted.
//
//   node startup_bench.mjs <application> <floor program> [rounds]
import { spawn } from "node:child_process";
import { stat } from "node:fs/promises";
import { resolve } from "node:path";
import { performance } from "node:perf_hooks";

import { appHome, readLog, stop } from "../../tests/e2e/support/app.mjs";
import { sampleTreeMemory } from "../support/processes.mjs";
import { fixed, spread, table } from "../support/stats.mjs";

const [applicationBinary, floorBinary, roundsArgument] = process.argv.slice(2);
if (!applicationBinary || !floorBinary) {
  console.error("usage: node startup_bench.mjs <application> <floor program> [rounds]");
  process.exit(2);
}
const rounds = Number(roundsArgument ?? 5);
const SETTLE_MS = 3_000;
const READY_TIMEOUT_MS = 60_000;
const GOALS = { timeRatio: 1.25, memoryRatio: 1.5 };

// A line the page sent through the bridge: its target begins "webview", its message with the page's "#<n> ".
const pageLine = (message) => new RegExp(String.raw`\]\[webview[^\]]*\]\[[A-Z]+\] #\d+ ${message}`);
const firstPageLine = pageLine("");
const pageLoadedLine = pageLine("bootstrap: sign-in check answered");
const startupFailedLine = pageLine("appMain: control-window start-up failed.*");

/** Resolves once the log file holds a page line matching `line`; polls its size every 2 ms. */
async function pageLogLine(logFile, child, line, what) {
  let seenSize = -1;
  const deadline = performance.now() + READY_TIMEOUT_MS;
  while (performance.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`the application ended with ${child.exitCode} before ${what} was logged`);
    const size = (await stat(logFile).catch(() => undefined))?.size ?? -1;
    if (size !== seenSize) {
      seenSize = size;
      const text = await readLog(logFile);
      if (line.test(text)) return performance.now();
      const failed = startupFailedLine.exec(text);
      if (failed) throw new Error(`the control page's start-up failed before ${what} was logged: ${failed[0]}`);
    }
    await new Promise((wake) => setTimeout(wake, 2));
  }
  throw new Error(`${what} was not logged within a minute`);
}

/** Resolves once the floor program writes that its bridge call was answered. */
function bridgeAnswered(child) {
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("the floor program's bridge call was not answered within a minute")), READY_TIMEOUT_MS);
    child.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("bridge answered")) {
        clearTimeout(timer);
        resolve(performance.now());
      }
    });
    child.once("exit", (code) => reject(new Error(`the floor program ended with ${code}`)));
  });
}

const sides = [
  {
    name: "application",
    binary: resolve(applicationBinary),
    ready: (child, home) => pageLogLine(home.logFile, child, firstPageLine, "the page's first line"),
    loaded: (child, home) => pageLogLine(home.logFile, child, pageLoadedLine, "the page's sign-in check"),
  },
  // The floor's page has loaded once its bridge call is answered.
  { name: "WebKitGTK floor", binary: resolve(floorBinary), ready: (child) => bridgeAnswered(child) },
];

async function measure(side) {
  const home = await appHome("brevant-bench-startup-", { OVERLAY_KEYCHAIN_MEMORY: "1" });
  const launchedAt = performance.now();
  const child = spawn(side.binary, [], { env: home.env, cwd: home.home, stdio: ["ignore", "pipe", "ignore"] });
  const memory = sampleTreeMemory(child.pid);
  let readyAt;
  let loadedAt;
  let peak;
  try {
    readyAt = await side.ready(child, home);
    loadedAt = side.loaded ? await side.loaded(child, home) : readyAt;
    await new Promise((wake) => setTimeout(wake, SETTLE_MS));
  } finally {
    peak = await memory.stop();
    await stop(child, home.home);
  }
  return { ms: readyAt - launchedAt, loadedMs: loadedAt - launchedAt, rssMiB: peak.rssKiB / 1024, pssMiB: peak.pssKiB / 1024, processes: peak.processes };
}

const results = new Map(sides.map((side) => [side.name, []]));
for (let round = 1; round <= rounds; round += 1) {
  // Which side goes first alternates, so neither always starts on a warmer page cache.
  for (const side of round % 2 ? sides : [...sides].reverse()) {
    const result = await measure(side);
    results.get(side.name).push(result);
    console.log(`round ${round} ${side.name}: ${fixed(result.ms, 0)} ms to ready, ${fixed(result.loadedMs, 0)} ms to loaded, peak PSS ${fixed(result.pssMiB)} MiB, RSS ${fixed(result.rssMiB)} MiB, ${result.processes} processes`);
  }
}

const metrics = [
  { key: "ms", label: "launch to first page log line / bridge answer (ms)", digits: 0, goal: GOALS.timeRatio },
  { key: "loadedMs", label: "launch to page loaded / bridge answer (ms)", digits: 0 },
  { key: "pssMiB", label: "peak PSS of the process tree (MiB)", digits: 1, goal: GOALS.memoryRatio },
  { key: "rssMiB", label: "peak RSS of the process tree (MiB)", digits: 1, goal: GOALS.memoryRatio },
];
const [application, floor] = sides.map((side) => results.get(side.name));
const rows = metrics.map(({ key, label, digits, goal }) => {
  const ours = spread(application.map((result) => result[key]));
  const theirs = spread(floor.map((result) => result[key]));
  const ratio = ours.median / theirs.median;
  return [label, `${fixed(ours.min, digits)} / ${fixed(ours.median, digits)} / ${fixed(ours.max, digits)}`,
    `${fixed(theirs.min, digits)} / ${fixed(theirs.median, digits)} / ${fixed(theirs.max, digits)}`,
    fixed(ratio, 2), goal === undefined ? "-" : `≤ ${goal}: ${ratio <= goal ? "met" : "missed"}`];
});
console.log(`\nStart-up, ${rounds} rounds each, sides alternating (min / median / max); peak memory sampled from launch until ${SETTLE_MS} ms after the page loaded`);
console.log(table(["measure", "application", "WebKitGTK floor", "median ratio", "goal"], rows));
