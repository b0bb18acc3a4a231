// Idle: the test build live with its session's workspace open and nothing changing for the host (no caption, no
// viewer, no output; the elapsed time ticks), and the processor time per second of the control window's web
// process, first as the workspace opens (in the 1280×800 window the elapsed time is below the fold), then with
// the elapsed time scrolled into view, then with microphone access granted (the picker's preview draws the mock
// microphone's tone), then under an open dialog, and last with the page hidden (what the process does besides
// drawing: the audio captures, the page's script), beside the web process of the bare WebKitGTK floor program showing a still
// page, a page whose one line changes each second (--clock), and that page capturing WebKit's mock microphone
// through an audio worklet as a live session does (--capture: what WebKit's own capture costs). Each is sampled in windows of ten seconds; the
// application's busiest threads are named (llvmpipe: Mesa's software GL, which composites; SkiaCPUWorker:
// painting). Numbers are printed, never asserted.
//
//   node idle_bench.mjs <floor program> [--seconds N]     (60 by default)
import { spawn } from "node:child_process";
import { readFile } from "node:fs/promises";
import { resolve } from "node:path";
import { parseArgs } from "node:util";

import { appHome, stop } from "../../tests/e2e/support/app.mjs";
import { processesWithHome } from "../../tests/e2e/support/processes.mjs";
import { webProcessesOf } from "../../tests/e2e/support/session.mjs";
import { waitFor } from "../../tests/e2e/support/wait.mjs";
import { startLiveSession } from "../support/liveApp.mjs";
import { cpuSecondsOf, threadCpuSecondsOf } from "../support/processes.mjs";
import { fixed, spread, table } from "../support/stats.mjs";

const { values, positionals } = parseArgs({ allowPositionals: true, options: { seconds: { type: "string", default: "60" } } });
const [floorBinary] = positionals;
const seconds = Number(values.seconds);
if (!floorBinary || !Number.isInteger(seconds) || seconds < 10) {
  console.error("usage: node idle_bench.mjs <floor program> [--seconds N]   (N: a whole number of at least 10)");
  process.exit(2);
}
const WINDOW_SECONDS = 10;
const WINDOWS = Math.floor(seconds / WINDOW_SECONDS);
// After going live (or the floor's page loaded): start-up work, the first beats and caches are done by then.
const SETTLE_MS = 20_000;
const SCROLLED_SETTLE_MS = 3_000;
const GOAL_MS_PER_SECOND = 50;
const GOAL_RATIO = 1.5;
// The application gives its web processes this setting (src/platform/gtk/gtk_backend.cpp); the floor gets it too.
const PAINTING = { WEBKIT_SKIA_GPU_PAINTING_THREADS: "0" };

const sleep = (ms) => new Promise((wake) => setTimeout(wake, ms));

/** Processor time per second of `pid` in each window, and per thread group over all windows. */
async function sample(pid, label) {
  const windows = [];
  const threadsBefore = await threadCpuSecondsOf(pid);
  for (let index = 1; index <= WINDOWS; index += 1) {
    const before = await cpuSecondsOf(pid);
    const startedAt = performance.now();
    await sleep(WINDOW_SECONDS * 1_000);
    const after = await cpuSecondsOf(pid);
    if (before === undefined || after === undefined) throw new Error(`${label}: its web process ${pid} ended while sampled`);
    windows.push(((after - before) * 1_000) / ((performance.now() - startedAt) / 1_000));
    console.log(`${label}, window ${index}: ${fixed(windows.at(-1))} ms/s`);
  }
  const threadsAfter = await threadCpuSecondsOf(pid);
  const threads = [...threadsAfter]
    .map(([name, total]) => [name, ((total - (threadsBefore.get(name) ?? 0)) * 1_000) / (WINDOWS * WINDOW_SECONDS)])
    .filter(([, msPerSecond]) => msPerSecond > 0)
    .sort((a, b) => b[1] - a[1]);
  return { windows, threads };
}

async function measureApplication() {
  const live = await startLiveSession({ prefix: "brevant-bench-idle-", sessionName: "Idle" });
  try {
    let appPid;
    for (const pid of await processesWithHome(live.driven.home.home)) {
      if ((await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "")).trim() === "brevant-overlay") appPid = pid;
    }
    if (!appPid) throw new Error("the application is not running");
    // No caption window is open: the one web process is the control window's.
    const [control] = await webProcessesOf(appPid);
    if (!control) throw new Error("the control window has no web process");
    await sleep(SETTLE_MS);
    const opened = await sample(control, "application, live and idle");
    await live.session.run(`document.querySelector(".live-panel-elapsed").scrollIntoView({ block: "center" });`);
    await sleep(SCROLLED_SETTLE_MS);
    const inView = await sample(control, "application, live and idle, the elapsed time in view");
    // Access granted, the microphone picker previews the mock microphone's tone: its meter and waveform.
    await live.session.run(
      `document.querySelector(".mic-picker-grant button").click();
       await new Promise((resolve) => { const look = () => document.querySelector(".mic-picker-waveform") ? resolve() : setTimeout(look, 100); look(); });
       document.querySelector(".live-panel-elapsed").scrollIntoView({ block: "center" });`,
    );
    await sleep(SCROLLED_SETTLE_MS);
    const previewed = await sample(control, "application, live, the microphone's preview shown");
    await live.session.run(`[...document.querySelectorAll(".session-workspace button")].find((button) => button.textContent === "Share session").click();`);
    await sleep(SCROLLED_SETTLE_MS);
    const dialog = await sample(control, "application, live, the preview shown under an open dialog");
    await live.session.run(`document.body.style.visibility = "hidden";`);
    await sleep(SCROLLED_SETTLE_MS);
    const undrawn = await sample(control, "application, live and idle, the page hidden");
    return { opened, inView, previewed, dialog, undrawn };
  } finally {
    await live.stop();
  }
}

async function measureFloor(args, label) {
  const home = await appHome("brevant-bench-idle-floor-", PAINTING);
  const child = spawn(resolve(floorBinary), args, { env: home.env, cwd: home.home, stdio: ["ignore", "pipe", "ignore"] });
  try {
    await new Promise((answered, failed) => {
      let text = "";
      child.stdout.on("data", (chunk) => {
        text += chunk;
        if (text.includes("bridge answered")) answered();
      });
      child.once("exit", (code) => failed(new Error(`the floor program ended with ${code}`)));
    });
    const [web] = await waitFor(async () => {
      const found = await webProcessesOf(child.pid);
      return found.length > 0 ? found : undefined;
    }, 30_000, "the floor program's web process");
    await sleep(SETTLE_MS);
    return await sample(web, label);
  } finally {
    await stop(child, home.home);
  }
}

const { opened, inView, previewed, dialog, undrawn } = await measureApplication();
const still = await measureFloor([], "floor, still page");
const clock = await measureFloor(["--clock"], "floor, a line changed each second");
const capture = await measureFloor(["--capture"], "floor, the line and the mock microphone captured");

const medianOf = (result) => spread(result.windows).median;
const cell = (result) => {
  const { min, median, max } = spread(result.windows);
  return `${fixed(min)} / ${fixed(median)} / ${fixed(max)}`;
};
const ratio = (result) => fixed(medianOf(result) / medianOf(clock), 2);
console.log(`\nIdle, ${WINDOWS} windows of ${WINDOW_SECONDS} s each, from ${SETTLE_MS / 1_000} s after going live or loading: processor time per second of the web process (min / median / max, ms/s)`);
console.log(table(["side", "ms/s", "median ÷ the floor's with its line changing"], [
  ["application: control window, live, nothing changing, as opened", cell(opened), ratio(opened)],
  ["application: the same, the elapsed time in view", cell(inView), ratio(inView)],
  ["application: the same, the microphone's preview shown (4 drawings a second at most)", cell(previewed), ratio(previewed)],
  ["application: the same, under an open dialog", cell(dialog), ratio(dialog)],
  ["application: the same, the page hidden (all but drawing)", cell(undrawn), ratio(undrawn)],
  ["floor: a still page", cell(still), ratio(still)],
  ["floor: a line changed each second, 1280×800", cell(clock), "1.00"],
  ["floor: the same and the mock microphone captured through an audio worklet", cell(capture), ratio(capture)],
]));
for (const [what, result] of [["as opened", opened], ["the elapsed time in view", inView]]) {
  const ours = medianOf(result);
  const times = ours / medianOf(clock);
  console.log(`Goal, ${what}: under ${GOAL_MS_PER_SECOND} ms/s (${ours < GOAL_MS_PER_SECOND ? "met" : "missed"}: ${fixed(ours)}); within ${GOAL_RATIO}× the floor whose line changes each second (${times <= GOAL_RATIO ? "met" : "missed"}: ${fixed(times, 2)}×)`);
}
console.log(`Beside the floor that captures as a live session does: as opened ${fixed(medianOf(opened) / medianOf(capture), 2)}×, the elapsed time in view ${fixed(medianOf(inView) / medianOf(capture), 2)}×`);
for (const [whose, result] of [
  ["The application's web process by thread, as opened", opened],
  ["The application's web process by thread, the elapsed time in view", inView],
  ["The capturing floor's web process by thread", capture],
]) {
  console.log(`\n${whose} (ms/s)`);
  console.log(table(["threads", "ms/s"], result.threads.slice(0, 8).map(([name, msPerSecond]) => [name, fixed(msPerSecond)])));
}
