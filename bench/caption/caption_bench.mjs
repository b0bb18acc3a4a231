// Caption to screen: from a translation published at the service stand-in to its text drawn in a browser source
// (Chromium) and in the application's caption window, for the same captions in one run. A page-side observer in
// each (../support/drawObserver.mjs) records the animation frame after the DOM first holds a caption's marker;
// the caption window's records are read through the WebDriver session. The first caption goes once the caption
// window listens (../support/liveApp.mjs), then one at a time, about five a second, each once both have drawn the
// one before. Numbers are printed, never asserted.
//
//   node caption_bench.mjs [captions] [rounds]
import { waitFor } from "../../tests/e2e/support/wait.mjs";
import { startLiveSession } from "../support/liveApp.mjs";
import { asScript, drawnSoFar, observeDraws, wallClock } from "../support/drawObserver.mjs";
import { fixed, median, quantile, spread, table } from "../support/stats.mjs";

const captions = Number(process.argv[2] ?? 200);
const rounds = Number(process.argv[3] ?? 5);
const WARM_UP = 10;
const LANGUAGE = "es";
const DRAW_TIMEOUT_MS = 10_000;
const READ_AFTER_MS = 200;
const GOAL_MEDIAN_MS = 50;
const sentence = "los asistentes se ponen de pie mientras el coro entra por la puerta del norte";

const live = await startLiveSession({ prefix: "brevant-bench-caption-", sessionName: "Caption benchmark" });
try {
  const output = await live.addOutput([LANGUAGE]);
  await live.session.switchToWindow(output.windowHandle);
  await live.session.run(asScript(observeDraws));
  await output.page.evaluate(observeDraws);
  const sides = [
    { name: "browser source (Chromium)", read: () => output.page.evaluate(drawnSoFar) },
    { name: "caption window (WebKitGTK)", read: () => live.session.run(asScript(drawnSoFar)) },
  ];

  // One caption, answered with each side's latency in milliseconds.
  async function showCaption(n) {
    const publishedAt = wallClock();
    await live.publish(LANGUAGE, `[${n}] ${sentence}`);
    // The pages keep their own times, so they are read only after the caption should be up: polling the caption
    // window through the driver meanwhile would load the very process being measured.
    await new Promise((resolve) => setTimeout(resolve, READ_AFTER_MS));
    const latencies = sides.map(() => undefined);
    return waitFor(
      async () => {
        for (const [index, side] of sides.entries()) {
          if (latencies[index] !== undefined) continue;
          const drawnAt = (await side.read())[n];
          if (drawnAt !== undefined) latencies[index] = drawnAt - publishedAt;
        }
        return latencies.every((latency) => latency !== undefined) ? latencies : undefined;
      },
      DRAW_TIMEOUT_MS,
      () => `caption ${n} drawn in both outputs; the latencies so far: ${JSON.stringify(latencies)}`,
    );
  }

  for (let n = 1; n <= WARM_UP; n += 1) await showCaption(n);
  const perRound = Math.ceil(captions / rounds);
  const samples = sides.map(() => []);
  const roundMedians = sides.map(() => []);
  let n = WARM_UP;
  for (let round = 1; round <= rounds; round += 1) {
    const roundSamples = sides.map(() => []);
    for (let index = 0; index < perRound && n - WARM_UP < captions; index += 1) {
      n += 1;
      const latencies = await showCaption(n);
      latencies.forEach((latency, side) => roundSamples[side].push(latency));
    }
    roundSamples.forEach((values, side) => {
      samples[side].push(...values);
      roundMedians[side].push(median(values));
    });
    console.log(`round ${round}: ${roundSamples[0].length} captions, median ${sides.map((side, index) => `${side.name} ${fixed(median(roundSamples[index]))} ms`).join(", ")}`);
  }

  const rows = sides.map((side, index) => {
    const all = spread(samples[index]);
    const ofRounds = spread(roundMedians[index]);
    return [side.name, samples[index].length, fixed(all.min), fixed(all.median), fixed(quantile(samples[index], 0.99)), fixed(all.max),
      `${fixed(ofRounds.min)} / ${fixed(ofRounds.median)} / ${fixed(ofRounds.max)}`, all.median < GOAL_MEDIAN_MS ? "met" : "missed"];
  });
  console.log(`\nCaption to screen, publish at the stand-in to the animation frame after the DOM holds the text (ms); ${WARM_UP} warm-up captions not counted`);
  console.log(table(["side", "captions", "min", "median", "p99", "max", "round medians min / median / max", `median < ${GOAL_MEDIAN_MS} ms`], rows));
  console.log(`median ratio, caption window / browser source: ${fixed(median(samples[1]) / median(samples[0]), 2)}`);
} finally {
  await live.stop();
}
