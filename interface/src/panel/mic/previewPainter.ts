// How often the microphone preview draws. The worklet reports a level about a dozen times a second, and every
// drawing of the meter or the waveform is a frame the desktop shell composites whole: without a GPU (Mesa's
// software renderer) some 25 ms of processor time each, so a preview that drew at every message took most of
// a core while live. It draws the newest report at most four times a second, the last one of a burst included,
// and a waveform that would look the same as the one drawn is not drawn again (silence draws nothing).
import { clearTimeoutFn, setTimeoutFn, type TimerHandle } from "../../kernel/timers";

export const PREVIEW_PAINT_INTERVAL_MS = 250;
/** The waveform's points are kept to a quarter pixel: finer steps look the same and would only draw again. */
const POINT_STEPS_PER_PIXEL = 4;

export interface PreviewReport {
  level: number;
  /** The chunk's samples, when the report carried a chunk. */
  samples?: Int16Array;
}

export interface PreviewPainter {
  /** Takes the worklet's newest report; it is drawn now, or at the end of the current interval. */
  offer(report: PreviewReport): void;
  /** Drops what waits and stops the timer; nothing is drawn after. */
  dispose(): void;
}

export interface PreviewPaintTargets {
  showLevel(level: number): void;
  drawPoints(points: Float32Array): void;
}

/** The waveform's heights, one per pixel across: a line through the chunk's samples. */
export function waveformPoints(samples: Int16Array, width: number, height: number): Float32Array {
  const step = Math.max(1, Math.floor(samples.length / width));
  const points = new Float32Array(width);
  for (let x = 0; x < width; x += 1) {
    const y = height / 2 - ((samples[x * step] ?? 0) / 32768) * (height / 2);
    points[x] = Math.round(y * POINT_STEPS_PER_PIXEL) / POINT_STEPS_PER_PIXEL;
  }
  return points;
}

const samePoints = (a: Float32Array | null, b: Float32Array) =>
  a !== null && a.length === b.length && a.every((value, index) => value === b[index]);

export function createPreviewPainter(
  targets: PreviewPaintTargets,
  { width, height, intervalMs = PREVIEW_PAINT_INTERVAL_MS }: { width: number; height: number; intervalMs?: number },
): PreviewPainter {
  let waiting: PreviewReport | null = null;
  let waitingSamples: Int16Array | undefined;
  let timer: TimerHandle | null = null;
  let drawn: Float32Array | null = null;
  let disposed = false;

  const paint = (report: PreviewReport, samples: Int16Array | undefined) => {
    targets.showLevel(report.level);
    if (!samples) return;
    const points = waveformPoints(samples, width, height);
    if (samePoints(drawn, points)) return;
    drawn = points;
    targets.drawPoints(points);
  };

  const endInterval = () => {
    timer = null;
    if (disposed || !waiting) return;
    const [report, samples] = [waiting, waitingSamples];
    waiting = null;
    waitingSamples = undefined;
    paint(report, samples);
    timer = setTimeoutFn(endInterval, intervalMs);
  };

  return {
    offer(report) {
      if (disposed) return;
      if (timer === null) {
        paint(report, report.samples);
        timer = setTimeoutFn(endInterval, intervalMs);
        return;
      }
      waiting = report;
      // A level report between two chunks keeps the newest chunk's waveform waiting.
      if (report.samples) waitingSamples = report.samples;
    },
    dispose() {
      disposed = true;
      waiting = null;
      waitingSamples = undefined;
      if (timer !== null) clearTimeoutFn(timer);
      timer = null;
    },
  };
}
