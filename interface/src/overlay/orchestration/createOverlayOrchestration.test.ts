import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeEmitApi, fakeLog, fakeShellWindows, settle } from "../../../testing/fakeShellWindows";
import type { SubscriptionHandlers } from "../../service/subscriptionRegistry";
import { configureOverlayOrchestration, orchestrationOverlays } from "./configureOverlayOrchestration";
import { legacyOverlayStorage } from "../windows/legacyOverlayStorage";
import { NativeWindowApi } from "../windows/nativeWindowApi";
import { ObsServerStore } from "../obsServer/obsServerStore";
import { OverlayOrchestrationHolder } from "../model/overlayOrchestration";
import { obsCaptionOutput, toObsConfigFrame } from "../obsServer/obsCaptionOutput";
import { createOverlayOrchestration, translationSubscriptionId } from "./createOverlayOrchestration";
import { OverlaysStore } from "../windows/overlaysStore";
import { DEMO_LINES, OverlayTranslationBridge } from "../windows/overlayTranslationBridge";

function fakeRegistry() {
  const entries = new Map<string, { variables: Record<string, unknown>; handlers: SubscriptionHandlers }>();
  const calls: string[] = [];
  return {
    entries,
    calls,
    failRegister: undefined as Error | undefined,
    register(id: string, _query: string, variables: Record<string, unknown>, handlers: SubscriptionHandlers) {
      if (this.failRegister) throw this.failRegister;
      calls.push(`register ${id}`);
      entries.set(id, { variables, handlers });
    },
    unregister(id: string) {
      calls.push(`unregister ${id}`);
      return entries.delete(id);
    },
    deliver(id: string, item: unknown, wrapped = true) {
      entries
        .get(id)!
        .handlers.next(wrapped ? { data: { onViewerTranslationUpdate: item } } : { onViewerTranslationUpdate: item });
    },
  };
}

function setup() {
  const windows = fakeShellWindows();
  const emit = fakeEmitApi();
  const log = fakeLog();
  const store = new OverlaysStore({
    storage: legacyOverlayStorage(null),
    windowApi: new NativeWindowApi(windows.shell, log),
    emitApi: emit,
    windowMoveListener: () => () => undefined,
    log,
    transcribeLanguages: () => [],
  });
  const commands: [string, Record<string, unknown> | undefined][] = [];
  const obs = new ObsServerStore({
    storage: null,
    invoke: async (command, args) => void commands.push([command, args]),
  });
  const registry = fakeRegistry();
  const demand = {
    calls: [] as string[],
    ensure: vi.fn(async (s: string, l: string) => void demand.calls.push(`ensure ${s} ${l}`)),
    release: vi.fn(async (s: string, l: string) => void demand.calls.push(`release ${s} ${l}`)),
    reconcileNow: vi.fn(async (s: string) => void demand.calls.push(`reconcile ${s}`)),
    forget: vi.fn((s: string) => void demand.calls.push(`forget ${s}`)),
  };
  const bridge = new OverlayTranslationBridge(store, emit);
  const orchestration = createOverlayOrchestration({
    registry,
    overlays: orchestrationOverlays(store),
    viewerDemand: demand,
    log,
  });
  orchestration.registerOutput(bridge);
  orchestration.registerOutput(obsCaptionOutput(obs));
  const frames = (type: string) =>
    commands
      .filter(([command, args]) => command === "obs_publish_frame" && (args?.frame as { type: string }).type === type)
      .map(([, args]) => args!.frame as Record<string, unknown>);
  const topics = (command: string) => commands.filter(([name]) => name === command).map(([, args]) => args);
  const captions = () =>
    emit.sent
      .filter(({ event }) => event.startsWith("overlay-translation:"))
      .map(({ label, payload }) => [label, (payload as { resultId: string }).resultId]);
  return { windows, emit, log, store, obs, registry, demand, orchestration, frames, topics, captions, bridge };
}

const caption = (resultId: string, language: string) => ({
  sessionId: "s1",
  resultId,
  translatedText: `text ${resultId}`,
  originalText: "o",
  language,
  targetLanguage: language,
  isPartial: false,
});

afterEach(() => {
  vi.useRealTimers();
});

describe("subscriptions follow the outputs", () => {
  it("shares one subscription between two overlays of a language and releases it with the last", async () => {
    const { orchestration, registry, demand, log } = setup();
    const first = await orchestration.addOverlay("s1", "de");
    const second = await orchestration.addOverlay("s1", "de");
    expect(registry.calls).toEqual(["register overlay-lang-s1-de"]);
    expect(registry.entries.get("overlay-lang-s1-de")?.variables).toEqual({ sessionId: "s1", language: "de" });
    await orchestration.removeOverlay(first.overlayId);
    expect(registry.entries.size).toBe(1);
    await orchestration.removeOverlay(second.overlayId);
    expect(registry.calls).toEqual(["register overlay-lang-s1-de", "unregister overlay-lang-s1-de"]);
    await settle();
    expect(demand.calls).toEqual(["ensure s1 de", "release s1 de"]);
    expect(log.lines).toContainEqual([
      "info",
      "overlayOrchestration: subscribing to translations",
      { sessionId: "s1", language: "de" },
    ]);
    expect(log.lines).toContainEqual([
      "info",
      "overlayOrchestration: unsubscribed (no overlay still needs it)",
      { sessionId: "s1", language: "de" },
    ]);
  });

  it("subscribes a language asked for as pt-BR as pt-br from the start, so an update keeps the subscription", async () => {
    const { orchestration, registry, store } = setup();
    const added = await orchestration.addOverlay("s1", "pt-BR");
    await store.update(added.overlayId, { locked: false });
    await orchestration.addOverlay("s1", "es", "composed", {
      composition: { showCaptions: true, languages: ["ES", "zh-Hant"] },
    });
    expect(registry.calls).toEqual([
      "register overlay-lang-s1-pt-br",
      "register overlay-lang-s1-es",
      "register overlay-lang-s1-zh-hant",
    ]);
  });

  it("follows a config change to new caption languages and sends the new config frame", async () => {
    const { orchestration, registry, store, frames } = setup();
    const added = await orchestration.addOverlay("s1", "de");
    const next = await store.update(added.overlayId, { composition: { showCaptions: true, languages: ["fr"] } });
    expect(registry.calls).toEqual([
      "register overlay-lang-s1-de",
      "register overlay-lang-s1-fr",
      "unregister overlay-lang-s1-de",
    ]);
    expect(frames("config").at(-1)).toEqual({
      tabId: expect.any(String),
      overlayId: added.overlayId,
      sessionId: "s1",
      ...toObsConfigFrame(next!),
      type: "config",
    });
  });
});

describe("the caption road", () => {
  it("hands each caption to the windows and feeds of exactly its language, and drops items without a result id", async () => {
    const { orchestration, registry, frames, captions, log } = setup();
    const pt = await orchestration.addOverlay("s1", "pt", "translation", { overlayId: "pt" });
    const ptBr = await orchestration.addOverlay("s1", "pt", "composed", {
      overlayId: "ptbr",
      composition: { showCaptions: true, languages: ["pt-br"] },
    });
    const hans = await orchestration.addOverlay("s1", "zh-hans", "translation", { overlayId: "hans" });
    const hant = await orchestration.addOverlay("s1", "zh-hant", "translation", { overlayId: "hant" });
    registry.deliver("overlay-lang-s1-pt", caption("r1", "pt"));
    registry.deliver("overlay-lang-s1-pt-br", caption("r2", "pt-br"), false);
    registry.deliver("overlay-lang-s1-zh-hans", caption("r3", "zh-hans"));
    registry.deliver("overlay-lang-s1-pt", { ...caption("", "pt") });
    registry.deliver("overlay-lang-s1-pt", null);
    await settle();
    expect(captions()).toEqual([
      [`ov-s1-${pt.overlayId}`, "r1"],
      [`ov-s1-${ptBr.overlayId}`, "r2"],
      [`ov-s1-${hans.overlayId}`, "r3"],
    ]);
    expect(captions().some(([label]) => label === `ov-s1-${hant.overlayId}`)).toBe(false);
    expect(frames("translation").map((frame) => [frame.overlayId, frame.resultId])).toEqual([
      ["pt", "r1"],
      ["ptbr", "r2"],
      ["hans", "r3"],
    ]);
    expect(log.lines.filter(([, message]) => message === "overlayOrchestration: translation received")).toEqual(
      ["pt", "pt-br", "zh-hans"].map((language) => [
        "info",
        "overlayOrchestration: translation received",
        { sessionId: "s1", language, eventLanguage: language, eventTargetLanguage: language, isPartial: false },
      ]),
    );
  });

  it("registers the topic and the config frame of a new output, and answers its ids", async () => {
    const { orchestration, topics, frames, windows } = setup();
    const added = await orchestration.addOverlay("s1", "de", "translation", {
      overlayId: "o1",
      windowPosition: { x: 5, y: 5 },
    });
    expect(added).toEqual({ overlayId: "o1", sessionId: "s1", language: "de" });
    expect(windows.open.get("ov-s1-o1")).toMatchObject({ x: 5, y: 5 });
    expect(topics("obs_register_topic")).toEqual([
      { topic: { tabId: expect.any(String), overlayId: "o1", sessionId: "s1" } },
    ]);
    expect(frames("config")[0]).toMatchObject({
      overlayId: "o1",
      sessionId: "s1",
      overlayType: "translation",
      type: "config",
      language: "de",
    });
  });
});

describe("caption outputs", () => {
  it("feed a registered output the overlays that want a caption, and log a failed delivery while the others get theirs", async () => {
    const { orchestration, registry, store, windows, log, captions, frames } = setup();
    const heard: unknown[][] = [];
    orchestration.registerOutput({
      name: "fake",
      overlayAdded: (overlay, config) => void heard.push(["added", overlay, config.language]),
      configChanged: async (overlay, config) => {
        heard.push(["config", overlay, config.locked]);
        throw new Error("config refused");
      },
      overlayRemoved: (overlay) => void heard.push(["removed", overlay]),
      caption: (overlay, record) => {
        heard.push(["caption", overlay, record.resultId]);
        throw new Error("screen gone");
      },
    });
    const [o1, o2] = [
      { overlayId: "o1", sessionId: "s1" },
      { overlayId: "o2", sessionId: "s1" },
    ];
    await orchestration.addOverlay("s1", "de", "translation", { overlayId: "o1" });
    await orchestration.addOverlay("s1", "de", "translation", { overlayId: "o2" });
    await store.update("o1", { locked: false });
    registry.deliver("overlay-lang-s1-de", caption("r1", "de"));
    await settle();
    // A removal that fails leaves the overlay's window open, and the overlay retired: no output gets its captions.
    windows.failures.close = "window busy";
    await expect(orchestration.removeOverlay("o1")).rejects.toThrow("window: window busy");
    registry.deliver("overlay-lang-s1-de", caption("r2", "de"));
    await settle();

    expect(heard).toEqual([
      ["added", o1, "de"],
      ["added", o2, "de"],
      ["config", o1, false],
      ["caption", o1, "r1"],
      ["caption", o2, "r1"],
      ["removed", o1],
      ["caption", o2, "r2"],
    ]);
    expect(captions()).toEqual([
      ["ov-s1-o1", "r1"],
      ["ov-s1-o2", "r1"],
      ["ov-s1-o2", "r2"],
    ]);
    expect(frames("translation").map((frame) => [frame.overlayId, frame.resultId])).toEqual([
      ["o1", "r1"],
      ["o2", "r1"],
      ["o2", "r2"],
    ]);
    expect(
      frames("config")
        .filter((frame) => frame.overlayId === "o1")
        .map((frame) => frame.locked),
    ).toEqual([true, false]);
    const failed = (delivery: string, overlayId: string, error: string) => [
      "warn",
      "overlayOrchestration: an output's delivery failed",
      { output: "fake", delivery, overlayId, error },
    ];
    const failures = log.lines.filter(([, message]) => message === "overlayOrchestration: an output's delivery failed");
    expect(failures).toEqual([
      failed("config", "o1", "config refused"),
      failed("caption", "o1", "screen gone"),
      failed("caption", "o2", "screen gone"),
      failed("caption", "o2", "screen gone"),
    ]);
  });

  it("stop feeding an output once its registration is undone", async () => {
    const { orchestration, registry } = setup();
    const caught = vi.fn();
    const stop = orchestration.registerOutput({ name: "fake", caption: caught });
    await orchestration.addOverlay("s1", "de", "translation", { overlayId: "o1" });
    registry.deliver("overlay-lang-s1-de", caption("r1", "de"));
    stop();
    registry.deliver("overlay-lang-s1-de", caption("r2", "de"));
    await settle();
    expect(caught.mock.calls).toEqual([[{ overlayId: "o1", sessionId: "s1" }, caption("r1", "de")]]);
  });
});

describe("layouts applied again", () => {
  it("updates the open overlays of the same session in place and registers no topic again", async () => {
    const { orchestration, topics, windows, store } = setup();
    await orchestration.addOverlay("s1", "de", "translation", { overlayId: "o1" });
    const again = await orchestration.addOverlay("s1", "fr", "translation", { overlayId: "o1" });
    expect(again).toEqual({ overlayId: "o1", sessionId: "s1", language: "fr" });
    expect(topics("obs_register_topic")).toHaveLength(1);
    expect(windows.calls.filter((call) => call.startsWith("create"))).toHaveLength(1);
    expect(store.getById("o1")?.language).toBe("fr");
  });

  it("opens overlays of their own for a second session instead of rewriting the first session's", async () => {
    const { orchestration, store, registry } = setup();
    await orchestration.addOverlay("s1", "de", "translation", { overlayId: "o1" });
    const second = await orchestration.addOverlay("s2", "fr", "translation", { overlayId: "o1" });
    expect(second.overlayId).not.toBe("o1");
    expect(second.sessionId).toBe("s2");
    expect(store.getById("o1")).toMatchObject({ sessionId: "s1", language: "de" });
    expect(store.listForSession("s2").map((overlay) => overlay.overlayId)).toEqual([second.overlayId]);
    expect([...registry.entries.keys()]).toEqual(["overlay-lang-s1-de", "overlay-lang-s2-fr"]);
    await orchestration.teardownSession("s2");
    expect(store.listForSession("s1")).toHaveLength(1);
  });
});

describe("failures", () => {
  it("rolls back an output whose subscription cannot be set up, and leaves nothing for a window that fails", async () => {
    const { orchestration, registry, store, windows, log } = setup();
    registry.failRegister = new Error("registry closed");
    await expect(orchestration.addOverlay("s1", "de", "translation", { overlayId: "o1" })).rejects.toThrow(
      "registry closed",
    );
    expect(store.overlays).toEqual([]);
    expect(log.lines).toContainEqual([
      "warn",
      "overlayOrchestration: output creation failed, rolling back",
      { sessionId: "s1", overlayId: "o1", error: "registry closed" },
    ]);
    registry.failRegister = undefined;
    windows.failures.create = "";
    await expect(orchestration.addOverlay("s1", "de")).rejects.toThrow("Native overlay window creation failed");
    expect(registry.entries.size).toBe(0);
  });

  it("runs a cleanup once for two removals at the same time, and every step again after a failure", async () => {
    const { orchestration, windows, registry, topics, frames, log } = setup();
    await orchestration.addOverlay("s1", "de", "translation", { overlayId: "o1" });
    windows.failures.close = "window busy";
    const [one, two] = [orchestration.removeOverlay("o1"), orchestration.removeOverlay("o1")];
    await expect(one).rejects.toThrow("overlay o1 cleanup incomplete (window: window busy)");
    await expect(two).rejects.toThrow("overlay o1 cleanup incomplete (window: window busy)");
    expect(topics("obs_unregister_topic")).toHaveLength(1);
    expect(log.lines).toContainEqual([
      "warn",
      "overlayOrchestration: output cleanup incomplete",
      { overlayId: "o1", failures: "window: window busy" },
    ]);
    expect(registry.entries.size).toBe(0);
    registry.entries.set("overlay-lang-s1-de", { variables: {}, handlers: { next: () => undefined } });

    delete windows.failures.close;
    await orchestration.removeOverlay("o1");
    expect(topics("obs_unregister_topic")).toHaveLength(2);
    expect(frames("translation")).toEqual([]);
    await expect(orchestration.removeOverlay("o1", { sessionId: "s1" })).resolves.toBeUndefined();
    expect(topics("obs_unregister_topic")).toHaveLength(3);
  });

  it("tears a session down at once and reports the outputs left to retry", async () => {
    const { orchestration, windows, store, log } = setup();
    await orchestration.addOverlay("s1", "de");
    await orchestration.addOverlay("s1", "fr");
    await orchestration.addOverlay("s2", "fr");
    windows.failures.close = "gone";
    await expect(orchestration.teardownSession("s1")).resolves.toBeUndefined();
    expect(log.lines.at(-1)).toEqual([
      "warn",
      "overlayOrchestration: session teardown left outputs to retry",
      { sessionId: "s1", failed: 2 },
    ]);
    delete windows.failures.close;
    await orchestration.teardownSession("s1");
    expect(store.overlays.map((overlay) => overlay.sessionId)).toEqual(["s2"]);
  });
});

describe("viewer demand", () => {
  it.each([
    [{}, ["ensure s1 de", "release s1 de"]],
    [{ atService: false }, ["ensure s1 de", "forget s1", "release s1 de"]],
  ])("a teardown with %o tells the viewer demand %j", async (options, calls) => {
    const { orchestration, demand, store } = setup();
    await orchestration.addOverlay("s1", "de");
    await orchestration.teardownSession("s1", options);
    expect(demand.calls).toEqual(calls);
    expect(store.listForSession("s1")).toEqual([]);
  });

  it("re-syncs each caption language of the session one after the other, and reconciles on activation", async () => {
    const { orchestration, demand, log } = setup();
    await orchestration.addOverlay("s1", "es", "composed", {
      composition: { showCaptions: true, languages: ["de", "fr"] },
    });
    await orchestration.resyncViewerDemand("s2");
    await settle();
    demand.calls.length = 0;
    await orchestration.resyncViewerDemand("s1");
    await orchestration.sessionActivated("s1");
    expect(demand.calls).toEqual(["release s1 de", "ensure s1 de", "release s1 fr", "ensure s1 fr", "reconcile s1"]);
    expect(log.lines).toContainEqual([
      "info",
      "overlayOrchestration: resyncing viewer demand after session change",
      { sessionId: "s1", languages: "de,fr" },
    ]);
  });
});

describe("demo lines", () => {
  it("plays the Arabic lines in ar-eg every 2.5 s, and stops by itself once the overlay is gone", async () => {
    vi.useFakeTimers();
    const { orchestration, bridge, emit } = setup();
    const added = await orchestration.addOverlay("s1", "ar-EG");
    emit.sent.length = 0;
    bridge.startDemo(added.overlayId);
    await vi.advanceTimersByTimeAsync(5000);
    const lines = emit.sent.map(({ payload }) => payload);
    expect(lines).toHaveLength(3);
    expect(lines[0]).toEqual({
      resultId: `demo-${added.overlayId}-1-0`,
      translatedText: DEMO_LINES.ar[0],
      originalText: DEMO_LINES.ar[0],
      isPartial: false,
      language: "ar-eg",
      targetLanguage: "ar-eg",
      speaker: null,
    });
    expect(lines.map((line) => (line as { translatedText: string }).translatedText)).toEqual(DEMO_LINES.ar);
    await orchestration.removeOverlay(added.overlayId);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(emit.sent.filter(({ event }) => event.startsWith("overlay-translation:"))).toHaveLength(3);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("gives the lines of a demo started again result ids of their own, since a window shows a result once", async () => {
    vi.useFakeTimers();
    const { orchestration, bridge, emit } = setup();
    const added = await orchestration.addOverlay("s1", "en");
    emit.sent.length = 0;
    bridge.startDemo(added.overlayId);
    bridge.startDemo(added.overlayId);
    bridge.stopDemo(added.overlayId);
    const ids = emit.sent.map(({ payload }) => (payload as { resultId: string }).resultId);
    expect(ids).toHaveLength(2);
    expect(new Set(ids).size).toBe(2);
  });
});

describe("configureOverlayOrchestration", () => {
  it("gives the OBS server store the command channel, reads the server in the background, and replaces an earlier orchestration", async () => {
    const first = setup();
    const invoke = vi.fn(async () => ({
      bindHost: "127.0.0.1",
      displayHost: "127.0.0.1",
      port: 4984,
      lanEnabled: true,
      lanToken: "t",
    }));
    const hostMonitor = vi.fn();
    const holder = new OverlayOrchestrationHolder();
    const services = {
      holder,
      store: first.store,
      obs: first.obs,
      bridge: first.bridge,
      invoke,
      hostMonitorOutputs: () => false,
      makeHostMonitorApi: hostMonitor,
    };
    configureOverlayOrchestration(first.registry, services);
    const configured = holder.current;
    await settle();
    expect(invoke).toHaveBeenCalledWith("obs_get_server_info");
    expect(first.obs.running).toBe(true);

    configureOverlayOrchestration(first.registry, services);
    expect(holder.current).not.toBe(configured);
    const added = await holder.current.addOverlay("s1", "de");
    first.registry.calls.length = 0;
    await first.store.update(added.overlayId, { composition: { showCaptions: true, languages: ["fr"] } });
    expect(first.registry.calls).toEqual(["register overlay-lang-s1-fr", "unregister overlay-lang-s1-de"]);
    await settle();
    expect(hostMonitor).not.toHaveBeenCalled();
    expect(translationSubscriptionId("s1", "fr")).toBe("overlay-lang-s1-fr");
  });
});

describe("orchestrationOverlays", () => {
  it("passes the caption windows store what a request places and draws, not its lock, demo or figures", async () => {
    const created: unknown[] = [];
    const store = {
      create: async (request: unknown) => (created.push(request), { overlayId: "o1", language: "de" }),
    } as unknown as OverlaysStore;
    const answer = await orchestrationOverlays(store).create({
      sessionId: "s1",
      type: "captions",
      position: { x: 10 },
      locked: true,
      demo: true,
      stats: { fontSizePx: 40 } as never,
    });
    expect(created).toEqual([{ sessionId: "s1", type: "captions", position: { x: 10 } }]);
    expect(answer).toMatchObject({ overlayId: "o1", sessionId: "s1", language: "de" });
  });
});
