import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createPreviewPainter, PREVIEW_PAINT_INTERVAL_MS, waveformPoints } from "./previewPainter";

const tone = (amplitude: number) =>
  Int16Array.from({ length: 480 }, (_, index) => (index % 2 ? amplitude : -amplitude));

function painted() {
  const levels: number[] = [];
  const drawings: Float32Array[] = [];
  const painter = createPreviewPainter(
    { showLevel: (level) => levels.push(level), drawPoints: (points) => drawings.push(points) },
    { width: 240, height: 60 },
  );
  return { painter, levels, drawings };
}

describe("the microphone preview's painter", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("draws a dozen reports a second at most four times, the newest of each interval, and the last of a burst", () => {
    const { painter, levels, drawings } = painted();
    for (let report = 1; report <= 12; report += 1) {
      painter.offer({ level: report / 100, samples: tone(report * 1_000) });
      vi.advanceTimersByTime(1_000 / 12);
    }
    vi.advanceTimersByTime(PREVIEW_PAINT_INTERVAL_MS);
    expect(levels.length).toBeLessThanOrEqual(5);
    expect(levels.at(-1)).toBe(0.12);
    expect(drawings.at(-1)).toEqual(waveformPoints(tone(12_000), 240, 60));
    // With nothing new, nothing more is drawn.
    const count = levels.length;
    vi.advanceTimersByTime(10 * PREVIEW_PAINT_INTERVAL_MS);
    expect(levels.length).toBe(count);
  });

  it("draws a waveform that looks the same as the one drawn only once (silence draws nothing again)", () => {
    const { painter, drawings } = painted();
    for (let report = 0; report < 8; report += 1) {
      painter.offer({ level: 0, samples: new Int16Array(480).fill(report % 2) });
      vi.advanceTimersByTime(PREVIEW_PAINT_INTERVAL_MS);
    }
    expect(drawings).toHaveLength(1);
  });

  it("keeps the newest chunk's waveform waiting through a level report without one", () => {
    const { painter, drawings } = painted();
    painter.offer({ level: 0.1, samples: tone(1_000) });
    painter.offer({ level: 0.2, samples: tone(9_000) });
    painter.offer({ level: 0.3 });
    vi.advanceTimersByTime(PREVIEW_PAINT_INTERVAL_MS);
    expect(drawings.at(-1)).toEqual(waveformPoints(tone(9_000), 240, 60));
  });

  it("draws nothing once disposed", () => {
    const { painter, levels } = painted();
    painter.offer({ level: 0.1 });
    painter.offer({ level: 0.2 });
    painter.dispose();
    painter.offer({ level: 0.3 });
    vi.advanceTimersByTime(PREVIEW_PAINT_INTERVAL_MS);
    expect(levels).toEqual([0.1]);
  });
});
