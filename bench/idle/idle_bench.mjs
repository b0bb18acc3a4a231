// Idle: the test build live with its session's workspace open and nothing changing for the host (no caption, no
// viewer, no output; the elapsed time ticks), and the processor time per second of the control window's web
// process in the states a host leaves it in: as the workspace opens (in the 1280×800 window the elapsed time is
// below the fold), with the elapsed time scrolled into view, then with the microphone picker in view, scrolled
// out of view, under an open dialog (the Share dialog) and with the page hidden (the window hidden as the
// tray's close hides it: the page's visibility "hidden"), each first without microphone access (no preview) and
// then with access granted (the picker's preview of the mock microphone's tone), and last with the picker closed
// (the Settings view in place of the workspace, the session still live). Each preview state is set beside the
// same state without a preview. Beside them, the web process of the bare WebKitGTK floor program showing a still
// page, a page whose one line changes each second (--clock), and that page capturing WebKit's mock microphone
// through an audio worklet as a live session does (--capture: what WebKit's own capture costs). Each is sampled in
// windows of ten seconds; the application's busiest threads are named (llvmpipe: Mesa's software GL, which
// composites; SkiaCPUWorker: painting). Numbers are printed, never asserted.
//
//   node idle_bench.mjs <floor program> [--seconds N]     (60 by default)
import { spawn } from "node:child_process";
import { readFile } from "node:fs/promises";
import { resolve } from "node:path";
import { parseArgs } from "node:util";

import { appHome, stop } from "../../tests/e2e/support/app.mjs";
import { processesWithHome } from "../../tests/e2e/support/processes.mjs";
import { chooseTrayItem, webProcessesOf } from "../../tests/e2e/support/session.mjs";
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
// The preview where it cannot be seen, against the same window without a preview.
const GOAL_UNSEEN_PREVIEW_RATIO = 1.2;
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

// What the bench does to the control page between its measures: each answers what it found, and throws where the
// page is not in the state the measure is named after.
const PAGE = {
  elapsedInView: `document.querySelector(".live-panel-elapsed").scrollIntoView({ block: "center" });`,
  pickerInView: `document.querySelector(".mic-picker").scrollIntoView({ block: "center" });`,
  // Just out of view above the scrolling box, with what lies under the picker in view.
  pickerOutOfView: `const picker = document.querySelector(".mic-picker");
    const scroller = picker.closest(".app-shell-content");
    scroller.scrollTop += picker.getBoundingClientRect().bottom - scroller.getBoundingClientRect().top + 1;
    if (picker.getBoundingClientRect().bottom > scroller.getBoundingClientRect().top) throw new Error("the picker could not be scrolled out of view");`,
  grantAccess: `document.querySelector(".mic-picker-grant button").click();
    await new Promise((resolve) => { const look = () => document.querySelector(".mic-picker-waveform") ? resolve() : setTimeout(look, 100); look(); });`,
  openDialog: `[...document.querySelectorAll(".session-workspace button")].find((button) => button.textContent === "Share session").click();
    await new Promise((resolve) => { const look = () => document.querySelector(".ui-modal-backdrop [role=dialog]") ? resolve() : setTimeout(look, 100); look(); });`,
  closeDialog: `document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    await new Promise((resolve) => { const look = () => document.querySelector(".ui-modal-backdrop") ? setTimeout(look, 100) : resolve(); look(); });`,
  hideWindow: `await window.__BREVANT_BRIDGE__.invoke("plugin:window|hide");
    await new Promise((resolve) => { const look = () => document.visibilityState === "hidden" ? resolve() : setTimeout(look, 100); look(); });`,
  visible: `await new Promise((resolve) => { const look = () => document.visibilityState === "visible" ? resolve() : setTimeout(look, 100); look(); });`,
  workspaceGone: `await new Promise((resolve) => { const look = () => document.querySelector(".mic-picker") ? setTimeout(look, 100) : resolve(); look(); });`,
};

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
    const run = (script) => live.session.run(script);
    const measure = async (label, ...scripts) => {
      for (const script of scripts) await run(script);
      await sleep(SCROLLED_SETTLE_MS);
      return sample(control, label);
    };
    // The window hidden, measured, and shown again from the tray as a host would.
    const measureHidden = async (label) => {
      const result = await measure(label, PAGE.hideWindow);
      chooseTrayItem(appPid, "Open");
      await run(PAGE.visible);
      return result;
    };
    /** The picker's four states: in view, scrolled out of view, under an open dialog, the page hidden. */
    const pickerStates = async (whose) => {
      const inView = await measure(`${whose}, the picker in view`, PAGE.pickerInView);
      const outOfView = await measure(`${whose}, the picker scrolled out of view`, PAGE.pickerOutOfView);
      const dialog = await measure(`${whose}, under an open dialog`, PAGE.pickerInView, PAGE.openDialog);
      await run(PAGE.closeDialog);
      const hidden = await measureHidden(`${whose}, the page hidden`);
      return { inView, outOfView, dialog, hidden };
    };

    await sleep(SETTLE_MS);
    const opened = await sample(control, "application, live and idle");
    const inView = await measure("application, live and idle, the elapsed time in view", PAGE.elapsedInView);
    const withoutPreview = await pickerStates("without a preview");
    // Access granted, the microphone picker previews the mock microphone's tone: its meter and waveform.
    await run(PAGE.grantAccess);
    const withPreview = await pickerStates("with the preview");
    chooseTrayItem(appPid, "Settings\u2026");
    const pickerClosed = await measure("the picker closed (the Settings view)", PAGE.workspaceGone);
    return { opened, inView, withoutPreview, withPreview, pickerClosed };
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

const { opened, inView, withoutPreview, withPreview, pickerClosed } = await measureApplication();
const still = await measureFloor([], "floor, still page");
const clock = await measureFloor(["--clock"], "floor, a line changed each second");
const capture = await measureFloor(["--capture"], "floor, the line and the mock microphone captured");

const medianOf = (result) => spread(result.windows).median;
const cell = (result) => {
  const { min, median, max } = spread(result.windows);
  return `${fixed(min)} / ${fixed(median)} / ${fixed(max)}`;
};
const times = (result, beside) => fixed(medianOf(result) / medianOf(beside), 2);
const STATES = [
  ["inView", "the picker in view"],
  ["outOfView", "the picker scrolled out of view"],
  ["dialog", "the picker in view under an open dialog (Share)"],
  ["hidden", "the page hidden (the window hidden)"],
];
console.log(`\nIdle, ${WINDOWS} windows of ${WINDOW_SECONDS} s each, from ${SETTLE_MS / 1_000} s after going live or loading: processor time per second of the web process (min / median / max, ms/s)`);
console.log(table(["side", "ms/s", "median ÷ the floor's with its line changing", "median ÷ the same without a preview"], [
  ["application: control window, live, nothing changing, as opened", cell(opened), times(opened, clock), ""],
  ["application: the same, the elapsed time in view", cell(inView), times(inView, clock), ""],
  ...STATES.flatMap(([key, state]) => [
    [`application: no preview (access not granted), ${state}`, cell(withoutPreview[key]), times(withoutPreview[key], clock), "1.00"],
    [`application: the preview (access granted), ${state}`, cell(withPreview[key]), times(withPreview[key], clock), times(withPreview[key], withoutPreview[key])],
  ]),
  ["application: the picker closed (the Settings view, still live)", cell(pickerClosed), times(pickerClosed, clock), ""],
  ["floor: a still page", cell(still), times(still, clock), ""],
  ["floor: a line changed each second, 1280×800", cell(clock), "1.00", ""],
  ["floor: the same and the mock microphone captured through an audio worklet", cell(capture), times(capture, clock), ""],
]));
for (const [what, result] of [["as opened", opened], ["the elapsed time in view", inView]]) {
  const ours = medianOf(result);
  const ratio = ours / medianOf(clock);
  console.log(`Goal, ${what}: under ${GOAL_MS_PER_SECOND} ms/s (${ours < GOAL_MS_PER_SECOND ? "met" : "missed"}: ${fixed(ours)}); within ${GOAL_RATIO}× the floor whose line changes each second (${ratio <= GOAL_RATIO ? "met" : "missed"}: ${fixed(ratio, 2)}×)`);
}
for (const [key, state] of STATES.filter(([key]) => key !== "inView")) {
  const ratio = medianOf(withPreview[key]) / medianOf(withoutPreview[key]);
  console.log(`Goal, the preview with ${state}: within ${GOAL_UNSEEN_PREVIEW_RATIO}× the same window without a preview (${ratio <= GOAL_UNSEEN_PREVIEW_RATIO ? "met" : "missed"}: ${fixed(ratio, 2)}×)`);
}
console.log(`Beside the floor that captures as a live session does: as opened ${times(opened, capture)}×, the elapsed time in view ${times(inView, capture)}×`);
for (const [whose, result] of [
  ["The application's web process by thread, as opened", opened],
  ["The application's web process by thread, the elapsed time in view", inView],
  ["The application's web process by thread, the preview in view", withPreview.inView],
  ["The application's web process by thread, the preview scrolled out of view", withPreview.outOfView],
  ["The application's web process by thread, the picker closed", pickerClosed],
  ["The capturing floor's web process by thread", capture],
]) {
  console.log(`\n${whose} (ms/s)`);
  console.log(table(["threads", "ms/s"], result.threads.slice(0, 8).map(([name, msPerSecond]) => [name, fixed(msPerSecond)])));
}
