// The open overlays recorded in the page's session storage, and a session's outputs opened again by the page
// loaded anew: caption windows, subscriptions and browser-source topics as they were, captions reaching both.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeEmitApi, fakeLog, fakeShellWindows, settle } from "../../../testing/fakeShellWindows";
import type { SubscriptionHandlers } from "../../service/subscriptionRegistry";
import { orchestrationOverlays } from "./configureOverlayOrchestration";
import { createOverlayOrchestration } from "./createOverlayOrchestration";
import { legacyOverlayStorage } from "../windows/legacyOverlayStorage";
import { NativeWindowApi } from "../windows/nativeWindowApi";
import { obsCaptionOutput } from "../obsServer/obsCaptionOutput";
import { ObsServerStore } from "../obsServer/obsServerStore";
import {
  OPEN_OVERLAYS_KEY,
  openOverlaysRecord,
  recordedOverlays,
  restoreSessionOverlays,
} from "../windows/openOverlaysRecord";
import { OverlaysStore } from "../windows/overlaysStore";
import { OverlayTranslationBridge } from "../windows/overlayTranslationBridge";

const windows = fakeShellWindows();

/** One load of the control page: its stores over the shell's windows, which outlive the page. */
function page() {
  const emit = fakeEmitApi();
  const log = fakeLog();
  const record = openOverlaysRecord(window.sessionStorage);
  const store = new OverlaysStore({
    storage: legacyOverlayStorage(null),
    windowApi: new NativeWindowApi(windows.shell, log),
    emitApi: emit,
    windowMoveListener: () => () => undefined,
    openRecord: record,
    log,
    transcribeLanguages: () => [],
  });
  const commands: [string, Record<string, unknown> | undefined][] = [];
  const obs = new ObsServerStore({
    storage: null,
    invoke: async (command, args) => void commands.push([command, args]),
  });
  const subscriptions = new Map<string, SubscriptionHandlers>();
  const registry = {
    register: (id: string, _query: string, _variables: unknown, handlers: SubscriptionHandlers) =>
      void subscriptions.set(id, handlers),
    unregister: (id: string) => subscriptions.delete(id),
  };
  const bridge = new OverlayTranslationBridge(store, emit);
  const orchestration = createOverlayOrchestration({
    registry,
    overlays: orchestrationOverlays(store),
    log,
  });
  orchestration.registerOutput(bridge);
  orchestration.registerOutput(obsCaptionOutput(obs));
  const restore = (sessionId: string) =>
    restoreSessionOverlays(sessionId, { record, orchestration, overlays: store, demo: bridge, log });
  /** A caption of the session's German subscription: where it went, caption windows and browser sources. */
  const speak = async (resultId: string) => {
    subscriptions.get("overlay-lang-s1-de")?.next({
      data: { onViewerTranslationUpdate: { sessionId: "s1", resultId, translatedText: "Guten Abend", language: "de" } },
    });
    await settle();
    return {
      windows: emit.sent
        .filter(({ event, payload }) => event.startsWith("overlay-translation:") && hasId(payload, resultId))
        .map(({ label }) => label),
      sources: commands
        .filter(([command, args]) => command === "obs_publish_frame" && hasId(args?.frame, resultId))
        .map(([, args]) => (args!.frame as { overlayId: string }).overlayId),
    };
  };
  return { store, orchestration, commands, log, restore, speak };
}

const hasId = (value: unknown, resultId: string) => (value as { resultId?: string } | undefined)?.resultId === resultId;

beforeEach(() => {
  window.sessionStorage.clear();
  windows.open.clear();
});

describe("a session's outputs after the control page was loaded anew", () => {
  it("open again with their ids, places and settings, and the next caption reaches the window and the browser source", async () => {
    const before = page();
    const shown = await before.orchestration.addOverlay("s1", "de", "translation", {
      overlayId: "o-de",
      appearance: { fontSizePx: 52 },
      windowPosition: { x: 40, y: 620 },
    });
    await before.store.update(shown.overlayId, { locked: false, windowPosition: { x: 60, y: 640 } });
    await before.orchestration.addOverlay("s2", "fr", "translation", { overlayId: "o-other" });
    const removed = await before.orchestration.addOverlay("s1", "es", "translation", { overlayId: "o-gone" });
    await before.orchestration.removeOverlay(removed.overlayId);
    const wanted = before.store.getById("o-de")!;

    const after = page();
    await after.store.hydrate();
    expect(windows.open.size).toBe(0);
    await after.restore("s1");

    expect(after.store.overlays).toEqual([wanted]);
    expect(windows.open.get("ov-s1-o-de")).toMatchObject({ x: 60, y: 640 });
    expect(after.commands).toContainEqual([
      "obs_register_topic",
      { topic: expect.objectContaining({ sessionId: "s1", overlayId: "o-de" }) },
    ]);
    expect(await after.speak("r-1")).toEqual({ windows: ["ov-s1-o-de"], sources: ["o-de"] });
  });

  it("one at the application's place goes back into its corner's stack, one the host placed stays where it was", async () => {
    const before = page();
    for (const overlayId of ["o-en", "o-fr"])
      await before.orchestration.addOverlay("s1", "de", "translation", { overlayId });
    await before.orchestration.addOverlay("s1", "de", "translation", {
      overlayId: "o-host",
      position: { preset: "bottom-left", x: 80, y: 700 },
    });
    const after = page();
    await after.store.hydrate();
    await after.restore("s1");
    const places = () => ["o-en", "o-fr", "o-host"].map((overlayId) => after.store.getById(overlayId)!.position.y);
    expect(places()).toEqual([80, 240, 700]);
    // Font 64: the English box is 190 px tall, and the French one above it moves up to stay clear.
    await after.store.update("o-en", { appearance: { fontSizePx: 64 } });
    expect(places()).toEqual([80, 293, 700]);
  });

  it("a later hydrate of the same page leaves the overlays opened again", async () => {
    const before = page();
    await before.orchestration.addOverlay("s1", "de", "translation", { overlayId: "o-de" });
    const after = page();
    await after.store.hydrate();
    await after.restore("s1");
    await after.store.hydrate();
    expect([...windows.open.keys()]).toEqual(["ov-s1-o-de"]);
    expect(after.store.overlays.map((overlay) => overlay.overlayId)).toEqual(["o-de"]);
  });

  it("one that cannot be opened is logged and the others still open", async () => {
    const before = page();
    await before.orchestration.addOverlay("s1", "de", "translation", { overlayId: "o-first" });
    await before.orchestration.addOverlay("s1", "de", "translation", { overlayId: "o-second" });
    const after = page();
    await after.store.hydrate();
    const add = after.orchestration.addOverlay;
    const orchestration = {
      addOverlay: vi.fn((...args: Parameters<typeof add>) =>
        args[3]?.overlayId === "o-first" ? Promise.reject(new Error("no window")) : add(...args),
      ),
    };
    await restoreSessionOverlays("s1", {
      record: openOverlaysRecord(window.sessionStorage),
      orchestration,
      overlays: after.store,
      demo: { startDemo: vi.fn() },
      log: after.log,
    });
    expect(after.store.overlays.map((overlay) => overlay.overlayId)).toEqual(["o-second"]);
    expect(after.log.lines).toContainEqual([
      "warn",
      "overlayRestore: an overlay could not be opened again",
      { sessionId: "s1", overlayId: "o-first", error: "no window" },
    ]);
  });

  it("reads past what is not an overlay", () => {
    window.sessionStorage.setItem(
      OPEN_OVERLAYS_KEY,
      JSON.stringify([
        null,
        "o",
        { sessionId: "s1" },
        { sessionId: "s1", overlayId: "o", language: "de", type: "translation" },
      ]),
    );
    expect(recordedOverlays(openOverlaysRecord(window.sessionStorage), "s1").map((entry) => entry.overlayId)).toEqual([
      "o",
    ]);
  });
});
