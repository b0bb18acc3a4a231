import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeSocket } from "../../testing/fakeFeedSocket";
import { ObsFeedClient, obsFeedUrl, type ObsFeedFrame } from "./obsFeedClient";

beforeEach(() => FakeSocket.reset());
afterEach(() => vi.useRealTimers());

const page = { protocol: "http:", host: "h:4984" };

describe("obsFeedUrl", () => {
  it.each([
    [{ tabId: "abc", overlayId: null }, null, page, "ws://h:4984/ws?tab=abc"],
    [{ tabId: "abc", overlayId: null }, "", { protocol: "https:", host: "h:4984" }, "wss://h:4984/ws?tab=abc"],
    [{ tabId: "abc", overlayId: "o1" }, "tok", page, "ws://h:4984/ws?tab=abc&overlay=o1&t=tok"],
    [{ tabId: "a b&c", overlayId: "ö/1" }, "x y", page, "ws://h:4984/ws?tab=a+b%26c&overlay=%C3%B6%2F1&t=x+y"],
  ])("%j with token %j", (tab, token, location, expected) => {
    expect(obsFeedUrl(tab, token, location)).toBe(expected);
  });
});

function client() {
  const feed = new ObsFeedClient({ url: "ws://h/ws?tab=t1", createSocket: FakeSocket.create });
  const discovered: string[] = [];
  const cleared: string[] = [];
  const backgrounds: string[] = [];
  feed.onOverlayDiscovered((overlay) => discovered.push(`${overlay.overlayId}@${overlay.sessionId}`));
  feed.onOverlayCleared((overlayId) => cleared.push(overlayId));
  feed.onBackground((background) => backgrounds.push(background));
  return { feed, discovered, cleared, backgrounds, socket: FakeSocket.latest() };
}

const config = (overlayId: string, extra: ObsFeedFrame = {}) => ({
  tabId: "t1",
  overlayId,
  type: "config",
  sessionId: "s1",
  ...extra,
});
const translation = (overlayId: string, resultId: string) => ({
  tabId: "t1",
  overlayId,
  type: "translation",
  resultId,
  translatedText: resultId,
});

describe("ObsFeedClient frames", () => {
  it("makes an overlay known with its first config that has a session id", () => {
    const { feed, discovered, socket } = client();
    socket.receive(config("o1"));
    socket.receive(config("o1", { demo: true }));
    expect(discovered).toEqual(["o1@s1"]);
    const configs: unknown[] = [];
    feed.eventApiFor("o1").listen("overlay-config:o1", (frame) => configs.push(frame));
    expect(configs).toEqual([config("o1", { demo: true })]);

    socket.receive(config("o2", { sessionId: "" }));
    socket.receive(config("o2"));
    expect(discovered).toEqual(["o1@s1"]);
  });

  it("brings an overlay back with a config after its clear; ignores a clear without overlay id", () => {
    const { discovered, cleared, socket } = client();
    socket.receive(config("o1"));
    socket.receive({ tabId: "t1", type: "clear" });
    socket.receive({ tabId: "t1", overlayId: "o1", type: "clear" });
    socket.receive(config("o1"));
    expect(cleared).toEqual(["o1"]);
    expect(discovered).toEqual(["o1@s1", "o1@s1"]);
  });

  it("keeps the last 30 translations, from before the config too, and replays them in order", () => {
    const { feed, socket } = client();
    for (let index = 1; index <= 31; index += 1) socket.receive(translation("o1", `r${index}`));
    const seen: string[] = [];
    const stop = feed
      .eventApiFor("o1")
      .listen("overlay-translation:o1", (frame) => seen.push((frame as ObsFeedFrame).resultId as string));
    expect(seen).toEqual(Array.from({ length: 30 }, (_, index) => `r${index + 2}`));
    socket.receive(translation("o1", "r32"));
    (stop as () => void)();
    socket.receive(translation("o1", "r33"));
    expect(seen.at(-1)).toBe("r32");
  });

  it("forgets a cleared overlay's translations", () => {
    const { feed, socket } = client();
    socket.receive(translation("o1", "r1"));
    socket.receive({ tabId: "t1", overlayId: "o1", type: "clear" });
    const seen: unknown[] = [];
    feed.eventApiFor("o1").listen("overlay-translation:o1", (frame) => seen.push(frame));
    expect(seen).toEqual([]);
  });

  it.each([
    ["not JSON", "{nope"],
    ["a JSON array", "[1,2]"],
    ["a JSON number", "7"],
    ["an unknown type", { tabId: "t1", overlayId: "o1", type: "banner", sessionId: "s1" }],
    ["a config without overlay id", { tabId: "t1", type: "config", sessionId: "s1" }],
    ["an empty background", { tabId: "t1", type: "background", background: "" }],
  ])("ignores %s", (_case, message) => {
    const { discovered, backgrounds, socket } = client();
    socket.receive(message);
    expect(discovered).toEqual([]);
    expect(backgrounds).toEqual([]);
  });

  it("hands background texts on and serves no highlight events", () => {
    const { feed, backgrounds, socket } = client();
    socket.receive({ tabId: "t1", type: "background", background: "#00FF00" });
    expect(backgrounds).toEqual(["#00FF00"]);
    const highlight = vi.fn();
    feed.eventApiFor("o1").listen("overlay-highlight:o1", highlight);
    feed.eventApiFor("o1").listen("overlay-config:o2", highlight);
    socket.receive(config("o2"));
    expect(highlight).not.toHaveBeenCalled();
  });
});

describe("ObsFeedClient connection", () => {
  it("reopens the feed exactly 1000 ms after every close and keeps what it knew", () => {
    vi.useFakeTimers();
    const { feed, discovered, socket } = client();
    socket.receive(config("o1"));
    for (let round = 0; round < 3; round += 1) {
      FakeSocket.latest().drop();
      vi.advanceTimersByTime(999);
      expect(FakeSocket.opened).toHaveLength(1 + round);
      vi.advanceTimersByTime(1);
      expect(FakeSocket.opened).toHaveLength(2 + round);
      expect(FakeSocket.latest().url).toBe("ws://h/ws?tab=t1");
    }
    FakeSocket.latest().receive(config("o1", { demo: true }));
    expect(discovered).toEqual(["o1@s1"]);
    const configs: unknown[] = [];
    feed.eventApiFor("o1").listen("overlay-config:o1", (frame) => configs.push(frame));
    expect(configs).toHaveLength(1);
  });

  it("drops what it kept of the overlays that the replay of a new connection does not name", () => {
    vi.useFakeTimers();
    const { feed, discovered, cleared, socket } = client();
    const replayed = { tabId: "t1", type: "replayed" };
    socket.receive(config("o1"));
    socket.receive(config("o2"));
    socket.receive(translation("o3", "r1"));
    socket.receive(replayed);
    expect(cleared).toEqual([]);

    // A server started again: its replay has o2's config, a caption of o4, and no o1 or o3.
    socket.drop();
    vi.advanceTimersByTime(1000);
    const again = FakeSocket.latest();
    again.receive(config("o2", { demo: true }));
    again.receive(translation("o4", "r2"));
    expect(cleared).toEqual([]);
    again.receive(replayed);
    expect(cleared).toEqual(["o1", "o3"]);
    const translations: unknown[] = [];
    feed.eventApiFor("o3").listen("overlay-translation:o3", (frame) => translations.push(frame));
    expect(translations).toEqual([]);
    expect(discovered).toEqual(["o1@s1", "o2@s1"]);

    // What the new server publishes afterwards is the page's as before.
    again.receive(config("o1"));
    expect(discovered).toEqual(["o1@s1", "o2@s1", "o1@s1"]);
  });

  it("opens nothing after close, also when closed while waiting to reconnect", () => {
    vi.useFakeTimers();
    const first = client();
    first.feed.close();
    expect(first.socket.closedByPage).toBe(true);
    vi.advanceTimersByTime(5000);
    expect(FakeSocket.opened).toHaveLength(1);

    const second = client();
    second.socket.drop();
    second.feed.close();
    vi.advanceTimersByTime(5000);
    expect(FakeSocket.opened).toHaveLength(2);
  });
});
