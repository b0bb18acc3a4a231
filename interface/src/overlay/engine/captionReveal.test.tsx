import { act, cleanup, render } from "@testing-library/react";
import { useLayoutEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { logger } from "../../kernel/logger";
import type { CaptionRecord } from "./captionRecord";
import { CaptionRevealer } from "./captionRevealer";
import { CaptionViewport } from "./CaptionViewport";
import { normalizeCaptionAppearance } from "../model/overlayModel";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const letters = (count: number) => "abcdefghij".repeat(10).slice(0, count);

describe("CaptionRevealer", () => {
  it("shows a short partial at once with the caret", () => {
    const revealer = new CaptionRevealer();
    revealer.update("r1", letters(25), true);
    expect(revealer.getState()).toMatchObject({ revealedIndex: 25, showCaret: true, isAnimating: false });
  });

  it("shows a long partial's first 70 characters, then types one every 50 ms", () => {
    const revealer = new CaptionRevealer();
    revealer.update("r1", letters(100), true);
    expect(revealer.getState()).toMatchObject({ revealedIndex: 70, isAnimating: true });
    vi.advanceTimersByTime(50);
    expect(revealer.getState().revealedText).toBe(letters(71));
    vi.advanceTimersByTime(29 * 50);
    expect(revealer.getState()).toMatchObject({ revealedIndex: 100, revealedText: letters(100), isAnimating: false });
    vi.advanceTimersByTime(500);
    expect(revealer.getState().revealedIndex).toBe(100);
  });

  it("goes on typing where it was when the partial grows", () => {
    const revealer = new CaptionRevealer();
    revealer.update("r1", letters(40), true);
    vi.advanceTimersByTime(100);
    revealer.update("r1", letters(50), true);
    expect(revealer.getState()).toMatchObject({ revealedIndex: 2, isAnimating: true, justCorrected: false });
  });

  it("marks a rewritten partial corrected for 400 ms; a final is never a correction", () => {
    const revealer = new CaptionRevealer();
    revealer.update("r1", `first ${letters(40)}`, true);
    revealer.update("r1", `other ${letters(40)}`, true);
    expect(revealer.getState()).toMatchObject({ revealedIndex: 46, justCorrected: true, isAnimating: false });
    vi.advanceTimersByTime(399);
    expect(revealer.getState().justCorrected).toBe(true);
    vi.advanceTimersByTime(1);
    expect(revealer.getState().justCorrected).toBe(false);
    revealer.update("r1", `final ${letters(40)}`, false);
    expect(revealer.getState()).toMatchObject({ justCorrected: false, showCaret: false, revealedIndex: 46 });
  });

  it("stops typing when disposed", () => {
    const revealer = new CaptionRevealer();
    revealer.update("r1", letters(50), true);
    revealer.dispose();
    vi.advanceTimersByTime(1000);
    expect(revealer.getState().revealedIndex).toBe(0);
  });
});

describe("CaptionViewport", () => {
  const appearance = normalizeCaptionAppearance({ clearAfterSilenceMs: 15000 });
  const rtl = new Set<string>();
  const box = (bucket: CaptionRecord[], onCleared?: () => void) => (
    <CaptionViewport bucket={bucket} appearance={appearance} rtlLanguageCodes={rtl} onCleared={onCleared} />
  );
  const lines = (container: HTMLElement) =>
    [...container.querySelectorAll(".caption-viewport__line")].map((line) => line.textContent);

  it("sizes the box to its line budget and shows a final at once without caret, references bold", () => {
    const { container } = render(box([{ resultId: "r1", translatedText: "Read John 3:16 now" }]));
    const element = container.querySelector<HTMLElement>(".caption-viewport");
    expect(element?.style.minHeight).toBe("137px");
    expect(element?.style.background).toBe("rgba(245, 245, 240, 0.88)");
    expect(lines(container)).toEqual(["Read John 3:16 now"]);
    expect(container.querySelector(".caption-viewport__reference")?.textContent).toBe("John 3:16");
    expect(container.querySelector(".caption-viewport__caret")).toBeNull();
  });

  it("types a partial with the caret and never bolds it", () => {
    const text = `John 3:16 ${letters(90)}`;
    const { container } = render(box([{ resultId: "r1", translatedText: text, isPartial: true }]));
    expect(lines(container)).toEqual([`${text.slice(0, 70)}|`]);
    expect(container.querySelector(".caption-viewport__reference")).toBeNull();
    act(() => vi.advanceTimersByTime(30 * 50));
    expect(lines(container)).toEqual([`${text}|`]);
  });

  it("highlights a corrected line while highlightCorrections is on", () => {
    const partial = (translatedText: string): CaptionRecord => ({ resultId: "r1", translatedText, isPartial: true });
    const { container, rerender } = render(box([partial(`first ${letters(40)}`)]));
    rerender(box([partial(`other ${letters(40)}`)]));
    expect(container.querySelector(".caption-viewport__line--corrected")).not.toBeNull();
    act(() => vi.advanceTimersByTime(400));
    expect(container.querySelector(".caption-viewport__line--corrected")).toBeNull();
  });

  it.each([
    ["a final", false],
    ["a partial whose final never came", true],
  ])("fades and clears %s after the silence, and shows the next record alone", (_case, isPartial) => {
    const info = vi.spyOn(logger, "info");
    const warn = vi.spyOn(logger, "warn");
    const cleared = vi.fn();
    const first: CaptionRecord = { resultId: "r1", translatedText: "Good morning", isPartial };
    const { container, rerender } = render(box([first], cleared));
    act(() => vi.advanceTimersByTime(14999));
    expect(container.querySelector(".caption-viewport--clearing")).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    // A box cleared after the silence the host chose is the normal course, not a fault.
    expect(info).toHaveBeenCalledWith("CaptionViewport: clearing after silence", { resultId: "r1", silenceMs: 15000 });
    expect(warn).not.toHaveBeenCalled();
    expect(container.querySelector(".caption-viewport--clearing")).not.toBeNull();
    expect(lines(container)).toHaveLength(1);
    expect(cleared).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(180));
    expect(lines(container)).toEqual([]);
    expect(cleared).toHaveBeenCalledTimes(1);
    rerender(box([], cleared));
    expect(container.querySelector(".caption-viewport--clearing")).not.toBeNull();
    rerender(box([{ resultId: "r2", translatedText: "Welcome" }], cleared));
    expect(container.querySelector(".caption-viewport--clearing")).toBeNull();
    expect(lines(container)).toEqual(["Welcome"]);
  });

  it("draws a record that comes after the box cleared in the very drawing it comes in", () => {
    const drawn: (string | null)[][] = [];
    /** Rendered after the box: reads what the box holds once each drawing is done, before any later update. */
    function Drawing() {
      useLayoutEffect(() => {
        drawn.push(lines(document.body));
      });
      return null;
    }
    const shown = (bucket: CaptionRecord[]) => (
      <>
        {box(bucket)}
        <Drawing />
      </>
    );
    const { rerender } = render(shown([{ resultId: "r1", translatedText: "Good morning" }]));
    act(() => vi.advanceTimersByTime(15000 + 180));
    drawn.length = 0;
    rerender(shown([{ resultId: "r2", translatedText: "Welcome" }]));
    expect(drawn[0]).toEqual(["Welcome"]);
  });

  it("measures each text of its records once, however often the box lays them out", () => {
    const measured: string[] = [];
    const context = { font: "", measureText: (text: string) => (measured.push(text), { width: text.length * 10 }) };
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as unknown as RenderingContext);
    // 500 px for the text: 50 characters a line.
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(580);
    const records = ["Good morning to you all", "Please be seated", "We begin with a reading"].map(
      (translatedText, index): CaptionRecord => ({ resultId: `r${index}`, translatedText }),
    );
    const { container, rerender } = render(box(records.slice(0, 1)));
    rerender(box(records.slice(0, 2)));
    rerender(box(records));

    expect(lines(container)).toEqual(["Please be seated", "We begin with a reading"]);
    expect(measured.length).toBeGreaterThan(0);
    expect(measured.filter((text, index) => measured.indexOf(text) !== index)).toEqual([]);
  });

  it("restarts the silence on every change of the newest record", () => {
    const partial = (translatedText: string): CaptionRecord => ({ resultId: "r1", translatedText, isPartial: true });
    const { container, rerender } = render(box([partial("Good")]));
    act(() => vi.advanceTimersByTime(10000));
    rerender(box([partial("Good morning")]));
    act(() => vi.advanceTimersByTime(10000));
    expect(container.querySelector(".caption-viewport--clearing")).toBeNull();
    act(() => vi.advanceTimersByTime(5000));
    expect(container.querySelector(".caption-viewport--clearing")).not.toBeNull();
  });
});
