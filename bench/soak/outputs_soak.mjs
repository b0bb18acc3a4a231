// Accelerated soak of the caption outputs: the test build live with captions published fast in three languages
// (16 a second in each by default, some five hours of an event in twenty minutes), shown by two caption windows
// and two browser sources (Chromium), with no observer in the pages. It prints what each caption window adds to
// the application's memory (taken after a minute of captions drawn in it: a window that has drawn none yet lacks
// what drawing costs) beside what such a window adds to a bare WebKitGTK program (the floor program's windows of
// the same size, related views sharing one web process, drawing two caption boxes at the same rate; run once
// every process of the application's run has ended, and compared in anonymous memory, which no other program's
// pages move), every
// process's RSS and PSS each minute and its growth, the caption windows' shared web process's slope after
// warm-up, the browser sources' JavaScript and Blink heaps after a forced collection at the end, and the
// processor time per caption of each output kind, each beside its goal. The outputs are added with captions
// flowing; the minutes of the soak are counted from when both are up. During the soak the caption windows' web
// process is held to the machine's last N cores (--loaded-cores, 2 by default) and as many loaders spin on them
// beside it, so that its page draws on cores it gets about half of; 0 leaves it unpinned and unloaded. Numbers
// are printed, never asserted.
//
//   node outputs_soak.mjs <floor program> [--minutes N] [--rate CAPTIONS_PER_SECOND_PER_LANGUAGE] [--loaded-cores N]
//                                                                                   (20, 16 and 2 by default)
import { spawn } from "node:child_process";
import { readFile } from "node:fs/promises";
import { availableParallelism, loadavg } from "node:os";
import { resolve } from "node:path";
import { parseArgs } from "node:util";

import { appHome, stop } from "../../tests/e2e/support/app.mjs";
import { hasEnded, processesWithHome } from "../../tests/e2e/support/processes.mjs";
import { webProcessesOf } from "../../tests/e2e/support/session.mjs";
import { waitFor, waitUntil } from "../../tests/e2e/support/wait.mjs";
import { startLiveSession } from "../support/liveApp.mjs";
import { benchProcesses, cpuSecondsOf, memoryOf, processTree, usageOf } from "../support/processes.mjs";
import { fixed, slope, table } from "../support/stats.mjs";

const { values, positionals } = parseArgs({
  allowPositionals: true,
  options: { minutes: { type: "string", default: "20" }, rate: { type: "string", default: "16" }, "loaded-cores": { type: "string", default: "2" } },
});
const [floorBinary] = positionals;
const minutes = Number(values.minutes);
const rate = Number(values.rate);
const loadedCores = Number(values["loaded-cores"]);
if (!floorBinary || !Number.isInteger(minutes) || minutes < 2 || !(rate > 0) || !Number.isInteger(loadedCores) || loadedCores < 0 || loadedCores > availableParallelism()) {
  console.error(`usage: node outputs_soak.mjs <floor program> [--minutes N] [--rate R] [--loaded-cores N]: N a whole number of at least 2, R a positive number,
the loaded cores a whole number from 0 to the machine's ${availableParallelism()}; not "${values.minutes}", "${values.rate}" and "${values["loaded-cores"]}"`);
  process.exit(2);
}
const LANGUAGES = ["es", "fr", "de"];
// Each output shows two of the three languages; between them they need all three.
const OUTPUTS = [["es", "fr"], ["de", "fr"]];
const sentence = "la lectura de hoy habla de paciencia y de los caminos que se abren despacio";
// Growth is judged from this minute on (or from half the run in a shorter one): the first minutes fill caches.
const GROWTH_FROM_MINUTE = Math.min(5, Math.floor(minutes / 2));
// How long captions flow after a step (none or another caption window) before the application's PSS is taken,
// and the samples, a second apart, whose median is the figure.
const MEASURE_AFTER_MS = 60_000;
const MEASURE_SAMPLES = 5;
const GOALS = {
  addedPerWindowMiB: 40,
  addedPerWindowTimesFloor: 1.5,
  growthMiBPerMinute: 0.2,
  blinkHeapMB: 5,
  javaScriptHeapMB: 8,
  webKitCpuMsPerCaption: 8,
  chromiumCpuMsPerCaption: 5,
};

const mib = (kib) => kib / 1024;
const verdict = (value, goal) => (value <= goal ? "met" : `missed by ${fixed(value - goal, 2)}`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const medianOf = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
// The floor program's web processes get what the application gives its own (src/platform/gtk/gtk_backend.cpp).
const PAINTING = { WEBKIT_SKIA_GPU_PAINTING_THREADS: "0" };

/** The summed PSS and anonymous memory of `pids`' process trees. */
async function treeMemory(pids) {
  const all = (await Promise.all(pids.map((pid) => processTree(pid)))).flat();
  const memories = await Promise.all(all.map((entry) => memoryOf(entry.pid)));
  const sum = (key) => memories.reduce((total, memory) => total + memory[key], 0);
  return { pssKiB: sum("pssKiB"), anonymousKiB: sum("anonymousKiB") };
}

/** The median of MEASURE_SAMPLES readings of `read`, a second apart, once captions have flowed MEASURE_AFTER_MS since `from`. */
async function memoryAfterCaptions(read, from) {
  await sleep(Math.max(0, from + MEASURE_AFTER_MS - (MEASURE_SAMPLES - 1) * 1000 - Date.now()));
  const samples = [];
  for (let sample = 0; sample < MEASURE_SAMPLES; sample += 1) {
    if (sample > 0) await sleep(1000);
    samples.push(await read());
  }
  return { pssKiB: medianOf(samples.map((sample) => sample.pssKiB)), anonymousKiB: medianOf(samples.map((sample) => sample.anonymousKiB)) };
}

/**
 * Holds the processes (all their threads) to the machine's last `cores` cores and spins as many loaders there;
 * answers the cores and the stop of the loaders.
 */
async function loadCoresOf(pids, cores) {
  const last = availableParallelism() - 1;
  const list = Array.from({ length: cores }, (_, index) => last - index).reverse().join(",");
  const run = (command, args) =>
    new Promise((done, failed) => spawn(command, args, { stdio: "ignore" }).once("exit", (code) => (code === 0 ? done() : failed(new Error(`${command} ${args.join(" ")} ended with ${code}`)))));
  for (const pid of pids) await run("taskset", ["--all-tasks", "--cpu-list", "--pid", list, String(pid)]);
  const loaders = Array.from({ length: cores }, () => spawn("taskset", ["--cpu-list", list, process.execPath, "-e", "for (;;) {}"], { stdio: "ignore" }));
  return {
    cores: list,
    pids: loaders.map((entry) => entry.pid),
    stop: () =>
      Promise.all(loaders.map((loader) => new Promise((done) => {
        if (loader.exitCode !== null || loader.signalCode !== null) return done();
        loader.once("exit", done);
        loader.kill("SIGKILL");
      }))),
  };
}

/**
 * What each caption window of the floor program adds after a minute of captions in it: windows of `width` by
 * `height` opened one by one, each beside its PSS and anonymous memory (the first window's row has no addition).
 */
async function floorWindows(width, height, windows) {
  const home = await appHome("brevant-bench-outputs-floor-", PAINTING);
  const child = spawn(resolve(floorBinary), [String(width), String(height), String(rate)], { env: home.env, cwd: home.home, stdio: ["pipe", "pipe", "ignore"] });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  try {
    const memory = [];
    for (let window = 1; window <= windows; window += 1) {
      child.stdin.write("add\n");
      await waitUntil(() => output, (text) => text.includes(`window ${window} drew`), 30_000, `the floor program's window ${window} drawing`);
      memory.push(await memoryAfterCaptions(() => treeMemory([child.pid]), Date.now()));
    }
    return memory;
  } finally {
    child.stdin.end();
    await stop(child, home.home);
  }
}

/**
 * Waits until each of `pids` has ended: a process still ending holds library pages that PSS shares out, so a
 * floor measured beside it would take those pages over as it goes.
 */
async function allEnded(pids) {
  for (const pid of pids) await waitFor(async () => ((await hasEnded(pid)) ? true : undefined), 60_000, `process ${pid} of the application's run to end`);
}

const live = await startLiveSession({ prefix: "brevant-bench-outputs-soak-", sessionName: "Outputs soak" });
let publishing = false;
let publisher;
let loader;
// What the application's caption windows added and their size, for the floor's table after the application ended.
let measured;
// Every process the run started (the stand-in, the driver, the application and its web processes, Chromium),
// taken before they are stopped: the floor starts once all have ended.
let runProcesses = [];
try {
  const home = live.driven.home.home;
  const appPid = await (async () => {
    for (const pid of await processesWithHome(home)) {
      if ((await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "")).trim() === "brevant-overlay") return pid;
    }
    throw new Error("the application is not running");
  })();
  const appMemory = () => treeMemory([appPid]);
  const controlWebProcesses = new Set(await webProcessesOf(appPid));

  // Captions on a fixed schedule from now on: each tick publishes one in every language, a tick late catches up.
  // The soak proper begins the schedule afresh, so that it does not make up what the minutes before fell behind.
  let published = 0;
  let publishFailures = 0;
  publishing = true;
  const publishingFrom = Date.now();
  const schedule = { from: publishingFrom, ticks: 0 };
  publisher = (async () => {
    while (publishing) {
      await sleep(Math.max(0, schedule.from + (schedule.ticks * 1000) / rate - Date.now()));
      if (!publishing) break;
      schedule.ticks += 1;
      published += 1;
      const n = published;
      await Promise.all(LANGUAGES.map((language) => live.publish(language, `[${n}] ${sentence}`).catch(() => (publishFailures += 1))));
    }
  })();

  // What each caption window adds to the application (its own process and its web processes), after a minute of
  // captions in the window. addOutput answers once the window listens, and leaves the driver on it.
  const memoryByWindows = [await memoryAfterCaptions(appMemory, publishingFrom)];
  const outputs = [];
  for (const languages of OUTPUTS) {
    const output = await live.addOutput(languages);
    const listeningFrom = Date.now();
    await waitUntil(() => live.session.run("return /\\[\\d+\\]/.test(document.body.textContent);"), Boolean, 30_000, `a caption drawn in the caption window of ${languages}`);
    outputs.push({ languages, ...output, cdp: await output.page.context().newCDPSession(output.page) });
    memoryByWindows.push(await memoryAfterCaptions(appMemory, listeningFrom));
  }
  // The floor's windows take the size the last caption window has fitted itself to.
  const [width, height] = await live.session.run("return [window.innerWidth, window.innerHeight];");
  measured = { memoryByWindows, width, height };
  const captionWebProcesses = (await webProcessesOf(appPid)).filter((pid) => !controlWebProcesses.has(pid));

  const roleIn = (entry) => {
    if (entry.command.startsWith("WebKitWebProces")) return `${entry.role} (${controlWebProcesses.has(entry.pid) ? "control window" : "caption windows"})`;
    return entry.role;
  };
  // The loaders are the bench's own load, not the application's.
  const watched = async () =>
    (await benchProcesses(await processesWithHome(home))).filter((entry) => !loader?.pids.includes(entry.pid)).map((entry) => ({ ...entry, role: roleIn(entry) }));

  // The soak proper, from now on: both outputs up, captions flowing, the caption windows' cores loaded.
  if (loadedCores > 0) loader = await loadCoresOf(captionWebProcesses, loadedCores);
  const loadAtStart = loadavg()[0];
  const startedAt = Date.now();
  Object.assign(schedule, { from: startedAt, ticks: 0 });
  const publishedBefore = published;
  const samples = [];
  const cpuAtStart = new Map();
  for (const entry of await watched()) cpuAtStart.set(entry.pid, await cpuSecondsOf(entry.pid));
  let cpuAtEnd = new Map();
  let lastEntries = [];
  for (let minute = 0; minute <= minutes; minute += 1) {
    await sleep(Math.max(0, startedAt + minute * 60_000 - Date.now()));
    lastEntries = await watched();
    cpuAtEnd = new Map();
    for (const entry of lastEntries) {
      const usage = await usageOf(entry.pid);
      if (usage) samples.push({ minute, ...entry, ...usage });
      cpuAtEnd.set(entry.pid, await cpuSecondsOf(entry.pid));
    }
    console.log(`minute ${minute}: ${published - publishedBefore} captions published in each language`);
  }
  publishing = false;
  await publisher;
  await loader?.stop();
  const loadAtEnd = loadavg()[0];
  const perLanguage = published - publishedBefore;

  // Heaps of the browser sources after a forced collection.
  const heaps = [];
  for (const [index, output] of outputs.entries()) {
    await output.cdp.send("HeapProfiler.enable");
    for (let round = 0; round < 3; round += 1) await output.cdp.send("HeapProfiler.collectGarbage");
    const usage = await output.cdp.send("Runtime.getHeapUsage");
    const nodes = await output.page.evaluate(() => document.getElementsByTagName("*").length);
    heaps.push([`source ${index + 1} (${output.languages})`, fixed(usage.usedSize / 1e6, 2), fixed(usage.embedderHeapUsedSize / 1e6, 2), nodes,
      verdict(usage.usedSize / 1e6, GOALS.javaScriptHeapMB), verdict(usage.embedderHeapUsedSize / 1e6, GOALS.blinkHeapMB)]);
  }

  console.log(`\nOutputs soak: ${minutes} minutes, ${fixed(rate)} captions a second in each of ${LANGUAGES.join(", ")} (${perLanguage} each, ${publishFailures} publish calls failed)`);

  // PSS shares out the pages other processes map too (another WebKit program's libraries lower it), so the
  // anonymous memory (the heaps), which other programs do not move, is printed beside it.
  console.log(`\nThe application's memory (its process and web processes) as caption windows are added, each with its browser source, after ${MEASURE_AFTER_MS / 1000} s of captions in the new window (median of ${MEASURE_SAMPLES} samples a second apart)`);
  console.log(table(["caption windows", "PSS MiB", "PSS added MiB", "anonymous MiB", "anonymous added MiB", `goal: each after the first adds <= ${GOALS.addedPerWindowMiB} MiB of PSS`],
    memoryByWindows.map((memory, windows) => {
      const added = (key) => (windows === 0 ? NaN : mib(memory[key] - memoryByWindows[windows - 1][key]));
      return [windows, fixed(mib(memory.pssKiB)), fixed(added("pssKiB")), fixed(mib(memory.anonymousKiB)), fixed(added("anonymousKiB")),
        windows < 2 ? "" : verdict(added("pssKiB"), GOALS.addedPerWindowMiB)];
    })));

  console.log("\nEvery process each minute (minute 0 is when both outputs were up)");
  console.log(table(["minute", "process", "pid", "RSS MiB", "PSS MiB"], samples.map((sample) => [sample.minute, sample.role, sample.pid, fixed(mib(sample.rssKiB)), fixed(mib(sample.pssKiB))])));

  const byProcess = new Map();
  for (const sample of samples) byProcess.set(sample.pid, [...(byProcess.get(sample.pid) ?? []), sample]);
  // PSS also moves when other processes come and go (it shares their pages), so RSS's slope is printed beside it.
  console.log(`\nGrowth of each process, the slopes of its PSS and RSS from minute ${GROWTH_FROM_MINUTE} on (goal: <= ${GOALS.growthMiBPerMinute} MiB a minute)`);
  console.log(table(["process", "pid", "PSS MiB first → last", "RSS MiB first → last", "PSS MiB a minute", "RSS MiB a minute", "goal"],
    [...byProcess.values()].map((rows) => {
      const late = rows.filter((row) => row.minute >= GROWTH_FROM_MINUTE);
      const growth = (key) => (late.length >= 2 ? slope(late.map((row) => [row.minute, mib(row[key])])) : NaN);
      const [pss, rss] = [growth("pssKiB"), growth("rssKiB")];
      const change = (key) => `${fixed(mib(rows[0][key]))} → ${fixed(mib(rows.at(-1)[key]))}`;
      return [rows[0].role, rows[0].pid, change("pssKiB"), change("rssKiB"), fixed(pss, 2), fixed(rss, 2),
        Number.isFinite(pss) ? verdict(Math.max(pss, rss), GOALS.growthMiBPerMinute) : "-"];
    })));

  const captionRows = samples.filter((sample) => sample.role.endsWith("(caption windows)") && sample.minute >= GROWTH_FROM_MINUTE);
  const captionSlope = (key) => slope(captionRows.map((row) => [row.minute, mib(row[key])]));
  const [captionPss, captionRss, captionAnonymous] = [captionSlope("pssKiB"), captionSlope("rssKiB"), captionSlope("anonymousKiB")];
  console.log(`\nThe caption windows' shared web process from minute ${GROWTH_FROM_MINUTE} on, at ${fixed(rate)} captions a second in each language, ` +
    (loader ? `held to cores ${loader.cores} with ${loadedCores} loaders spinning there` : "its cores not loaded") +
    ` (load average ${fixed(loadAtStart, 1)} at the start, ${fixed(loadAtEnd, 1)} at the end, ${availableParallelism()} cores): ` +
    `PSS ${fixed(captionPss, 2)}, RSS ${fixed(captionRss, 2)}, anonymous ${fixed(captionAnonymous, 2)} MiB a minute; ` +
    `goal flat (<= ${GOALS.growthMiBPerMinute} MiB a minute): ${Number.isFinite(captionRss) ? verdict(Math.max(captionPss, captionRss, captionAnonymous), GOALS.growthMiBPerMinute) : "-"}`);

  console.log("\nBrowser sources after a forced collection (HeapProfiler.collectGarbage, Runtime.getHeapUsage)");
  console.log(table(["page", "JavaScript heap MB", "Blink heap MB", "elements", `goal: JavaScript <= ${GOALS.javaScriptHeapMB} MB`, `goal: Blink <= ${GOALS.blinkHeapMB} MB`], heaps));
  console.log("The caption windows' pages are not collected from outside: WebKit offers no forced collection through WebDriver.");

  // Processor time over the run, per caption delivered to an output of the kind (each output shows two languages).
  const captionsPerKind = perLanguage * OUTPUTS.reduce((sum, languages) => sum + languages.length, 0);
  const cpuOf = (test) => lastEntries.filter(test).reduce((sum, entry) => sum + (cpuAtEnd.get(entry.pid) ?? 0) - (cpuAtStart.get(entry.pid) ?? 0), 0);
  const kinds = [
    ["caption windows (WebKitGTK web processes)", cpuOf((entry) => entry.role.endsWith("(caption windows)")), GOALS.webKitCpuMsPerCaption],
    ["browser sources (Chromium renderers)", cpuOf((entry) => entry.role.endsWith(" renderer")), GOALS.chromiumCpuMsPerCaption],
  ];
  console.log(`\nProcessor time per caption delivered (${captionsPerKind} to each kind)`);
  console.log(table(["output kind", "CPU s", "ms per caption", "goal"],
    kinds.map(([kind, seconds, goal]) => {
      const perCaption = (seconds * 1000) / captionsPerKind;
      return [kind, fixed(seconds), fixed(perCaption, 2), `<= ${goal} ms: ${verdict(perCaption, goal)}`];
    })));
  console.log(table(["process", "pid", "CPU s over the run"], lastEntries.map((entry) => [entry.role, entry.pid, fixed((cpuAtEnd.get(entry.pid) ?? 0) - (cpuAtStart.get(entry.pid) ?? 0))])));
  console.log("\nCaption to screen (goal: median < 50 ms in both outputs) is bench/caption/caption_bench.mjs's figure.");
} finally {
  publishing = false;
  await publisher;
  await loader?.stop();
  runProcesses = (await processTree(process.pid)).map((entry) => entry.pid).filter((pid) => pid !== process.pid);
  await live.stop();
}

// The floor runs once every process of the application's run has ended: none shares its libraries' pages then,
// nor leaves them to the floor as it ends.
await allEnded(runProcesses);
const floor = await floorWindows(measured.width, measured.height, OUTPUTS.length);
const addedOf = (memories, index, key) => mib(memories[index][key] - memories[index - 1][key]);
console.log(`\nEach caption window after the first beside a window of the floor program (${measured.width}×${measured.height}, a related view in the ` +
  `same web process, two caption boxes taking ${fixed(rate)} lines a second each), after ${MEASURE_AFTER_MS / 1000} s of captions in the new window`);
// The goal is judged in anonymous memory, which other programs' pages do not move; PSS's ratio is printed beside it.
console.log(table(["window", "application: PSS added MiB", "anonymous added MiB", "floor: PSS added MiB", "anonymous added MiB", "PSS ÷ floor's", "anonymous ÷ floor's", `goal: anonymous <= ${GOALS.addedPerWindowTimesFloor}× the floor's`],
  Array.from({ length: OUTPUTS.length - 1 }, (_, index) => {
    const window = index + 2;
    const [oursPss, theirsPss] = [addedOf(measured.memoryByWindows, window, "pssKiB"), addedOf(floor, window - 1, "pssKiB")];
    const [ours, theirs] = [addedOf(measured.memoryByWindows, window, "anonymousKiB"), addedOf(floor, window - 1, "anonymousKiB")];
    return [window, fixed(oursPss), fixed(ours), fixed(theirsPss), fixed(theirs), fixed(oursPss / theirsPss, 2), fixed(ours / theirs, 2),
      ours <= GOALS.addedPerWindowTimesFloor * theirs ? "met" : `missed by ${fixed(ours - GOALS.addedPerWindowTimesFloor * theirs)} MiB`];
  })));
