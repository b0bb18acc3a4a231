// Soak: the test build live for a while with a caption a second in each of three languages, shown by two caption
// windows and two browser sources (Chromium); memory, open descriptors and threads of every process sampled each
// minute and printed as tables, with the captions each output has drawn. Numbers are printed, never asserted.
//
//   node soak.mjs [--minutes N]     (30 by default)
import { parseArgs } from "node:util";

import { processesWithHome } from "../../tests/e2e/support/processes.mjs";
import { asScript, drawnSoFar, observeDraws } from "../support/drawObserver.mjs";
import { startLiveSession } from "../support/liveApp.mjs";
import { benchProcesses, usageOf } from "../support/processes.mjs";
import { fixed, table } from "../support/stats.mjs";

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

const live = await startLiveSession({ prefix: "brevant-bench-soak-", sessionName: "Soak" });
let publisher;
try {
  const outputs = [];
  for (const languages of OUTPUTS) outputs.push({ languages, ...(await live.addOutput(languages)) });
  for (const output of outputs) {
    await live.session.switchToWindow(output.windowHandle);
    await live.session.run(asScript(observeDraws));
    await output.page.evaluate(observeDraws);
  }

  // A caption a second in each language, each with a marker of its own.
  let published = 0;
  let publishFailures = 0;
  let publishing = Promise.resolve();
  publisher = setInterval(() => {
    publishing = publishing.then(async () => {
      for (const language of LANGUAGES) {
        published += 1;
        await live.publish(language, `[${published}] ${sentence}`).catch(() => (publishFailures += 1));
      }
    });
  }, 1_000);

  const watched = async () => benchProcesses(await processesWithHome(live.driven.home.home));
  const drawnCounts = async () => {
    const counts = [];
    for (const output of outputs) {
      await live.session.switchToWindow(output.windowHandle);
      counts.push(Object.keys(await live.session.run(asScript(drawnSoFar))).length);
      counts.push(Object.keys(await output.page.evaluate(drawnSoFar)).length);
    }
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
    console.log(`minute ${minute}: ${published} captions published`);
  }
  clearInterval(publisher);
  await publishing;

  const mib = (kib) => fixed(kib / 1024);
  console.log(`\nSoak, ${minutes} minutes live, a caption a second in ${LANGUAGES.join(", ")}; every process each minute`);
  console.log(table(["minute", "process", "pid", "RSS MiB", "PSS MiB", "fds", "threads"],
    samples.map((sample) => [sample.minute, sample.role, sample.pid, mib(sample.rssKiB), mib(sample.pssKiB), sample.fds, sample.threads])));

  console.log("\nEach process from its first sample to its last (minute 0 is just after going live)");
  const byProcess = new Map();
  for (const sample of samples) byProcess.set(sample.pid, [...(byProcess.get(sample.pid) ?? []), sample]);
  console.log(table(["process", "pid", "minutes", "PSS MiB first → last (max)", "fds first → last (max)", "threads first → last (max)"],
    [...byProcess.values()].map((rows) => {
      const change = (key, format) => `${format(rows[0][key])} → ${format(rows.at(-1)[key])} (${format(Math.max(...rows.map((row) => row[key])))})`;
      return [rows[0].role, rows[0].pid, `${rows[0].minute}–${rows.at(-1).minute}`, change("pssKiB", mib), change("fds", String), change("threads", String)];
    })));

  console.log(`\nCaptions drawn by each output (its two languages of three); ${publishFailures} publish calls failed`);
  const header = ["minute", "published"];
  outputs.forEach((output, index) => header.push(`window ${index + 1} (${output.languages})`, `source ${index + 1} (${output.languages})`));
  console.log(table(header, drawnRows));
} finally {
  clearInterval(publisher);
  await live.stop();
}
