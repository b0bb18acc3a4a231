// Word wrapping of one caption to the width of its box, with widths measured on a 2D canvas.

export type TextMeasurer = (text: string) => number;

/** A 2D canvas context for measuring, or null where the page has none. */
export function createMeasuringContext(): CanvasRenderingContext2D | null {
  if (typeof document === "undefined") return null;
  try {
    return document.createElement("canvas").getContext("2d");
  } catch {
    return null;
  }
}

/**
 * Measurements one canvas makes before the measurer takes a fresh one. Chromium keeps the shaping of every text
 * a canvas measured until that canvas finishes a frame, which a canvas that only measures never does: over a long
 * event every line prefix of every caption would stay (up to 32,768 of them, some 40 MB). A fresh canvas now and
 * then lets the old one and all it kept be collected.
 */
export const MEASUREMENTS_PER_CONTEXT = 2048;

/**
 * Widths of texts in the font "<weight> <size>px <family>", measured on 2D canvases from `createContext`. Without
 * a 2D context a text is estimated as its character count times 0.6 of the font size.
 */
export function createTextMeasurer(
  fontWeight: number | string,
  fontSizePx: number,
  fontFamily: string,
  createContext: (() => CanvasRenderingContext2D | null) | null = createMeasuringContext,
): TextMeasurer {
  const first = createContext?.() ?? null;
  if (!first) return (text) => [...text].length * fontSizePx * 0.6;
  let context = first;
  const font = `${fontWeight} ${fontSizePx}px ${fontFamily}`;
  let measured = 0;
  return (text) => {
    if (text.length === 0) return 0;
    if (measured === MEASUREMENTS_PER_CONTEXT) {
      context = createContext?.() ?? context;
      measured = 0;
    }
    measured += 1;
    if (context.font !== font) context.font = font;
    return context.measureText(text).width;
  };
}

type Segments = (text: string) => string[];

function segmenter(granularity: "word" | "grapheme"): Segments | null {
  if (typeof Intl === "undefined" || typeof Intl.Segmenter !== "function") return null;
  const instance = new Intl.Segmenter(undefined, { granularity });
  return (text) => Array.from(instance.segment(text), (piece) => piece.segment);
}

const wordPieces: Segments = segmenter("word") ?? ((text) => text.match(/\s+|\S+/gu) ?? []);
const graphemes: Segments = segmenter("grapheme") ?? ((text) => [...text]);

/** Breaks a piece between graphemes into parts that fit; a grapheme wider than the width is a part alone. */
function breakByGraphemes(piece: string, width: number, measure: TextMeasurer): string[] {
  const parts: string[] = [];
  let part = "";
  for (const grapheme of graphemes(piece)) {
    if (part === "" || measure(part + grapheme) <= width) {
      part += grapheme;
    } else {
      parts.push(part);
      part = grapheme;
    }
  }
  parts.push(part);
  return parts;
}

/** The lines of one caption at the available width; an empty text or a width of 0 or less gives the text alone. */
export function wrapCaptionText(text: string, width: number, measure: TextMeasurer): string[] {
  if (text.length === 0 || width <= 0) return [text];
  const lines: string[] = [];
  let current = "";

  const emit = () => {
    const line = current.trimEnd();
    if (line.length > 0) lines.push(line);
    current = "";
  };
  const startLine = (piece: string) => {
    const trimmed = piece.trimStart();
    if (trimmed.length === 0) return;
    if (measure(trimmed) <= width) {
      current = trimmed;
      return;
    }
    const parts = breakByGraphemes(trimmed, width, measure);
    lines.push(...parts.slice(0, -1));
    current = parts[parts.length - 1];
  };

  for (const piece of wordPieces(text)) {
    if (current === "") {
      startLine(piece);
    } else if (measure(current + piece) <= width) {
      current += piece;
    } else {
      emit();
      startLine(piece);
    }
  }
  emit();
  return lines.length > 0 ? lines : [""];
}

/** The lines of a text in one box's font at its width. */
export type CaptionWrapper = (text: string) => readonly string[];

/** Texts a wrapper remembers the lines of, the most recently wrapped: more than a box ever shows at once. */
export const WRAPPED_TEXTS_REMEMBERED = 64;

/**
 * wrapCaptionText at `width` with `measure`, remembering the lines of the texts it wrapped last. A box lays its
 * lines out again for every caption and every typed character, and the records it already shows keep their
 * lines: measuring them again, word by word, would only make garbage.
 */
export function createCaptionWrapper(
  width: number,
  measure: TextMeasurer,
  remembered: number = WRAPPED_TEXTS_REMEMBERED,
): CaptionWrapper {
  const wrapped = new Map<string, readonly string[]>();
  return (text) => {
    let lines = wrapped.get(text);
    if (lines) {
      wrapped.delete(text);
    } else {
      lines = wrapCaptionText(text, width, measure);
      if (wrapped.size === remembered) wrapped.delete(wrapped.keys().next().value as string);
    }
    wrapped.set(text, lines);
    return lines;
  };
}
