// Soak: the test build live for a while, its session's workspace open, with a caption a second in each of three
// languages, shown by two caption windows and two browser sources (Chromium); memory (resident, proportional,
// private and anonymous), open descriptors and threads of every process sampled each minute while the captions
// flow, and printed as tables with each process's growth and the captions each output has drawn. Numbers are
// printed, never asserted.
//
//   node soak.mjs [--minutes N]     (30 by default)
import { readFile } from "node:fs/promises";
import { parseArgs } from "node:util";

import { processesWithHome } from "../../tests/e2e/support/processes.mjs";
import { webProcessesOf } from "../../tests/e2e/support/session.mjs";
import { asScript, drawnSoFar, observeDraws } from "../support/drawObserver.mjs";
import { startLiveSession } from "../support/liveApp.mjs";
import { benchProcesses, usageOf } from "../support/processes.mjs";
import { fixed, slope, table } from "../support/stats.mjs";

const { values } = parseArgs({ options: { minutes: { type: "string", default: "30" } } });
const minutes = Number(values.minutes);
if (!Number.isInteger(minutes) || minutes < 1) {
  console.error(`--minutes takes a whole number of at least 1, not "${values.minutes}"`);
  process.exit(2);
}
const LANGUAGES = ["es", "fr", "de"];
// Each output shows two of the three languages; between them they need all three.
const OUTPUTS = [["es", "fr"], ["de", "fr"]];
const sentence = "la lectura de hoy habla de paciencia y de los caminos que se abren despacio";
// Growth is judged from this minute on (or from half the run in a shorter one): the first minutes fill caches.
const GROWTH_FROM_MINUTE = Math.min(5, Math.floor(minutes / 2));
const CONTROL_WINDOW_GOAL_MIB_PER_HOUR = 10;

const live = await startLiveSession({ prefix: "brevant-bench-soak-", sessionName: "Soak" });
let publisher;
try {
  const home = live.driven.home.home;
  const appPid = await (async () => {
    for (const pid of await processesWithHome(home)) {
      if ((await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "")).trim() === "brevant-overlay") return pid;
    }
    throw new Error("the application is not running");
  })();
  // The control window's web process is the one there before any caption window.
  const controlWebProcesses = new Set(await webProcessesOf(appPid));
  const outputs = [];
  for (const languages of OUTPUTS) outputs.push({ languages, ...(await live.addOutput(languages)) });
  for (const output of outputs) {
    await live.session.switchToWindow(output.windowHandle);
    await live.session.run(asScript(observeDraws));
    await output.page.evaluate(observeDraws);
  }

  // A caption a second in each language, each with a marker of its own, on a schedule of its own so that
  // sampling never holds it up; a tick late catches up.
  let published = 0;
  let publishFailures = 0;
  let publishing = Promise.resolve();
  publisher = setInterval(() => {
    publishing = publishing.then(async () => {
      published += 1;
      const n = published;
      await Promise.all(LANGUAGES.map((language) => live.publish(language, `[${n}] ${sentence}`).catch(() => (publishFailures += 1))));
    });
  }, 1_000);

  const roleIn = (entry) => {
    if (entry.command.startsWith("WebKitWebProces")) return `${entry.role} (${controlWebProcesses.has(entry.pid) ? "control window" : "caption windows"})`;
    return entry.role;
  };
  const watched = async () => (await benchProcesses(await processesWithHome(home))).map((entry) => ({ ...entry, role: roleIn(entry) }));
  const drawnCounts = async () => {
    const counts = [];
    for (const output of outputs) {
      await live.session.switchToWindow(output.windowHandle);
      counts.push(Object.keys(await live.session.run(asScript(drawnSoFar))).length);
      counts.push(Object.keys(await output.page.evaluate(drawnSoFar)).length);
    }
    await live.session.switchToWindow(live.controlHandle);
    return counts;
  };

  const samples = [];
  const drawnRows = [];
  const startedAt = Date.now();
  for (let minute = 0; minute <= minutes; minute += 1) {
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, startedAt + minute * 60_000 - Date.now())));
    for (const entry of await watched()) {
      const usage = await usageOf(entry.pid);
      if (usage) samples.push({ minute, ...entry, ...usage });
    }
    drawnRows.push([minute, published, ...(await drawnCounts())]);
    console.log(`minute ${minute}: ${published} captions published in each language`);
  }
  clearInterval(publisher);
  await publishing;

  const mib = (kib) => fixed(kib / 1024);
  console.log(`\nSoak, ${minutes} minutes live, a caption a second in each of ${LANGUAGES.join(", ")}; every process each minute`);
  console.log(table(["minute", "process", "pid", "RSS MiB", "PSS MiB", "private MiB", "anonymous MiB", "fds", "threads"],
    samples.map((sample) => [sample.minute, sample.role, sample.pid, mib(sample.rssKiB), mib(sample.pssKiB), mib(sample.privateKiB), mib(sample.anonymousKiB), sample.fds, sample.threads])));

  console.log(`\nEach process from its first sample to its last (minute 0 is when publishing began); growth is the slope of its private memory, and of its anonymous memory (which other programs' libraries do not move), from minute ${GROWTH_FROM_MINUTE} on`);
  const byProcess = new Map();
  for (const sample of samples) byProcess.set(sample.pid, [...(byProcess.get(sample.pid) ?? []), sample]);
  const slopeOf = (key) => (rows) => {
    const late = rows.filter((row) => row.minute >= GROWTH_FROM_MINUTE);
    return slope(late.map((row) => [row.minute / 60, row[key] / 1024]));
  };
  const privateSlope = slopeOf("privateKiB");
  const anonymousSlope = slopeOf("anonymousKiB");
  console.log(table(["process", "pid", "minutes", "PSS MiB first → last (max)", "private MiB first → last (max)", "private MiB an hour", "anonymous MiB an hour", "fds first → last (max)", "threads first → last (max)"],
    [...byProcess.values()].map((rows) => {
      const change = (key, format) => `${format(rows[0][key])} → ${format(rows.at(-1)[key])} (${format(Math.max(...rows.map((row) => row[key])))})`;
      return [rows[0].role, rows[0].pid, `${rows[0].minute}–${rows.at(-1).minute}`, change("pssKiB", mib), change("privateKiB", mib),
        fixed(privateSlope(rows)), fixed(anonymousSlope(rows)), change("fds", String), change("threads", String)];
    })));
  for (const rows of byProcess.values()) {
    if (!rows[0].role.endsWith("(control window)")) continue;
    const growth = privateSlope(rows);
    const verdict = growth < CONTROL_WINDOW_GOAL_MIB_PER_HOUR ? "met" : `missed by ${fixed(growth - CONTROL_WINDOW_GOAL_MIB_PER_HOUR)}`;
    console.log(`The control window's web process (pid ${rows[0].pid}): ${fixed(growth)} MiB an hour in private memory from minute ${GROWTH_FROM_MINUTE} on (goal: < ${CONTROL_WINDOW_GOAL_MIB_PER_HOUR}: ${verdict}); ${fixed(anonymousSlope(rows))} in anonymous memory`);
  }

  console.log(`\nCaptions drawn by each output (its two languages of three); ${publishFailures} publish calls failed`);
  const header = ["minute", "published"];
  outputs.forEach((output, index) => header.push(`window ${index + 1} (${output.languages})`, `source ${index + 1} (${output.languages})`));
  console.log(table(header, drawnRows));
} finally {
  clearInterval(publisher);
  await live.stop();
}
