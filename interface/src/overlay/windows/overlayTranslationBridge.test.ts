import { describe, expect, it } from "vitest";
import { fakeEmitApi, fakeLog, fakeShellWindows, settle } from "../../../testing/fakeShellWindows";
import { legacyOverlayStorage } from "./legacyOverlayStorage";
import { NativeWindowApi } from "./nativeWindowApi";
import { KEPT_CAPTIONS, OverlayTranslationBridge } from "./overlayTranslationBridge";
import { OverlaysStore } from "./overlaysStore";

const SILENCE_MS = 30_000;

/** A caption window store and its bridge over one sender, with a clock the test moves; the page of o1 listens anew. */
async function setup(languages = ["en"]) {
  const emit = fakeEmitApi();
  const log = fakeLog();
  let onReady: ((overlayId: string) => void) | undefined;
  const store = new OverlaysStore({
    storage: legacyOverlayStorage(window.localStorage),
    windowApi: new NativeWindowApi(fakeShellWindows().shell, log),
    emitApi: emit,
    windowMoveListener: () => () => undefined,
    windowReadyListener: (callback) => {
      onReady = callback;
      return () => (onReady = undefined);
    },
    log,
  });
  const clock = { now: 1_000_000 };
  const bridge = new OverlayTranslationBridge(store, emit, undefined, () => clock.now);
  store.startSupervisingWindows((overlay) => bridge.replay(overlay));
  await store.create({
    sessionId: "s1",
    overlayId: "o1",
    language: languages[0],
    composition: { languages, showCaptions: true },
    appearance: { clearAfterSilenceMs: SILENCE_MS },
  });
  const overlay = { overlayId: "o1", sessionId: "s1" };
  return {
    store,
    bridge,
    clock,
    send: (resultId: string, translatedText: string, targetLanguage = "en", isPartial = false) =>
      bridge.caption(overlay, { resultId, translatedText, targetLanguage, isPartial }),
    /** What the page that listens anew is sent: the event names, and the captions' ids and texts. */
    async listensAnew() {
      emit.sent.length = 0;
      onReady?.("o1");
      await settle();
      return emit.sent.map(({ label, event, payload }) => {
        const { resultId, translatedText } = payload as Record<string, unknown>;
        return event.startsWith("overlay-translation:")
          ? `${label} ${resultId} ${translatedText}`
          : `${label} ${event}`;
      });
    },
  };
}

describe("a caption window whose page listens anew", () => {
  it("is told its config, then the newest captions it was sent, each result once in its last version", async () => {
    const { send, listensAnew } = await setup();
    await send("r1", "Hel", "en", true);
    await send("r1", "Hello wor", "en", true);
    await send("r1", "Hello world.");
    await send("r2", "And welcome", "en", true);
    expect(await listensAnew()).toEqual([
      "ov-s1-o1 overlay-config:o1",
      "ov-s1-o1 r1 Hello world.",
      "ov-s1-o1 r2 And welcome",
    ]);
    // Sending them again changes nothing of what is kept.
    expect(await listensAnew()).toHaveLength(3);
  });

  it(`gets at most the last ${KEPT_CAPTIONS} captions, and none once its overlay is removed`, async () => {
    const { bridge, send, listensAnew } = await setup();
    for (let index = 1; index <= KEPT_CAPTIONS + 5; index += 1) await send(`r${index}`, `Line ${index}.`);
    const sent = await listensAnew();
    expect(sent).toHaveLength(KEPT_CAPTIONS + 1);
    expect([sent[1], sent.at(-1)]).toEqual([
      "ov-s1-o1 r6 Line 6.",
      `ov-s1-o1 r${KEPT_CAPTIONS + 5} Line ${KEPT_CAPTIONS + 5}.`,
    ]);
    bridge.overlayRemoved({ overlayId: "o1", sessionId: "s1" });
    expect(await listensAnew()).toEqual(["ov-s1-o1 overlay-config:o1"]);
  });

  it.each([
    { name: "a final line within its silence", partial: false, quietMs: SILENCE_MS - 1, shown: true },
    { name: "a final line its silence has cleared", partial: false, quietMs: SILENCE_MS, shown: false },
    {
      name: "a partial line, however old (a box clears only after a final one)",
      partial: true,
      quietMs: 600_000,
      shown: true,
    },
  ])("shows again $name", async ({ partial, quietMs, shown }) => {
    const { clock, send, listensAnew } = await setup();
    await send("r1", "Still on screen", "en", partial);
    clock.now += quietMs;
    expect((await listensAnew()).length > 1).toBe(shown);
  });

  it("does not bring back the box of a language its silence cleared while another language went on", async () => {
    const { clock, send, listensAnew } = await setup(["en", "fr"]);
    await send("r1", "Bonjour.", "fr");
    await send("r1", "Hello.", "en");
    clock.now += SILENCE_MS - 10;
    await send("r2", "Welcome.", "en");
    clock.now += 10;
    expect(await listensAnew()).toEqual(["ov-s1-o1 overlay-config:o1", "ov-s1-o1 r1 Hello.", "ov-s1-o1 r2 Welcome."]);
  });
});
