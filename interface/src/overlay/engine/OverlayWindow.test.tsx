import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { i18nReady } from "../../kernel/i18n";
import { logger } from "../../kernel/logger";
import type { CaptionRecord } from "./captionRecord";
import { CLEAR_FADE_MS, type CaptionViewportProps } from "./CaptionViewport";
import { REMEMBERED_RESULTS } from "./translationsStore";
import { AUTO_RESIZE_SETTLE_MS, OverlayWindow, type OverlayWindowProps } from "./OverlayWindow";
import type { OverlayEventApi } from "./windowOperations";

/** The caption boxes drawn, by language, in the order they were drawn. */
const drawnBoxes = vi.hoisted(() => [] as string[]);
vi.mock("./CaptionViewport", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./CaptionViewport")>();
  return {
    ...actual,
    CaptionViewport(props: CaptionViewportProps) {
      drawnBoxes.push(props.appearance.language);
      return actual.CaptionViewport(props);
    },
  };
});

/** An event source whose registrations complete at once (or, with `late`, when the test says so). */
function fakeEvents() {
  const handlers = new Map<string, (payload: unknown) => void>();
  const pending: (() => void)[] = [];
  let late = false;
  const stopped: string[] = [];
  const api: OverlayEventApi = {
    listen(event, handler) {
      const stop = () => {
        stopped.push(event);
        handlers.delete(event);
      };
      if (!late) {
        handlers.set(event, handler);
        return stop;
      }
      return new Promise((resolve) =>
        pending.push(() => {
          handlers.set(event, handler);
          resolve(stop);
        }),
      );
    },
  };
  return {
    api,
    stopped,
    registerLate: () => (late = true),
    completeRegistrations: () => pending.splice(0).forEach((complete) => complete()),
    emit: (event: string, payload: unknown) => act(() => handlers.get(event)?.(payload)),
    listening: () => [...handlers.keys()].sort(),
  };
}

const noop = () => undefined;
const config = (extra: Record<string, unknown> = {}) => ({
  overlayId: "o1",
  sessionId: "s1",
  type: "translation",
  language: "en",
  composition: { languages: ["en"], showCaptions: true },
  appearance: {},
  locked: false,
  rtlLanguages: [],
  ...extra,
});

function renderWindow(events: ReturnType<typeof fakeEvents>, props: Partial<OverlayWindowProps> = {}) {
  return render(
    <OverlayWindow
      search="?overlayId=o1&sessionId=s1"
      eventApi={events.api}
      startWindowDrag={noop}
      reportWindowMoved={noop}
      reportWindowReady={noop}
      resizeWindow={noop}
      startResizeDragging={noop}
      {...props}
    />,
  );
}

const placement = (container: HTMLElement) => container.querySelector(".overlay-window__placement") as HTMLElement;
const captionLines = (container: HTMLElement) =>
  [...container.querySelectorAll(".caption-viewport__line")].map((line) => line.textContent);

beforeAll(() => i18nReady);
beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("OverlayWindow address", () => {
  it("falls back to each setting's default when the address cannot be read", () => {
    const events = fakeEvents();
    const { container } = renderWindow(events, {
      search: "overlayId=o1&sessionId=s1&type=nonsense&appearance=%7Bbad&composition=%5B&position=7",
      fitsWindow: false,
    });
    expect(container.querySelector(".overlay-window")?.getAttribute("data-overlay-type")).toBe("translation");
    expect(placement(container).style.bottom).toBe("80px");
    expect(placement(container).style.left).toBe("80px");
    expect(container.querySelector<HTMLElement>(".caption-viewport")?.style.minHeight).toBe("137px");
    expect(placement(container).dataset.locked).toBe("true");
    expect(events.listening()).toEqual(["overlay-config:o1", "overlay-highlight:o1", "overlay-translation:o1"]);
  });

  it.each([
    ["bottom-left", { bottom: "16px", left: "16px" }, { bottom: "240px", left: "80px" }],
    ["top-right", { top: "16px", right: "16px" }, { top: "240px", right: "80px" }],
  ])(
    "at %s, a caption window holds its content the margin from its corner; a browser source at its place",
    (preset, inWindow, inSource) => {
      const position = encodeURIComponent(JSON.stringify({ preset, x: 80, y: 240 }));
      const search = `?overlayId=o1&sessionId=s1&position=${position}`;
      const drawn = (fitsWindow: boolean) => {
        const style = placement(renderWindow(fakeEvents(), { search, fitsWindow }).container).style;
        const edges = { top: style.top, bottom: style.bottom, left: style.left, right: style.right };
        cleanup();
        return Object.fromEntries(Object.entries(edges).filter(([, value]) => value !== ""));
      };
      expect(drawn(true)).toEqual(inWindow);
      expect(drawn(false)).toEqual(inSource);
    },
  );

  it("listens to nothing without an overlay id; shows no captions without a session id", () => {
    const events = fakeEvents();
    renderWindow(events, { search: "?sessionId=s1" });
    expect(events.listening()).toEqual([]);
    const other = fakeEvents();
    const { container } = renderWindow(other, { search: "?overlayId=o1" });
    other.emit("overlay-translation:o1", { resultId: "r1", translatedText: "Hello" });
    expect(captionLines(container)).toEqual([]);
  });

  it("undoes registrations that complete after the window went away, and then reports no readiness", async () => {
    const events = fakeEvents();
    events.registerLate();
    const reportWindowReady = vi.fn();
    const { unmount } = renderWindow(events, { reportWindowReady });
    unmount();
    await act(async () => events.completeRegistrations());
    expect(events.listening()).toEqual([]);
    expect(events.stopped).toHaveLength(3);
    expect(reportWindowReady).not.toHaveBeenCalled();
  });

  it("reports once that it listens, when its config handler is registered", async () => {
    const events = fakeEvents();
    events.registerLate();
    const reportWindowReady = vi.fn();
    renderWindow(events, { reportWindowReady });
    await act(async () => undefined);
    expect(reportWindowReady).not.toHaveBeenCalled();
    await act(async () => events.completeRegistrations());
    expect(reportWindowReady.mock.calls).toEqual([["o1"]]);
  });
});

describe("OverlayWindow events", () => {
  it("keeps filing captions under the address's session when a config names another", () => {
    const events = fakeEvents();
    const { container } = renderWindow(events);
    events.emit("overlay-translation:o1", { resultId: "r1", translatedText: "Hello", targetLanguage: "en" });
    events.emit("overlay-config:o1", config({ sessionId: "another" }));
    events.emit("overlay-translation:o1", { resultId: "r2", translatedText: "World", targetLanguage: "en" });
    expect(captionLines(container)).toEqual(["Hello", "World"]);
  });

  it("routes sibling tags to their own boxes and warns once per unmatched result", () => {
    const warn = vi.spyOn(logger, "warn");
    const events = fakeEvents();
    const { container } = renderWindow(events);
    events.emit("overlay-config:o1", config({ composition: { languages: ["pt", "pt-br"], showCaptions: true } }));
    events.emit("overlay-translation:o1", { resultId: "r1", translatedText: "Olá, Lisboa", targetLanguage: "pt" });
    events.emit("overlay-translation:o1", { resultId: "r1", translatedText: "Oi, Brasil", targetLanguage: "pt-BR" });
    const boxes = [...container.querySelectorAll(".caption-viewport")].map((box) => box.textContent);
    expect(boxes).toEqual(["Olá, Lisboa", "Oi, Brasil"]);
    events.emit("overlay-translation:o1", { resultId: "r9", translatedText: "Hallo", targetLanguage: "de" });
    events.emit("overlay-translation:o1", { resultId: "r9", translatedText: "Hallo!", targetLanguage: "de" });
    const mismatch = warn.mock.calls.filter(([message]) => message.includes("did not match"));
    expect(mismatch).toEqual([
      [
        "OverlayWindow: translation language did not match this overlay, using fallback",
        { incoming: "de", allowed: "pt,pt-br", fallback: "en" },
      ],
    ]);
  });

  it("draws again only the box a caption is for", () => {
    const events = fakeEvents();
    const { container } = renderWindow(events);
    events.emit("overlay-config:o1", config({ composition: { languages: ["en", "fr"], showCaptions: true } }));
    drawnBoxes.length = 0;
    events.emit("overlay-translation:o1", { resultId: "r1", translatedText: "Hello", targetLanguage: "en" });
    expect(captionLines(container)).toEqual(["Hello"]);
    expect(new Set(drawnBoxes)).toEqual(new Set(["en"]));
  });

  it("remembers the newest unmatched results it warned about, not every one", () => {
    const warn = vi.spyOn(logger, "warn");
    const events = fakeEvents();
    renderWindow(events);
    const unmatched = (resultId: string) =>
      events.emit("overlay-translation:o1", { resultId, translatedText: "Hallo", targetLanguage: "de" });
    for (let index = 0; index <= REMEMBERED_RESULTS; index += 1) unmatched(`r${index}`);
    unmatched("r0");
    const mismatches = warn.mock.calls.filter(([message]) => message.includes("did not match"));
    expect(mismatches).toHaveLength(REMEMBERED_RESULTS + 2);
  });

  it("ignores misshapen payloads and follows the highlight event", () => {
    const events = fakeEvents();
    const { container } = renderWindow(events);
    events.emit("overlay-config:o1", { overlayId: 1, sessionId: "s1", locked: false });
    events.emit("overlay-translation:o1", { resultId: "r1" });
    events.emit("overlay-highlight:o1", { highlight: "yes" });
    expect(placement(container).dataset.locked).toBe("true");
    expect(captionLines(container)).toEqual([]);
    events.emit("overlay-highlight:o1", { highlight: true });
    expect(placement(container).classList).toContain("overlay-window__placement--highlighted");
  });

  it("shows the widgets the composition asks for", () => {
    const events = fakeEvents();
    const { container } = renderWindow(events);
    events.emit(
      "overlay-config:o1",
      config({
        type: "composed",
        demo: true,
        composition: {
          showCaptions: false,
          showViewerCount: true,
          showFlags: true,
          showSessionInfo: true,
          customText: "friends",
        },
        stats: { viewerCount: 12, languages: [{ code: "pt", flag: null, count: 3 }] },
      }),
    );
    expect(screen.getByText("12 friends")).toBeTruthy();
    expect(screen.getByText("DEMO")).toBeTruthy();
    expect(container.querySelector(".overlay-window__info")?.textContent).toBe("s1");
    // A composed overlay shows language statistics by default; an entry without a flag shows its code instead.
    expect(container.querySelector(".overlay-window__flags")?.textContent).toBe("ptPT3");
    expect(container.querySelector(".overlay-window__custom-text")?.textContent).toBe("friends");
    expect(container.querySelector(".caption-viewport")).toBeNull();
  });
});

describe("OverlayWindow mouse handling", () => {
  it("does nothing while locked", () => {
    vi.useFakeTimers();
    const startWindowDrag = vi.fn();
    const { container } = renderWindow(fakeEvents(), { startWindowDrag });
    fireEvent.mouseDown(placement(container));
    fireEvent.mouseEnter(placement(container));
    act(() => vi.advanceTimersByTime(3000));
    fireEvent.doubleClick(placement(container));
    expect(startWindowDrag).not.toHaveBeenCalled();
    expect(container.querySelector(".overlay-window__resize-handle")).toBeNull();
  });

  it("shows the handles after 2000 ms of hover or at once on double-click, and hides them when locked", () => {
    vi.useFakeTimers();
    const events = fakeEvents();
    const { container } = renderWindow(events);
    events.emit("overlay-config:o1", config());
    fireEvent.mouseEnter(placement(container));
    act(() => vi.advanceTimersByTime(1999));
    expect(container.querySelector(".overlay-window__move-handle")).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(container.querySelectorAll(".overlay-window__resize-handle")).toHaveLength(4);
    fireEvent.mouseLeave(placement(container));
    expect(container.querySelector(".overlay-window__move-handle")).toBeNull();
    fireEvent.doubleClick(placement(container));
    expect(screen.getByLabelText("Move overlay").textContent).toBe("+");
    events.emit("overlay-config:o1", config({ locked: true }));
    expect(container.querySelector(".overlay-window__move-handle")).toBeNull();
  });

  it("a handle press starts only its own drag", async () => {
    const startWindowDrag = vi.fn();
    const startResizeDragging = vi.fn();
    const events = fakeEvents();
    const { container } = renderWindow(events, { startWindowDrag, startResizeDragging });
    events.emit("overlay-config:o1", config());
    fireEvent.doubleClick(placement(container));
    await act(async () => {
      fireEvent.mouseDown(container.querySelector(".overlay-window__resize-handle--ne") as Element);
    });
    expect(startResizeDragging).toHaveBeenCalledWith("NorthEast");
    expect(startWindowDrag).not.toHaveBeenCalled();
    await act(async () => {
      fireEvent.mouseDown(screen.getByLabelText("Move overlay"));
    });
    expect(startWindowDrag).toHaveBeenCalledTimes(1);
    expect(startResizeDragging).toHaveBeenCalledTimes(1);
  });

  it("reports the position after a move; a failed report or drag is logged and ends the drag", async () => {
    const warn = vi.spyOn(logger, "warn").mockImplementation(() => undefined);
    const reportWindowMoved = vi.fn().mockRejectedValueOnce(new Error("no position"));
    const startWindowDrag = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce("no shell");
    const events = fakeEvents();
    const { container } = renderWindow(events, { startWindowDrag, reportWindowMoved });
    events.emit("overlay-config:o1", config());
    await act(async () => {
      fireEvent.mouseDown(placement(container));
    });
    expect(reportWindowMoved).toHaveBeenCalledWith("o1");
    expect(warn).toHaveBeenCalledWith("OverlayWindow: reporting dragged position failed", {
      overlayId: "o1",
      error: "no position",
    });
    await act(async () => {
      fireEvent.mouseDown(placement(container));
    });
    expect(warn).toHaveBeenCalledWith("OverlayWindow: move drag failed", { overlayId: "o1", error: "no shell" });
    expect(reportWindowMoved).toHaveBeenCalledTimes(1);
    expect(placement(container).dataset.dragging).toBeUndefined();
  });
});

describe("OverlayWindow fitted to its content", () => {
  it("asks for its size at its preset's corner and reports the place the resize moved it to", async () => {
    vi.useFakeTimers();
    vi.stubGlobal(
      "ResizeObserver",
      class {
        observe() {}
        disconnect() {}
      },
    );
    const resizeWindow = vi.fn().mockResolvedValueOnce({ x: 0, y: 858 }).mockResolvedValue(null);
    const reportWindowMoved = vi.fn();
    const position = encodeURIComponent(JSON.stringify({ preset: "bottom-right", x: 80, y: 80 }));
    renderWindow(fakeEvents(), {
      search: `?overlayId=o1&sessionId=s1&position=${position}`,
      resizeWindow,
      reportWindowMoved,
    });
    await act(() => vi.advanceTimersByTimeAsync(AUTO_RESIZE_SETTLE_MS));
    expect(resizeWindow).toHaveBeenCalledWith(expect.any(Number), expect.any(Number), "bottom-right");
    expect(reportWindowMoved).toHaveBeenCalledWith("o1", { x: 0, y: 858 });
  });
});

describe("OverlayWindow in a browser source", () => {
  it.each([
    ["bottom-left", 240, { bottom: "90px" }],
    ["top-right", 240, { top: "90px" }],
    ["bottom-left", 60, { bottom: "60px" }],
  ])("at %s %i px in, a 190-px overlay in a 280-px source is drawn at %j, whole", (preset, y, drawnAt) => {
    vi.stubGlobal(
      "ResizeObserver",
      class {
        observe() {}
        disconnect() {}
      },
    );
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("overlay-window__placement") ? 190 : 0;
    });
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("overlay-window") ? 280 : 0;
    });
    const position = encodeURIComponent(JSON.stringify({ preset, x: 80, y }));
    const search = `?overlayId=o1&sessionId=s1&position=${position}`;
    const { container } = renderWindow(fakeEvents(), { search, fitsWindow: false });
    const style = placement(container).style;
    const [edge] = Object.keys(drawnAt) as ("top" | "bottom")[];
    expect({ [edge]: style[edge] }).toEqual(drawnAt);
  });
});

describe("OverlayWindow QR code", () => {
  it("drops a QR answer that arrives after the link changed", async () => {
    const answers = new Map<string, (url: string) => void>();
    const generateQr = (text: string) => new Promise<string | null>((resolve) => answers.set(text, resolve));
    const events = fakeEvents();
    const { container } = renderWindow(events, { generateQr });
    const qrConfig = (joinUrl: string) =>
      config({ type: "qr", composition: { showQr: true, customText: "Scan me" }, stats: { viewerCount: 0, joinUrl } });
    events.emit("overlay-config:o1", qrConfig("https://join/a"));
    events.emit("overlay-config:o1", qrConfig("https://join/b"));
    await act(async () => answers.get("https://join/b")?.("data:image/png;base64,B"));
    await act(async () => answers.get("https://join/a")?.("data:image/png;base64,A"));
    expect(container.querySelector(".overlay-window__qr img")?.getAttribute("src")).toBe("data:image/png;base64,B");
    expect(screen.getByAltText("Join link")).toBeTruthy();
    expect(container.querySelector(".overlay-window__qr .overlay-window__custom-text")?.textContent).toBe("Scan me");
  });
});

// After an outage the captions the service held arrive at once, some again through the subscription that
// replaced the one they were sent to, and the overlay server replays what it kept to a browser source that
// reconnects: the box shows the newest, and never a caption a second time.
describe("OverlayWindow captions that come late, together or twice", () => {
  const SILENCE_MS = 15_000;
  const caption = (id: string, extra: Partial<CaptionRecord> = {}): CaptionRecord => ({
    resultId: id,
    translatedText: `caption ${id}`,
    targetLanguage: "en",
    ...extra,
  });
  const said = (...ids: string[]) => ids.map((id) => caption(id));
  /** Captions "1" to `count`, as an outage holds them and delivers them together. */
  const held = (count: number) => said(...Array.from({ length: count }, (_, index) => String(index + 1)));
  /** Long enough without a new caption for the box to clear. */
  const SILENCE = "silence";
  type Step = CaptionRecord[] | typeof SILENCE;

  /** Plays the steps, each caption in an event of its own; answers the lines at the end and those shown twice. */
  function play(steps: Step[]) {
    vi.useFakeTimers();
    const events = fakeEvents();
    const { container } = renderWindow(events);
    events.emit("overlay-config:o1", config({ appearance: { maxLines: 2, clearAfterSilenceMs: SILENCE_MS } }));
    const appearances = new Map<string, number>();
    let present = new Set<string | null>();
    const look = () => {
      const now = new Set(captionLines(container));
      for (const line of now)
        if (line !== null && !present.has(line)) appearances.set(line, (appearances.get(line) ?? 0) + 1);
      present = now;
    };
    for (const step of steps) {
      if (step === SILENCE) {
        act(() => vi.advanceTimersByTime(SILENCE_MS + CLEAR_FADE_MS));
        look();
        continue;
      }
      for (const record of step) {
        events.emit("overlay-translation:o1", record);
        look();
      }
    }
    const twice = [...appearances].filter(([, times]) => times > 1).map(([line]) => line);
    return { lines: captionLines(container), twice };
  }

  it.each<[string, Step[], string[]]>([
    ["a caption cleared after a silence stays away when the next one comes", [said("a"), SILENCE, said("b")], ["b"]],
    [
      "captions cleared after a silence and sent again once the network is back stay away",
      [said("a", "b"), SILENCE, said("a", "b"), said("c")],
      ["c"],
    ],
    [
      "held captions delivered through the old subscription and again through the new one show once",
      [said("a"), held(60), held(60)],
      ["59", "60"],
    ],
    [
      "a caption from before the cut replayed after the held ones stays away",
      [said("a", "b"), held(60), said("a")],
      ["59", "60"],
    ],
    [
      "a longer partial of a caption the held ones pushed out stays away",
      [said("a"), held(60), [caption("a", { translatedText: "caption a, and then some", isPartial: true })]],
      ["59", "60"],
    ],
    [
      "held captions after a silence show their newest, and nothing from before the cut",
      [said("a", "b"), SILENCE, held(60), said("b")],
      ["59", "60"],
    ],
  ])("%s", (_case, steps, expected) => {
    const { lines, twice } = play(steps);
    expect(lines).toEqual(expected.map((id) => `caption ${id}`));
    expect(twice).toEqual([]);
  });
});
