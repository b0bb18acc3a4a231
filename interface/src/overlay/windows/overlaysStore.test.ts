import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeEmitApi, fakeLog, fakeShellWindows, settle } from "../../../testing/fakeShellWindows";
import type { WindowMove } from "./captionWindowEvents";
import { legacyOverlayStorage, LEGACY_OVERLAYS_KEY } from "./legacyOverlayStorage";
import { NativeWindowApi, WINDOW_CREATION_FAILED } from "./nativeWindowApi";
import { OverlayCreationError, OverlaysStore } from "./overlaysStore";
import { browserSourceSize } from "../model/overlayExtent";

const SCREEN = { x: 0, y: 0, width: 1920, height: 1080 };

function setup(controlWindow = { x: 0, y: 0, width: 1280, height: 800 }) {
  const windows = fakeShellWindows();
  const emit = fakeEmitApi();
  const log = fakeLog();
  let onMove: ((move: WindowMove) => void) | undefined;
  let onReady: ((overlayId: string) => void) | undefined;
  const stopMoves = vi.fn();
  const store = new OverlaysStore({
    storage: legacyOverlayStorage(window.localStorage),
    windowApi: new NativeWindowApi(windows.shell, log),
    emitApi: emit,
    windowMoveListener: (callback) => {
      onMove = callback;
      return stopMoves;
    },
    windowReadyListener: (callback) => {
      onReady = callback;
      return () => (onReady = undefined);
    },
    log,
    transcribeLanguages: () => [
      { code: "ar", rtl: true },
      { code: "de", rtl: false },
    ],
    desktop: () => ({ area: SCREEN, controlWindow }),
  });
  return {
    store,
    windows,
    emit,
    log,
    move: (move: WindowMove) => onMove?.(move),
    stopMoves,
    ready: (overlayId: string) => onReady?.(overlayId),
  };
}

const configEvents = (emit: ReturnType<typeof fakeEmitApi>) =>
  emit.sent.filter(({ event }) => event.startsWith("overlay-config:"));

beforeEach(() => window.localStorage.clear());
afterEach(() => vi.useRealTimers());

describe("creating a caption window", () => {
  it("opens a frameless, see-through window with the overlay's settings in its address, locked and told its config", async () => {
    const { store, windows, emit, log } = setup();
    const config = await store.create({
      sessionId: "s1",
      overlayId: "o1",
      language: "de",
      composition: { customText: "Hello & there" },
      windowPosition: { x: 40, y: 60 },
    });

    expect(store.overlays).toEqual([config]);
    expect(config.rtlLanguages).toEqual(["ar"]);
    const options = windows.open.get("ov-s1-o1")!;
    // The size of its content: the custom text's line (43) and the caption box (137), 8 apart, 16 px around.
    expect(options).toMatchObject({
      title: "ov-s1-o1",
      width: 1232,
      height: 220,
      x: 40,
      y: 60,
      transparent: true,
      alwaysOnTop: true,
      decorations: false,
      skipTaskbar: true,
      shadow: false,
    });
    expect(
      options.url.startsWith(
        "/?window=overlay&overlayId=o1&sessionId=s1&language=de&type=translation&demo=0&appearance=",
      ),
    ).toBe(true);
    const query = new URL(options.url, "brevant://localhost").searchParams;
    expect([...query.keys()]).toEqual([
      "window",
      "overlayId",
      "sessionId",
      "language",
      "type",
      "demo",
      "appearance",
      "position",
      "composition",
      "geometry",
    ]);
    expect(JSON.parse(query.get("composition")!)).toEqual(config.composition);
    expect(options.url).toContain("Hello+%26+there");
    expect(windows.calls).toEqual(["create ov-s1-o1", "clickThrough ov-s1-o1 true"]);
    expect(configEvents(emit)).toEqual([{ label: "ov-s1-o1", event: "overlay-config:o1", payload: config }]);
    expect(log.lines[0]).toEqual(["info", "overlaysStore: create", { sessionId: "s1", overlayId: "o1" }]);
  });

  it.each([
    ["the shell's text", "no display", "no display"],
    ["an empty text", "", WINDOW_CREATION_FAILED],
    ["a blank text", "   ", WINDOW_CREATION_FAILED],
    ["no text at all", undefined, WINDOW_CREATION_FAILED],
    ["an error", new Error("refused"), "refused"],
  ])("fails with %s when the window does not appear, and lists nothing", async (_case, failure, message) => {
    const { store, windows, log } = setup();
    windows.failures.create = failure;
    await expect(store.create({ sessionId: "s1", overlayId: "o1" })).rejects.toThrow(new Error(message));
    expect(store.overlays).toEqual([]);
    expect(log.lines.at(-1)).toEqual([
      "warn",
      "overlaysStore: create failed",
      { sessionId: "s1", overlayId: "o1", error: message },
    ]);
  });

  it("closes a window whose set-up failed, and reports both failures when the close fails too", async () => {
    const { store, windows } = setup();
    windows.failures.setIgnoreCursorEvents = "no input shape";
    await expect(store.create({ sessionId: "s1", overlayId: "o1" })).rejects.toThrow("no input shape");
    expect(windows.open.size).toBe(0);

    windows.failures.close = "window busy";
    const failure = await store.create({ sessionId: "s1", overlayId: "o2" }).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(OverlayCreationError);
    expect((failure as Error).message).toBe(
      "Overlay creation failed (no input shape); window cleanup failed (window busy)",
    );
    expect((failure as Error).cause).toBe("window busy");
    expect(store.overlays).toEqual([]);
  });

  it("updates an overlay of the same session that is open under the requested id, keeping its place", async () => {
    const { store, windows } = setup();
    const first = await store.create({
      sessionId: "s1",
      overlayId: "o1",
      language: "de",
      windowPosition: { x: 5, y: 6 },
    });
    const again = await store.create({
      sessionId: "s1",
      overlayId: "o1",
      language: "fr",
      windowPosition: { x: 900, y: 900 },
    });
    expect(windows.calls.filter((call) => call.startsWith("create"))).toEqual(["create ov-s1-o1"]);
    expect(again).toMatchObject({ overlayId: "o1", sessionId: "s1", language: "fr", windowPosition: { x: 5, y: 6 } });
    expect(store.overlays).toEqual([again]);
    expect(first.language).toBe("de");
  });

  it("gives an overlay of another session its own id instead of rewriting the open one", async () => {
    const { store, windows } = setup();
    const first = await store.create({ sessionId: "s1", overlayId: "o1", language: "de" });
    const second = await store.create({ sessionId: "s2", overlayId: "o1", language: "fr" });
    expect(second.overlayId).not.toBe("o1");
    expect(second.sessionId).toBe("s2");
    expect(store.getById("o1")).toEqual(first);
    expect([...windows.open.keys()]).toEqual(["ov-s1-o1", `ov-s2-${second.overlayId}`]);
  });
});

describe("placing a new overlay", () => {
  const place = (store: OverlaysStore, overlayId: string) => {
    const { preset, y } = store.getById(overlayId)!.position;
    return `${preset} ${y}`;
  };

  it("stacks default places of a corner one above the other, whatever their sessions, and closes up when one goes", async () => {
    const { store, windows } = setup();
    await Promise.all([
      store.create({ sessionId: "s1", overlayId: "o1", language: "en" }),
      store.create({ sessionId: "s1", overlayId: "o2", language: "es" }),
    ]);
    await store.create({ sessionId: "s2", overlayId: "o3", language: "ar" });
    await store.create({ sessionId: "s1", overlayId: "q1", type: "viewer-count" });
    expect(["o1", "o2", "o3", "q1"].map((id) => place(store, id))).toEqual([
      "bottom-left 80",
      "bottom-left 240",
      "bottom-left 400",
      "top-right 80",
    ]);
    // The caption window's page reads its place from its address.
    expect(decodeURIComponent(windows.open.get("ov-s1-o2")!.url)).toContain('"y":240');

    await store.remove("o1");
    await store.create({ sessionId: "s1", overlayId: "o4" });
    expect(["o2", "o3", "o4"].map((id) => place(store, id))).toEqual([
      "bottom-left 80",
      "bottom-left 240",
      "bottom-left 400",
    ]);
  });

  it("keeps a place the request gives where it is, and stacks the application's places around it", async () => {
    const { store } = setup();
    await store.create({ sessionId: "s1", overlayId: "o1" });
    const stored = { preset: "bottom-left", x: 80, y: 80, verticalAnchor: "bottom" } as const;
    await store.create({ sessionId: "s1", overlayId: "o2", position: stored });
    await store.create({ sessionId: "s1", overlayId: "c1", position: { ...stored, preset: "custom", y: 300 } });
    await store.create({ sessionId: "s1", overlayId: "o3" });
    // The custom place is drawn from the bottom-left corner too: 300 to 437 px up.
    expect(["o1", "o2", "c1", "o3"].map((id) => place(store, id))).toEqual([
      "bottom-left 460",
      "bottom-left 80",
      "custom 300",
      "bottom-left 620",
    ]);
  });

  it("opens each caption window the size of its content where no other caption window stands, covering least of the control window", async () => {
    const { store, windows } = setup();
    await Promise.all(
      ["o1", "o2", "o3"].map((overlayId) => store.create({ sessionId: "s1", overlayId, language: "en" })),
    );
    await store.create({ sessionId: "s1", overlayId: "q1", type: "viewer-count" });
    await store.create({ sessionId: "s1", overlayId: "o4", windowPosition: { x: 500, y: 500 } });
    const opened = (overlayId: string) => {
      const { x, y, width, height } = windows.open.get(`ov-s1-${overlayId}`)!;
      return [x, y, width, height];
    };
    // Up from the screen's bottom-left corner: clear of the control window (0, 0, 1280 x 800) first, then over as
    // little of it as the spots clear of the others leave: 592 x 58, then 592 x 169, then 592 x 75.
    expect(["o1", "o2", "o3", "q1", "o4"].map(opened)).toEqual([
      [0, 911, 1232, 169],
      [688, 742, 1232, 169],
      [688, 573, 1232, 169],
      [688, 0, 1232, 75],
      [500, 500, 1232, 169],
    ]);
    // The spot is the window's own from then on: a window that vanishes opens there again.
    expect(store.getById("o2")!.windowPosition).toEqual({ x: 688, y: 742 });
    await store.remove("o1");
    await store.create({ sessionId: "s1", overlayId: "o5" });
    expect(opened("o5")).toEqual([0, 911, 1232, 169]);
  });

  it("over a control window where the application opens it, takes the spots at the screen's edges first, off its top left", async () => {
    const { store, windows } = setup({ x: 320, y: 140, width: 1280, height: 800 });
    for (const overlayId of ["o1", "o2", "o3", "o4"]) await store.create({ sessionId: "s1", overlayId });
    const opened = (overlayId: string) => {
      const { x, y } = windows.open.get(`ov-s1-${overlayId}`)!;
      return [x, y];
    };
    // The top and bottom rows cover 912 x 29 of it, the rows between 912 x 169; (0, 0) would cover its top left.
    expect(["o1", "o2", "o3", "o4"].map(opened)).toEqual([
      [0, 911],
      [688, 0],
      [0, 742],
      [0, 573],
    ]);
  });

  it("keeps a corner's overlays inside the composite source, and gives each the source size that holds it", async () => {
    const { store } = setup();
    const ids = ["o1", "o2", "o3", "o4", "o5", "o6", "o7"];
    for (const overlayId of ids) await store.create({ sessionId: "s1", overlayId });
    await store.create({ sessionId: "s1", overlayId: "two", composition: { languages: ["en", "es"] } });
    const sized = (overlayId: string) => {
      const overlay = store.getById(overlayId)!;
      const { width, height } = browserSourceSize(overlay);
      return `${place(store, overlayId)}: ${width} x ${height}`;
    };
    // A caption box is 137 px tall, two of them 8 apart 282: each size holds its box and 16 px above it. With no
    // clear place left, an overlay takes the farthest that holds it whole.
    expect([...ids, "two"].map(sized)).toEqual([
      "bottom-left 80: 1920 x 280",
      "bottom-left 240: 1920 x 393",
      "bottom-left 400: 1920 x 553",
      "bottom-left 560: 1920 x 713",
      "bottom-left 720: 1920 x 873",
      "bottom-left 880: 1920 x 1033",
      "bottom-left 927: 1920 x 1080",
      "bottom-left 782: 1920 x 1080",
    ]);
  });

  it("keeps a corner's stack clear as an overlay grows and shrinks, around a place the host set, with source sizes to match", async () => {
    const { store, emit } = setup();
    for (const overlayId of ["en", "fr", "de"]) await store.create({ sessionId: "s1", overlayId });
    const heard: string[] = [];
    store.subscribeToConfigChanges((config) => void heard.push(`${config.overlayId} ${config.position.y}`));
    const stack = () =>
      ["en", "fr", "de"].map(
        (overlayId) => `${place(store, overlayId)}: ${browserSourceSize(store.getById(overlayId)!).height}`,
      );

    // English at font 64 is 190 px tall, with three lines 266: the overlays above it move up by as much.
    await store.update("en", { appearance: { fontSizePx: 64 } });
    expect(stack()).toEqual(["bottom-left 80: 286", "bottom-left 293: 446", "bottom-left 453: 606"]);
    await store.update("en", { appearance: { maxLines: 3 } });
    expect(stack()).toEqual(["bottom-left 80: 362", "bottom-left 369: 522", "bottom-left 529: 682"]);
    // Each move reaches the caption window and every config listener (the browser sources' config frames).
    expect(heard).toContain("fr 369");
    expect(
      configEvents(emit).some(
        ({ label, payload }) => label === "ov-s1-de" && (payload as { position: { y: number } }).position.y === 529,
      ),
    ).toBe(true);

    // A place the host gives stays; the stack goes around it.
    await store.update("de", { position: { preset: "bottom-left", x: 80, y: 420 } });
    expect(stack()).toEqual(["bottom-left 80: 362", "bottom-left 580: 733", "bottom-left 420: 573"]);
    await store.update("en", { appearance: { fontSizePx: 42, maxLines: 2 } });
    expect(stack()).toEqual(["bottom-left 80: 280", "bottom-left 240: 393", "bottom-left 420: 573"]);
  });

  it("frees the place of a creation that failed", async () => {
    const { store, windows } = setup();
    windows.failures.create = "no display";
    await expect(store.create({ sessionId: "s1", overlayId: "o1" })).rejects.toThrow("no display");
    delete windows.failures.create;
    await store.create({ sessionId: "s1", overlayId: "o2" });
    expect(place(store, "o2")).toBe("bottom-left 80");
  });
});

describe("updating an overlay", () => {
  it("shows the newest config at once and applies the effects of quick updates in their order", async () => {
    const { store, windows, emit, log } = setup();
    await store.create({ sessionId: "s1", overlayId: "o1" });
    windows.calls.length = 0;
    emit.sent.length = 0;
    const lock = store.update("o1", { locked: false });
    const font = store.update("o1", { appearance: { fontSizePx: 60 } });
    expect(store.getById("o1")).toMatchObject({ locked: false, appearance: { fontSizePx: 60 } });
    const [unlocked, larger] = await Promise.all([lock, font]);
    expect(windows.calls).toEqual(["clickThrough ov-s1-o1 false"]);
    expect(configEvents(emit).map(({ payload }) => payload)).toEqual([unlocked, larger]);
    expect(unlocked!.appearance.fontSizePx).toBe(42);
    expect(log.lines.filter(([, message]) => message.startsWith("overlaysStore: update"))).toEqual([
      [
        "info",
        "overlaysStore: update",
        { overlayId: "o1", locked: false, demo: undefined, hasLanguageChange: false, hasCompositionChange: false },
      ],
      [
        "info",
        "overlaysStore: update",
        { overlayId: "o1", locked: undefined, demo: undefined, hasLanguageChange: false, hasCompositionChange: false },
      ],
      ["info", "overlaysStore: update applied", { overlayId: "o1", locked: false, demo: false }],
      ["info", "overlaysStore: update applied", { overlayId: "o1", locked: false, demo: false }],
    ]);
  });

  it.each([
    ["an appearance change", { appearance: { textColor: "#ffffff" } }, []],
    ["the same geometry", { geometry: { width: 1280, height: 360 } }, []],
    ["a new geometry", { geometry: { width: 800, height: 300 } }, ["size ov-s1-o1 800x300"]],
    ["a lock", { locked: true }, ["clickThrough ov-s1-o1 true"]],
  ])("touches the window for %s only as needed", async (_case, patch, calls) => {
    const { store, windows } = setup();
    await store.create({ sessionId: "s1", overlayId: "o1" });
    windows.calls.length = 0;
    await store.update("o1", patch);
    expect(windows.calls).toEqual(calls);
  });

  it("answers nothing for an overlay that is gone", async () => {
    const { store, log } = setup();
    await expect(store.update("gone", { demo: true })).resolves.toBeUndefined();
    expect(log.lines.at(-1)).toEqual([
      "warn",
      "overlaysStore: update for an overlay that no longer exists",
      { overlayId: "gone" },
    ]);
  });

  it("tells each config listener in turn, awaited, and fails with a failed effect while keeping the new config", async () => {
    const { store, windows } = setup();
    await store.create({ sessionId: "s1", overlayId: "o1" });
    const told: string[] = [];
    let releaseFirst!: () => void;
    const stopFirst = store.subscribeToConfigChanges(async () => {
      told.push("first begins");
      await new Promise<void>((resolve) => (releaseFirst = resolve));
      told.push("first ends");
    });
    const stopSecond = store.subscribeToConfigChanges(() => void told.push("second"));
    const update = store.update("o1", { demo: true });
    await settle();
    const stopLate = store.subscribeToConfigChanges(() => void told.push("late"));
    releaseFirst();
    await update;
    expect(told).toEqual(["first begins", "first ends", "second"]);

    for (const stop of [stopFirst, stopSecond, stopLate]) stop();
    windows.failures.setIgnoreCursorEvents = "shape refused";
    const failed = store.update("o1", { locked: false });
    const after = store.update("o1", { demo: false });
    await expect(failed).rejects.toBe("shape refused");
    expect(store.getById("o1")?.locked).toBe(false);
    await expect(after).resolves.toMatchObject({ demo: false });
  });
});

describe("removing and highlighting", () => {
  it("closes the window for good, and keeps the overlay when the close fails", async () => {
    const { store, windows, log } = setup();
    store.startSupervisingWindows();
    await store.create({ sessionId: "s1", overlayId: "o1" });
    windows.failures.close = "still busy";
    await expect(store.remove("o1")).rejects.toBe("still busy");
    expect(store.overlays).toHaveLength(1);
    delete windows.failures.close;
    await store.remove("o1");
    await settle();
    expect(store.overlays).toEqual([]);
    expect(windows.open.size).toBe(0);
    expect(windows.calls.filter((call) => call.startsWith("create"))).toHaveLength(1);
    expect(log.lines).toContainEqual(["info", "overlaysStore: remove", { sessionId: "s1", overlayId: "o1" }]);
    await expect(store.remove("o1")).resolves.toBeUndefined();
  });

  it("highlights at once and ends it after the duration, also for a second call in between", async () => {
    vi.useFakeTimers();
    const { store, emit, log } = setup();
    await store.create({ sessionId: "s1", overlayId: "o1" });
    await store.highlight("missing");
    emit.sent.length = 0;
    await store.highlight("o1");
    vi.advanceTimersByTime(1000);
    await store.highlight("o1", 5000);
    const highlights = () => emit.sent.map(({ event, payload }) => [event, payload]);
    expect(highlights()).toEqual([
      ["overlay-highlight:o1", { highlight: true }],
      ["overlay-highlight:o1", { highlight: true }],
    ]);
    await vi.advanceTimersByTimeAsync(1500);
    expect(highlights().at(-1)).toEqual(["overlay-highlight:o1", { highlight: false }]);
    expect(log.lines).toContainEqual([
      "info",
      "overlaysStore: highlight",
      { sessionId: "s1", overlayId: "o1", durationMs: 2500 },
    ]);

    emit.fail(new Error("window gone"));
    await store.highlight("o1");
    expect(log.lines.at(-1)).toEqual([
      "warn",
      "overlaysStore: highlight emit failed",
      { overlayId: "o1", error: "window gone" },
    ]);
    await vi.advanceTimersByTimeAsync(5000);
  });
});

describe("window moves and vanished windows", () => {
  it("records the place a caption window was moved to, and ignores overlays that are gone", async () => {
    const { store, emit, log, move } = setup();
    store.startListeningForWindowMoves();
    await store.create({ sessionId: "s1", overlayId: "o1" });
    move({ overlayId: "o1", x: 120.5, y: 40 });
    move({ overlayId: "removed", x: 1, y: 1 });
    await settle();
    expect(store.getById("o1")?.windowPosition).toEqual({ x: 120.5, y: 40 });
    expect(configEvents(emit).at(-1)?.payload).toMatchObject({ windowPosition: { x: 120.5, y: 40 } });
    expect(log.lines).toContainEqual(["info", "overlaysStore: window moved", { overlayId: "o1", x: 120.5, y: 40 }]);
    expect(log.messages().filter((message) => message === "overlaysStore: window moved")).toHaveLength(1);
  });

  it("tells a caption page that listens now the overlay's current config, until supervision stops", async () => {
    const { store, emit, ready } = setup();
    const stop = store.startSupervisingWindows();
    await store.create({ sessionId: "s1", overlayId: "o1" });
    await store.update("o1", { locked: false });
    emit.sent.length = 0;
    ready("o1");
    ready("removed");
    await settle();
    expect(configEvents(emit)).toEqual([
      { label: "ov-s1-o1", event: "overlay-config:o1", payload: store.getById("o1") },
    ]);
    stop();
    ready("o1");
    await settle();
    expect(configEvents(emit)).toHaveLength(1);
  });

  it("reopens a window the system closed at its last place with click-through as locked", async () => {
    const { store, windows, emit, log, move } = setup();
    store.startListeningForWindowMoves();
    store.startSupervisingWindows();
    await store.create({ sessionId: "s1", overlayId: "o1" });
    await store.update("o1", { locked: false });
    move({ overlayId: "o1", x: 300, y: 200 });
    await settle();
    windows.calls.length = 0;
    emit.sent.length = 0;

    windows.destroyFromOutside("ov-s1-o1");
    await settle();
    expect(windows.calls).toEqual(["create ov-s1-o1", "clickThrough ov-s1-o1 false"]);
    expect(windows.open.get("ov-s1-o1")).toMatchObject({ x: 300, y: 200 });
    expect(configEvents(emit)).toHaveLength(1);
    expect(log.lines).toContainEqual([
      "warn",
      "overlaysStore: window destroyed unexpectedly, respawning at its last position",
      { overlayId: "o1", label: "ov-s1-o1", x: 300, y: 200 },
    ]);
  });

  it("keeps the overlay without a window when the reopening fails, and later updates touch no window", async () => {
    const { store, windows, log } = setup();
    store.startSupervisingWindows();
    await store.create({ sessionId: "s1", overlayId: "o1" });
    windows.failures.create = "no display";
    windows.destroyFromOutside("ov-s1-o1");
    await settle();
    expect(log.lines.at(-1)).toEqual([
      "warn",
      "overlaysStore: respawn after unexpected close failed",
      { overlayId: "o1", error: "no display" },
    ]);
    windows.calls.length = 0;
    await store.update("o1", { locked: false, geometry: { width: 900, height: 400 } });
    expect(windows.calls).toEqual([]);
    expect(store.overlays).toHaveLength(1);
  });
});

describe("hydrate at start-up", () => {
  it("empties the legacy list, closes the caption and QR windows of an earlier load, and starts with none", async () => {
    const { store, windows, log } = setup();
    window.localStorage.setItem(LEGACY_OVERLAYS_KEY, JSON.stringify([{ overlayId: "old" }]));
    windows.leftOver("ov-s0-old");
    windows.leftOver("qr-join");
    windows.leftOver("control");
    store.startSupervisingWindows();
    await store.hydrate();
    expect(window.localStorage.getItem(LEGACY_OVERLAYS_KEY)).toBe("[]");
    expect([...windows.open.keys()]).toEqual(["control"]);
    expect(log.lines.filter(([, message]) => message === "overlaysStore: closing stale window")).toEqual([
      ["info", "overlaysStore: closing stale window", { label: "ov-s0-old" }],
      ["info", "overlaysStore: closing stale window", { label: "qr-join" }],
    ]);
    expect(windows.calls.filter((call) => call.startsWith("create"))).toEqual([]);
    expect(store.overlays).toEqual([]);
  });

  it.each([
    ["an empty legacy list", "[]", "[]"],
    ["an unreadable one", "{oops", "{oops"],
  ])("leaves %s as it is", async (_case, stored, after) => {
    const { store } = setup();
    window.localStorage.setItem(LEGACY_OVERLAYS_KEY, stored);
    await store.hydrate();
    expect(window.localStorage.getItem(LEGACY_OVERLAYS_KEY)).toBe(after);
  });

  it("logs a failed close of the stale windows and goes on", async () => {
    const { store, windows, log } = setup();
    windows.leftOver("ov-s0-old");
    windows.failures.close = "already closed";
    await expect(store.hydrate()).resolves.toBeUndefined();
    expect(log.lines.at(-1)).toEqual(["warn", "overlaysStore: hydrate closeStale failed", { error: "already closed" }]);
  });
});
