// What a caption box shows when captions come late, together or twice: after an outage the captions the service
// held arrive at once, some again through the subscription that replaced the one they were sent to, and the
// overlay server replays what it kept to a browser source that reconnects. The box shows the newest, and never
// shows a caption a second time.
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { i18nReady } from "../../kernel/i18n";
import type { CaptionRecord } from "./captionRecord";
import { CLEAR_FADE_MS } from "./CaptionViewport";
import { OverlayWindow } from "./OverlayWindow";
import type { OverlayEventApi } from "./windowOperations";

const SILENCE_MS = 15_000;
const MAX_LINES = 2;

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

beforeAll(() => i18nReady);
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/**
 * Plays the steps into one overlay's window, each caption in an event of its own as the outputs deliver them;
 * answers the lines it shows at the end, and the captions it showed, went from and showed again.
 */
function play(steps: Step[]) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const events: OverlayEventApi = {
    listen(event, handler) {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
  const noop = () => undefined;
  const { container } = render(
    <OverlayWindow
      search="?overlayId=o1&sessionId=s1&language=en"
      eventApi={events}
      startWindowDrag={noop}
      reportWindowMoved={noop}
      reportWindowReady={noop}
      resizeWindow={noop}
      startResizeDragging={noop}
    />,
  );
  const send = (event: string, payload: unknown) => act(() => handlers.get(event)?.(payload));
  send("overlay-config:o1", {
    overlayId: "o1",
    sessionId: "s1",
    language: "en",
    composition: { languages: ["en"], showCaptions: true },
    appearance: { maxLines: MAX_LINES, clearAfterSilenceMs: SILENCE_MS },
  });
  const lines = () => [...container.querySelectorAll(".caption-viewport__line")].map((line) => line.textContent ?? "");
  const shown = new Map<string, number>();
  let before = new Set<string>();
  const look = () => {
    const now = new Set(lines());
    for (const line of now) if (!before.has(line)) shown.set(line, (shown.get(line) ?? 0) + 1);
    before = now;
  };
  for (const step of steps) {
    if (step === SILENCE) {
      act(() => vi.advanceTimersByTime(SILENCE_MS + CLEAR_FADE_MS));
      look();
      continue;
    }
    for (const record of step) {
      send("overlay-translation:o1", record);
      look();
    }
  }
  const twice = [...shown].filter(([, times]) => times > 1).map(([line]) => line);
  return { lines: lines(), twice };
}

describe("captions that come late, together or twice", () => {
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
