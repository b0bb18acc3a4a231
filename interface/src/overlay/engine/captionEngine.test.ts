import { describe, expect, it } from "vitest";
import { captionBackground } from "./captionBackground";
import { layoutCaptionLines, type CaptionItem } from "./captionLayout";
import { chooseCaptionLanguage, translateLanguagesOf, type CaptionRecord } from "./captionRecord";
import { createCaptionWrapper, createTextMeasurer, MEASUREMENTS_PER_CONTEXT, wrapCaptionText } from "./captionWrap";
import { splitScriptureRuns } from "./scripture";
import { mergeCaptionRecord, TranslationsStore } from "./translationsStore";

/** Every character one unit wide, so widths read as character counts. */
const units = (text: string) => [...text].length;

const record = (resultId: string, translatedText: string, extra: Partial<CaptionRecord> = {}): CaptionRecord => ({
  resultId,
  translatedText,
  ...extra,
});

describe("caption language of a record", () => {
  it.each([
    ["zh-hant", ["zh-hans", "zh-hant"], "zh-hant", false],
    ["ZH-HANS", ["zh-hans", "zh-hant"], "zh-hans", false],
    ["zh", ["zh-hans", "zh-hant"], "zh-hans", false],
    ["pt-br", ["pt", "pt-br"], "pt-br", false],
    ["pt-PT", ["pt", "pt-br"], "pt", false],
    ["fr", ["de", "es"], "en", true],
    ["en-GB", ["de"], "en", false],
  ])("%s among %j goes to %s", (incoming, languages, expected, unmatched) => {
    expect(chooseCaptionLanguage(incoming, languages, "en")).toEqual({ language: expected, unmatched });
  });

  it("marks right-to-left languages by the config's list, else by the usual scripts", () => {
    expect(translateLanguagesOf(["ar-eg", "en"], [])).toEqual([
      { code: "ar", rtl: true },
      { code: "en", rtl: false },
    ]);
    expect(translateLanguagesOf(["ar", "he"], ["he"])).toEqual([
      { code: "ar", rtl: false },
      { code: "he", rtl: true },
    ]);
  });
});

describe("buffer merge", () => {
  const finalRecord = record("r1", "Hello there", { targetLanguage: "en" });

  it.each([
    [
      "a longer partial replaces a final and stays final",
      [finalRecord],
      record("r1", "Hello there, friends", { isPartial: true, targetLanguage: "en" }),
      [{ translatedText: "Hello there, friends", isPartial: false }],
    ],
    [
      "a shorter partial after a final is dropped",
      [finalRecord],
      record("r1", "Hello", { isPartial: true, targetLanguage: "en" }),
      null,
    ],
    [
      "the same result in another subtag is a record of its own",
      [finalRecord],
      record("r1", "Bonjour", { targetLanguage: "fr" }),
      [{ translatedText: "Hello there" }, { translatedText: "Bonjour" }],
    ],
    [
      "the same result in a sibling tag is a record of its own",
      [record("r1", "你好", { targetLanguage: "zh-hans" })],
      record("r1", "你好!", { targetLanguage: "zh-hant" }),
      [{ translatedText: "你好" }, { translatedText: "你好!" }],
    ],
    [
      "a record without language matches any",
      [finalRecord],
      record("r1", "Hello there!"),
      [{ translatedText: "Hello there!" }],
    ],
    [
      "a final replaces its partial in place",
      [record("r0", "a"), record("r1", "Hel", { isPartial: true })],
      record("r1", "Help"),
      [{ resultId: "r0" }, { translatedText: "Help" }],
    ],
  ])("%s", (_case, list, incoming, expected) => {
    const merged = mergeCaptionRecord(list, incoming);
    if (expected === null) expect(merged).toBeNull();
    else expect(merged).toMatchObject(expected);
  });

  it("an identical partial changes nothing; the 51st record drops the oldest", () => {
    const partial = record("r1", "same", { isPartial: true, originalText: "x" });
    expect(mergeCaptionRecord([partial], { ...partial })).toBeNull();
    const store = new TranslationsStore();
    for (let index = 0; index < 51; index += 1) store.add("s1", "en", record(`r${index}`, `line ${index}`));
    const bucket = store.bucket("s1", "en") ?? [];
    expect(bucket).toHaveLength(50);
    expect(bucket[0].resultId).toBe("r1");
  });
});

describe("scripture references", () => {
  it.each([
    ["Read 1 Corinthians 13:4-7 today", "1 Corinthians 13:4-7"],
    ["as in John 3:16.", "John 3:16"],
    ["Salmos 23 diz", "Salmos 23"],
    ["Primera Juan 4:8", "Primera Juan 4:8"],
    ["bookmark 3", "mark 3"],
    ["Song of Solomon 2:1–3", "Song of Solomon 2:1–3"],
  ])("%s holds %s", (line, reference) => {
    expect(
      splitScriptureRuns(line)
        .filter((run) => run.reference)
        .map((run) => run.text),
    ).toEqual([reference]);
  });

  it("keeps the plain runs around references and a line without one whole", () => {
    expect(splitScriptureRuns("see Acts 2 and Job 1:1")).toEqual([
      { text: "see ", reference: false },
      { text: "Acts 2", reference: true },
      { text: " and ", reference: false },
      { text: "Job 1:1", reference: true },
    ]);
    expect(splitScriptureRuns("no reference here")).toEqual([{ text: "no reference here", reference: false }]);
    expect(splitScriptureRuns("")).toEqual([{ text: "", reference: false }]);
  });

  it("a reference cut by wrapping is bold on neither line", () => {
    const lines = wrapCaptionText("we read John 3:16", 12, units);
    expect(lines).toEqual(["we read John", "3:16"]);
    expect(lines.flatMap(splitScriptureRuns).some((run) => run.reference)).toBe(false);
  });
});

describe("word wrapping", () => {
  it.each([
    ["an empty text", "", 10, [""]],
    ["a width of 0", "some words", 0, ["some words"]],
    ["a negative width", "some words", -5, ["some words"]],
    ["words to the width", "one two three four", 9, ["one two", "three", "four"]],
    ["an overlong word between graphemes", "a abcdefghij b", 4, ["a", "abcd", "efgh", "ij b"]],
    ["blanks only", "   ", 5, [""]],
    ["Japanese by its words", "今日はいい天気ですね", 4, ["今日は", "いい天気", "ですね"]],
    ["Arabic words", "مرحبا بكم في الخدمة", 10, ["مرحبا بكم", "في الخدمة"]],
  ])("%s", (_case, text, width, lines) => {
    expect(wrapCaptionText(text, width, units)).toEqual(lines);
  });

  it("estimates widths without a canvas and measures the empty text as 0", () => {
    const measure = createTextMeasurer(600, 40, "Inter", null);
    expect(measure("abc")).toBeCloseTo(72);
    expect(measure("")).toBe(0);
  });

  it("measures in the box's font on one canvas at a time, a fresh one after each run of measurements", () => {
    const contexts: { font: string; measured: string[] }[] = [];
    const createContext = () => {
      const context = { font: "", measured: [] as string[] };
      contexts.push(context);
      const measureText = (text: string) => {
        context.measured.push(text);
        return { width: text.length * 2 };
      };
      return Object.assign(context, { measureText }) as unknown as CanvasRenderingContext2D;
    };
    const measure = createTextMeasurer(600, 40, "Inter", createContext);
    const texts = Array.from({ length: 2 * MEASUREMENTS_PER_CONTEXT + 1 }, (_, index) => `caption ${index}`);
    const widths = texts.map((text) => [measure(text), measure("")][0]);

    expect(widths).toEqual(texts.map((text) => text.length * 2));
    expect(contexts.map((context) => context.measured.length)).toEqual([
      MEASUREMENTS_PER_CONTEXT,
      MEASUREMENTS_PER_CONTEXT,
      1,
    ]);
    expect(contexts.map((context) => context.font)).toEqual(Array(3).fill("600 40px Inter"));
    expect(contexts.flatMap((context) => context.measured)).toEqual(texts);
  });

  it("remembers the lines of the texts it wrapped last, and measures a text forgotten again", () => {
    const measured: string[] = [];
    const wrap = createCaptionWrapper(9, (text) => (measured.push(text), units(text)), 2);
    for (const text of ["one two three", "four five", "one two three", "six", "one two three", "four five"]) wrap(text);

    expect(wrap("one two three")).toEqual(["one two", "three"]);
    expect(measured.filter((text) => text === "one").length).toBe(1);
    expect(measured.filter((text) => text === "four").length).toBe(2);
  });
});

describe("line layout", () => {
  const item = (resultId: string, text: string): CaptionItem => ({ resultId, text, isPartial: false, rtl: false });
  const texts = (items: CaptionItem[], maxLines: number, mode: "scrolling" | "replace") =>
    layoutCaptionLines(items, maxLines, mode, createCaptionWrapper(10, units)).map((line) => line.text);

  it.each([
    [
      "a two-line older record does not fit beside a one-line newest",
      [item("a", "aaaaaa bbbbbb"), item("b", "dddd")],
      2,
      ["dddd"],
    ],
    ["older records fill the budget whole", [item("a", "a"), item("b", "b"), item("c", "c")], 2, ["b", "c"]],
    [
      "an older record that does not fit stops the walk",
      [item("a", "a"), item("b", "bbbbbb cccccc"), item("c", "c")],
      2,
      ["c"],
    ],
    [
      "a long newest record keeps its last lines",
      [item("a", "a"), item("b", "one two three four five six")],
      2,
      ["three four", "five six"],
    ],
  ])("scrolling: %s", (_case, items, maxLines, expected) => {
    expect(texts(items, maxLines, "scrolling")).toEqual(expected);
  });

  it("replace mode shows only the newest record's last lines; no items give no lines", () => {
    expect(texts([item("a", "a"), item("b", "one two three four five six")], 3, "replace")).toEqual([
      "one two",
      "three four",
      "five six",
    ]);
    expect(texts([item("a", "a"), item("b", "b")], 3, "replace")).toEqual(["b"]);
    expect(texts([], 2, "scrolling")).toEqual([]);
  });
});

describe("captionBackground", () => {
  it.each([
    ["#F5F5F0", 88, "rgba(245, 245, 240, 0.88)"],
    ["abc", 50, "rgba(170, 187, 204, 0.5)"],
    [" rgb(1, 2.5, 3) ", 150, "rgba(1, 2.5, 3, 1)"],
    ["RGB(10,20,30)", -4, "rgba(10, 20, 30, 0)"],
    ["red", 50, "red"],
    ["#12345", 50, "#12345"],
  ])("%s at %d%%", (colour, opacity, expected) => {
    expect(captionBackground(colour, opacity)).toBe(expected);
  });
});
