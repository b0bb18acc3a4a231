import { describe, expect, it, vi } from "vitest";
import { settle } from "../../../testing/fakeShellWindows";
import { parseBackgroundParam } from "./obsFrames";
import {
  OBS_BACKGROUND_MODE_KEY,
  OBS_LAN_MODE_KEY,
  OBS_TAB_ID_KEY,
  ObsServerStore,
  type ObsServerInfo,
} from "./obsServerStore";

const loopback: ObsServerInfo = {
  bindHost: "127.0.0.1",
  displayHost: "127.0.0.1",
  port: 4984,
  lanEnabled: false,
  lanToken: null,
};
const lan: ObsServerInfo = {
  bindHost: "0.0.0.0",
  displayHost: "192.168.1.20",
  port: 4984,
  lanEnabled: true,
  lanToken: "abc123",
};

function memoryStorage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
  };
}

/** A native side answering by command; a function answer may throw. */
function fakeServer(answers: Record<string, unknown>) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const invoke = vi.fn(async (command: string, args?: Record<string, unknown>) => {
    calls.push([command, args]);
    const answer = answers[command];
    return typeof answer === "function" ? answer(args) : answer;
  });
  return {
    invoke,
    calls,
    frames: () => calls.filter(([command]) => command === "obs_publish_frame").map(([, args]) => args?.frame),
  };
}

const fails = (text: string) => () => {
  throw text;
};

describe("init", () => {
  it("with nothing stored switches the server to LAN mode and keeps the choice and a tab id", async () => {
    const storage = memoryStorage();
    const server = fakeServer({ obs_get_server_info: loopback, obs_set_lan_mode: lan });
    const store = new ObsServerStore({ storage, invoke: server.invoke });
    await store.init();
    expect(server.calls.map(([command, args]) => [command, args])).toEqual([
      ["obs_get_server_info", undefined],
      ["obs_set_lan_mode", { enabled: true }],
    ]);
    expect(store).toMatchObject({
      running: true,
      lanMode: true,
      port: 4984,
      localUrl: "http://192.168.1.20:4984",
      lanUrl: "http://192.168.1.20:4984?t=abc123",
      error: null,
    });
    expect(storage.values.get(OBS_LAN_MODE_KEY)).toBe("true");
    const tabId = store.obsTabId;
    expect(storage.values.get(OBS_TAB_ID_KEY)).toBe(tabId);
    expect(new ObsServerStore({ storage }).obsTabId).toBe(tabId);
    expect(store.urls().composite).toBe(`http://192.168.1.20:4984/tab/${tabId}?t=abc123`);
  });

  it.each([
    ["false", false],
    ["no", false],
    ["true", true],
  ])("takes a stored choice %s as LAN mode %s", (stored, wanted) => {
    expect(new ObsServerStore({ storage: memoryStorage({ [OBS_LAN_MODE_KEY]: stored }) }).desiredLanMode).toBe(wanted);
  });

  it("leaves a server in the wanted mode as it is", async () => {
    const server = fakeServer({ obs_get_server_info: loopback });
    const store = new ObsServerStore({
      storage: memoryStorage({ [OBS_LAN_MODE_KEY]: "false" }),
      invoke: server.invoke,
    });
    await store.init();
    expect(server.calls).toHaveLength(1);
    expect(store).toMatchObject({ running: true, lanMode: false, localUrl: "http://127.0.0.1:4984", lanUrl: null });
  });

  it("against a server that fails keeps its text and no addresses", async () => {
    const store = new ObsServerStore({
      storage: memoryStorage(),
      invoke: fakeServer({ obs_get_server_info: fails("OBS server is not started yet") }).invoke,
    });
    await store.init();
    expect(store).toMatchObject({ running: false, error: "OBS server is not started yet" });
    expect(store.urls().composite).toBe("");
    expect(store.urls().overlay("o1")).toBe("");
  });
});

describe("setLanMode", () => {
  it("after a failed switch shows the server as not listening, keeps the stored choice, and runs again after a good one", async () => {
    const storage = memoryStorage({ [OBS_LAN_MODE_KEY]: "false" });
    let switchAnswer: unknown = fails("failed to bind OBS server at 0.0.0.0:4984 or 4985: Address in use");
    const server = fakeServer({
      obs_get_server_info: loopback,
      obs_set_lan_mode: () => (typeof switchAnswer === "function" ? switchAnswer() : switchAnswer),
    });
    const store = new ObsServerStore({ storage, invoke: server.invoke });
    await store.init();
    await store.setLanMode(true);
    expect(server.calls.map(([command]) => command)).toEqual([
      "obs_get_server_info",
      "obs_set_lan_mode",
      "obs_get_server_info",
    ]);
    expect(store).toMatchObject({
      running: false,
      lanMode: false,
      port: 4984,
      localUrl: "",
      lanUrl: null,
      desiredLanMode: false,
    });
    expect(store.error).toBe("failed to bind OBS server at 0.0.0.0:4984 or 4985: Address in use");
    expect(store.urls().composite).toBe("");
    expect(storage.values.get(OBS_LAN_MODE_KEY)).toBe("false");

    switchAnswer = lan;
    await store.setLanMode(true);
    expect(store).toMatchObject({ running: true, lanMode: true, error: null, desiredLanMode: true });
    expect(store.urls().composite).toMatch(/^http:\/\/192\.168\.1\.20:4984\/tab\/.+\?t=abc123$/);
    expect(storage.values.get(OBS_LAN_MODE_KEY)).toBe("true");
  });

  it("fills the addresses after a failed init once a switch succeeds", async () => {
    const info: unknown = fails("obs runtime lock poisoned");
    const server = fakeServer({
      obs_get_server_info: () => (typeof info === "function" ? info() : info),
      obs_set_lan_mode: lan,
    });
    const store = new ObsServerStore({ storage: memoryStorage(), invoke: server.invoke });
    await store.init();
    expect(store.running).toBe(false);
    await store.setLanMode(true);
    expect(store.running).toBe(true);
    expect(store.urls().overlay("o 1")).toMatch(/\/overlay\/o%201\?t=abc123$/);
  });
});

describe("frames and topics", () => {
  it("sends topics and frames with the tab id; a record's own sessionId wins and no record or config body changes the type", async () => {
    const server = fakeServer({});
    const store = new ObsServerStore({ storage: memoryStorage({ [OBS_TAB_ID_KEY]: "tab-1" }), invoke: server.invoke });
    await store.registerOverlayTopic("s1", "o1");
    await store.unregisterOverlayTopic("s1", "o1");
    await store.publishTranslationFrame("s1", "o1", {
      resultId: "r1",
      translatedText: "Hallo",
      sessionId: "from-record",
      type: "background",
    });
    await store.publishConfigFrame("s1", "o1", { overlayType: "translation", type: "translation", locked: true });
    expect(server.calls.slice(0, 2)).toEqual([
      ["obs_register_topic", { topic: { tabId: "tab-1", overlayId: "o1", sessionId: "s1" } }],
      ["obs_unregister_topic", { tabId: "tab-1", overlayId: "o1" }],
    ]);
    const [translation, config] = server.frames() as Record<string, unknown>[];
    expect(translation).toEqual({
      tabId: "tab-1",
      overlayId: "o1",
      sessionId: "from-record",
      type: "translation",
      resultId: "r1",
      translatedText: "Hallo",
    });
    expect(Object.keys(translation)).toEqual(["tabId", "overlayId", "sessionId", "resultId", "translatedText", "type"]);
    expect(config).toEqual({
      tabId: "tab-1",
      overlayId: "o1",
      sessionId: "s1",
      overlayType: "translation",
      locked: true,
      type: "config",
    });
  });

  it("keeps a failed command's text until the next success, and never throws", async () => {
    let answer: unknown = fails("frame.tabId is required");
    const store = new ObsServerStore({
      storage: memoryStorage(),
      invoke: async () => (typeof answer === "function" ? answer() : answer),
    });
    await expect(store.publishTranslationFrame("s1", "o1", { resultId: "r" })).resolves.toBeUndefined();
    expect(store.error).toBe("frame.tabId is required");
    answer = (() => {
      throw new Error("lost");
    }) as unknown;
    await store.registerOverlayTopic("s1", "o1");
    expect(store.error).toBe("lost");
    answer = null;
    await store.unregisterOverlayTopic("s1", "o1");
    expect(store.error).toBeNull();
  });

  it("switches the background of every address and sends it as a frame", async () => {
    const storage = memoryStorage({ [OBS_TAB_ID_KEY]: "tab-1" });
    const server = fakeServer({ obs_get_server_info: lan });
    const store = new ObsServerStore({ storage, invoke: server.invoke });
    store.desiredLanMode = true;
    await store.init();
    store.setBackgroundMode({ kind: "chroma", hex: "00FF00" });
    await settle();
    expect(store.urls().overlay("o1")).toBe(
      "http://192.168.1.20:4984/tab/tab-1/overlay/o1?t=abc123&bg=chroma%3D00FF00",
    );
    expect(storage.values.get(OBS_BACKGROUND_MODE_KEY)).toBe('{"kind":"chroma","hex":"00FF00"}');
    expect(new ObsServerStore({ storage }).backgroundMode).toEqual({ kind: "chroma", hex: "00FF00" });
    store.setBackgroundMode({ kind: "transparent" });
    await settle();
    expect(server.frames()).toEqual([
      { tabId: "tab-1", type: "background", background: "#00FF00" },
      { tabId: "tab-1", type: "background", background: "transparent" },
    ]);
    expect(store.urls().composite).toBe("http://192.168.1.20:4984/tab/tab-1?t=abc123");
  });

  it.each([["not json"], ['{"kind":"chroma"}'], ['{"kind":"stripes","hex":"123456"}']])(
    "reads a stored background %s as transparent",
    (stored) => {
      expect(
        new ObsServerStore({ storage: memoryStorage({ [OBS_BACKGROUND_MODE_KEY]: stored }) }).backgroundMode,
      ).toEqual({ kind: "transparent" });
    },
  );
});

describe("parseBackgroundParam", () => {
  it.each([
    [null, { kind: "transparent" }],
    ["", { kind: "transparent" }],
    ["Transparent", { kind: "transparent" }],
    ["chroma=#abc", { kind: "chroma", hex: "00FF00" }],
    ["chroma= #00ff00 ", { kind: "chroma", hex: "00ff00" }],
    ["solid=123456", { kind: "solid", hex: "123456" }],
    ["solid=nope", { kind: "solid", hex: "0f172a" }],
    ["CHROMA=00FF00", { kind: "transparent" }],
  ])("reads %j", (value, mode) => {
    expect(parseBackgroundParam(value)).toEqual(mode);
  });
});
