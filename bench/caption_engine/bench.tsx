// Runs in Chromium: times the caption engine with the real canvas measurer, and the caption box's commit per
// revealed character. Results land in window.__captionBench for the runner to print.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { layoutCaptionLines, type CaptionItem } from "../../interface/src/overlay/engine/captionLayout";
import type { CaptionRecord } from "../../interface/src/overlay/engine/captionRecord";
import { CaptionViewport } from "../../interface/src/overlay/engine/CaptionViewport";
import { createCaptionWrapper, createTextMeasurer } from "../../interface/src/overlay/engine/captionWrap";
import { DEFAULT_CAPTION_APPEARANCE, normalizeCaptionAppearance } from "../../interface/src/overlay/model/overlayModel";
import "../../interface/src/overlay/engine/overlayWindow.css";

const WIDTH = 1200 - 80;
const SAMPLES = 1000;
const WARM_UP = 100;

interface Result {
  name: string;
  samples: number;
  medianMs: number;
  p99Ms: number;
}

function summary(name: string, times: number[]): Result {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (fraction: number) => sorted[Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))];
  return { name, samples: sorted.length, medianMs: at(0.5), p99Ms: at(0.99) };
}

const ENGLISH =
  "and so we gather this morning to give thanks for all that has been given to us in this season of the year ";
const CJK = "今日は皆さんと一緒にここに集まることができて本当にうれしく思います。感謝の気持ちを込めて";
const ARABIC = "نجتمع هذا الصباح لنقدم الشكر على كل ما أعطي لنا في هذا الموسم من السنة ونحن ممتنون ";

/** A text of the length, starting at a different word each time so that no two updates measure the same strings. */
function text(source: string, length: number, variant: number): string {
  const words = source.split(/(?<=\s)/u);
  const rotated = [...words.slice(variant % words.length), ...words.slice(0, variant % words.length)].join("");
  return rotated.repeat(Math.ceil(length / rotated.length) + 1).slice(0, length);
}

const item = (resultId: string, value: string, isPartial: boolean): CaptionItem => ({
  resultId,
  text: value,
  isPartial,
  rtl: false,
});

function timeLayout(name: string, itemsFor: (variant: number) => CaptionItem[]): Result {
  const measure = createTextMeasurer(600, 42, DEFAULT_CAPTION_APPEARANCE.fontFamily);
  const times: number[] = [];
  for (let round = 0; round < WARM_UP + SAMPLES; round += 1) {
    const items = itemsFor(round);
    const start = performance.now();
    // A wrapper of its own each round: the texts' first layout, none of their lines remembered yet.
    layoutCaptionLines(items, 2, "scrolling", createCaptionWrapper(WIDTH, measure));
    if (round >= WARM_UP) times.push(performance.now() - start);
  }
  return summary(name, times);
}

/** The box's commit for each revealed character of 400-character partials, with the layout it causes. */
async function timeRevealCommits(): Promise<Result> {
  const steps: (() => void)[] = [];
  const realSetInterval = window.setInterval;
  window.setInterval = ((callback: () => void) => {
    steps.push(callback);
    return 0;
  }) as typeof window.setInterval;
  const container = document.getElementById("root") as HTMLElement;
  const root = createRoot(container);
  const appearance = normalizeCaptionAppearance({});
  const rtl = new Set<string>();
  const bucket: CaptionRecord[] = [];
  const times: number[] = [];
  for (let round = 0; times.length < SAMPLES; round += 1) {
    bucket.push({ resultId: `r${round}`, translatedText: text(ENGLISH, 400, round), isPartial: true });
    steps.length = 0;
    flushSync(() => root.render(<CaptionViewport bucket={[...bucket]} appearance={appearance} rtlLanguageCodes={rtl} />));
    const step = steps[steps.length - 1];
    for (let character = 0; character < 30 && step; character += 1) {
      const start = performance.now();
      flushSync(step);
      void container.offsetHeight;
      const elapsed = performance.now() - start;
      if (round > 2) times.push(elapsed);
    }
  }
  root.unmount();
  window.setInterval = realSetInterval;
  return summary("CaptionViewport commit per revealed character", times);
}

async function run(): Promise<Result[]> {
  await document.fonts.load(`600 42px Inter`);
  const results = [
    timeLayout("120-character final, 42 px in 1200 px", (v) => [item("r", text(ENGLISH, 120, v), false)]),
    timeLayout("400-character partial", (v) => [item("r", text(ENGLISH, 400, v), true)]),
    timeLayout("full 50-record bucket", (v) =>
      Array.from({ length: 50 }, (_, index) => item(`r${index}`, text(ENGLISH, 60 + (index % 5) * 10, v + index), false)),
    ),
    timeLayout("CJK, 120 characters", (v) => [item("r", text(CJK, 120, v), false)]),
    timeLayout("Arabic, 120 characters", (v) => [item("r", text(ARABIC, 120, v), false)]),
  ];
  results.push(await timeRevealCommits());
  return results;
}

declare global {
  interface Window {
    __captionBench?: { results?: Result[]; error?: string; isolated: boolean };
  }
}

run().then(
  (results) => (window.__captionBench = { results, isolated: crossOriginIsolated }),
  (error: unknown) => (window.__captionBench = { error: String(error), isolated: crossOriginIsolated }),
);
