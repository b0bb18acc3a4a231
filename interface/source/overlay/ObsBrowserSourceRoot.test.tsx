import { act, cleanup, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { i18nReady } from "../../src/kernel/i18n";
import { FakeSocket } from "../../testing/fakeFeedSocket";
import { ObsBrowserSourceRoot, type PageLocation } from "./ObsBrowserSourceRoot";

const at = (pathname: string, search = ""): PageLocation => ({ pathname, search, protocol: "http:", host: "h:4984" });

const config = (overlayId: string, extra: Record<string, unknown> = {}) => ({
  tabId: "t1",
  overlayId,
  sessionId: "s1",
  type: "config",
  overlayType: "translation",
  language: "en",
  composition: { languages: ["en"], showCaptions: true },
  appearance: {},
  locked: true,
  ...extra,
});
const caption = (resultId: string, translatedText: string) => ({
  tabId: "t1",
  overlayId: "o1",
  sessionId: "s1",
  type: "translation",
  resultId,
  translatedText,
  targetLanguage: "en",
});

const layers = (container: HTMLElement) => container.querySelectorAll(".obs-browser-source-root__layer");
const lines = (container: HTMLElement) =>
  [...container.querySelectorAll(".caption-viewport__line")].map((line) => line.textContent);
const receive = (frame: unknown) => act(() => FakeSocket.latest().receive(frame));

beforeAll(() => i18nReady);
beforeEach(() => {
  FakeSocket.reset();
  document.body.style.background = "";
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("ObsBrowserSourceRoot", () => {
  it("renders nothing and opens no feed for a path that is not a tab path", () => {
    const { container } = render(<ObsBrowserSourceRoot location={at("/tab/abc/x")} createSocket={FakeSocket.create} />);
    expect(container.innerHTML).toBe("");
    expect(FakeSocket.opened).toHaveLength(0);
  });

  it("leaves one open socket after strict mode's double mount, on the overlay's topic with its token", () => {
    render(
      <StrictMode>
        <ObsBrowserSourceRoot
          location={at("/tab/t1/overlay/o1", "?t=tok&bg=chroma%3D00FF00")}
          createSocket={FakeSocket.create}
        />
      </StrictMode>,
    );
    expect(FakeSocket.live().map((socket) => socket.url)).toEqual(["ws://h:4984/ws?tab=t1&overlay=o1&t=tok"]);
    expect(document.body.style.background).toContain("rgb(0, 255, 0)");
  });

  it("makes one layer per overlay at its first config and updates it with later ones", () => {
    const { container } = render(<ObsBrowserSourceRoot location={at("/tab/t1")} createSocket={FakeSocket.create} />);
    expect(screen.getByTestId("obs-browser-source-root")).toBeTruthy();
    receive(caption("r1", "Before the config"));
    receive(config("o1"));
    expect(layers(container)).toHaveLength(1);
    expect(lines(container)).toEqual(["Before the config"]);
    receive(config("o1", { demo: true }));
    expect(layers(container)).toHaveLength(1);
    expect(screen.getByText("DEMO")).toBeTruthy();
    receive(config("o2", { language: "de", composition: { languages: ["de"], showCaptions: true } }));
    expect(layers(container)).toHaveLength(2);
    receive({ tabId: "t1", overlayId: "o1", type: "clear" });
    expect(layers(container)).toHaveLength(1);
    expect(lines(container)).toEqual([]);
  });

  it("follows background frames with a text and ignores empty ones", () => {
    render(<ObsBrowserSourceRoot location={at("/tab/t1")} createSocket={FakeSocket.create} />);
    expect(document.body.style.background).toBe("transparent");
    receive({ tabId: "t1", type: "background", background: "#123456" });
    expect(document.body.style.background).toContain("rgb(18, 52, 86)");
    receive({ tabId: "t1", type: "background", background: "" });
    expect(document.body.style.background).toContain("rgb(18, 52, 86)");
  });

  it("heals after the server drops the feed: one layer, no line twice, the next caption shows", () => {
    vi.useFakeTimers();
    const { container } = render(<ObsBrowserSourceRoot location={at("/tab/t1")} createSocket={FakeSocket.create} />);
    receive(config("o1"));
    receive(caption("r1", "First line"));
    act(() => FakeSocket.latest().drop(1001));
    act(() => vi.advanceTimersByTime(1000));
    expect(FakeSocket.opened).toHaveLength(2);
    receive(config("o1"));
    receive(caption("r1", "First line"));
    receive(caption("r2", "Second line"));
    expect(layers(container)).toHaveLength(1);
    expect(lines(container)).toEqual(["First line", "Second line"]);
  });

  it("closes its feed when the page goes away", () => {
    vi.useFakeTimers();
    const { unmount } = render(<ObsBrowserSourceRoot location={at("/tab/t1")} createSocket={FakeSocket.create} />);
    unmount();
    act(() => vi.advanceTimersByTime(5000));
    expect(FakeSocket.live()).toHaveLength(0);
    expect(FakeSocket.opened).toHaveLength(1);
  });
});
