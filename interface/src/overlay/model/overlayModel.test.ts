import { describe, expect, it } from "vitest";
import { buildOverlayConfig } from "./overlayConfig";
import {
  captionLanguagesOf,
  clampGeometry,
  defaultComposition,
  hasCaptions,
  normalizeAppearance,
  normalizeCaptionAppearance,
  normalizeLanguages,
  overlayTypeLabelKey,
  positionForPreset,
  positionStyle,
  resolveComposition,
  resolveObsSize,
  sanitizeCustomText,
  type OverlayConfig,
} from "./overlayModel";

describe("language codes and custom text", () => {
  it.each([
    [["EN", "en", "pt-BR", "english", 7], undefined, ["en", "pt-br"]],
    [[], "xx-1", []],
    [[], " ZH-Hant ", ["zh-hant"]],
    ["en", "fr", ["fr"]],
  ])("normalizeLanguages(%j, %j) = %j", (value, fallback, expected) => {
    expect(normalizeLanguages(value, fallback)).toEqual(expected);
  });

  it("strips control characters, trims and keeps the first 80 UTF-16 units", () => {
    const text = `  ${"a".repeat(50)}\n${"b".repeat(50)}  `;
    expect(sanitizeCustomText(text)).toBe("a".repeat(50) + "b".repeat(30));
    expect(sanitizeCustomText(42)).toBe("");
    expect(sanitizeCustomText("tab\there\u007f")).toBe("tabhere");
  });
});

describe("compositions", () => {
  it("an invalid language leaves a composed overlay without captions but a translation overlay with them", () => {
    expect(defaultComposition("composed", "not a code").showCaptions).toBe(false);
    const translation = defaultComposition("translation", "not a code");
    expect(translation).toMatchObject({ showCaptions: true, languages: [] });
    expect(captionLanguagesOf(translation)).toEqual(["en"]);
    expect(captionLanguagesOf(translation, "not a code")).toEqual([]);
    expect(hasCaptions("translation", translation)).toBe(true);
  });

  it.each([
    ["translation", { showCaptions: true, languages: ["de"] }],
    ["flags", { showFlags: true, showLanguageStats: true, showCaptions: false, languages: [] }],
    ["composed", { showCaptions: true, showFlags: true, showViewerCount: true, showLanguageStats: true }],
    ["something-else", { showCaptions: true, languages: ["de"] }],
  ])("the defaults of %s", (type, expected) => {
    expect(defaultComposition(type, "DE")).toMatchObject(expected);
  });

  it("a partial is laid over the type's defaults and normalised", () => {
    expect(
      resolveComposition("translation", "en", { languages: ["FR", "fr", "es"], customText: " hi " }),
    ).toMatchObject({
      showCaptions: true,
      languages: ["fr", "es"],
      customText: "hi",
    });
    // Flags must be exactly true.
    expect(resolveComposition("qr", "en", { showQr: "yes" as unknown as boolean }).showQr).toBe(false);
  });
});

describe("sizes and positions", () => {
  it.each([
    [{ width: 0 }, 320],
    [{ width: "wide" }, 320],
    [{ width: Number.NaN }, 320],
    [{ width: 5000 }, 3840],
    [{ width: 1280.5 }, 1281],
    [{}, 1280],
  ])("clampGeometry(%j).width = %d", (partial, width) => {
    expect(clampGeometry(partial as never).width).toBe(width);
  });

  it.each([
    [{ preset: "1080p", width: 10, height: 10 }, undefined, { preset: "1080p", width: 1920, height: 1080 }],
    [{ preset: "custom", width: 100, height: 5000 }, undefined, { preset: "custom", width: 320, height: 2160 }],
    [{ preset: "huge" }, defaultComposition("qr", "en"), { preset: "square", width: 720, height: 720 }],
    [undefined, defaultComposition("flags", "en"), { preset: "1080p", width: 1920, height: 1080 }],
  ])("resolveObsSize(%j)", (partial, composition, expected) => {
    expect(resolveObsSize(partial as never, composition)).toEqual(expected);
  });

  it.each([
    ["top-left", { top: 80, left: 80 }],
    ["top-right", { top: 80, right: 80 }],
    ["bottom-right", { bottom: 80, right: 80 }],
    ["bottom-left", { bottom: 80, left: 80 }],
    ["custom", { bottom: 80, left: 80 }],
  ] as const)("positionStyle of %s", (preset, expected) => {
    expect(positionStyle(positionForPreset(preset))).toEqual(expected);
  });

  it("labels the hyphenated types by their camel-case keys", () => {
    expect(overlayTypeLabelKey("viewer-count")).toBe("overlay.types.viewerCount");
    expect(overlayTypeLabelKey("qr")).toBe("overlay.types.qr");
  });
});

describe("appearance", () => {
  it.each([
    [{ fontSizePx: 100 }, { fontSizePx: 96 }],
    [{ fontSizePx: 10 }, { fontSizePx: 14 }],
    [{ fontSizePx: 20.7 }, { fontSizePx: 20.7 }],
    [{ maxLines: 0 }, { maxLines: 1 }],
    [{ clearAfterSilenceMs: 1000 }, { clearAfterSilenceMs: 15000 }],
    [{ backgroundOpacity: 1.5 }, { backgroundOpacity: 1 }],
    [{ mode: "fade" }, { mode: "scrolling" }],
    [
      { fontSizePx: "big", maxLines: null },
      { fontSizePx: 42, maxLines: 2 },
    ],
    [{ weight: "bold" }, { weight: "bold" }],
  ])("normalizeAppearance(%j)", (partial, expected) => {
    expect(normalizeAppearance(partial as never)).toMatchObject(expected);
  });

  it("merges a caption appearance's position and size field by field", () => {
    const appearance = normalizeCaptionAppearance({
      displayMode: "fade" as never,
      position: { x: 10 },
      size: { height: 99 },
    });
    expect(appearance.displayMode).toBe("scrolling");
    expect(appearance.position).toEqual({ preset: "bottom-left", x: 10, y: 80, verticalAnchor: "bottom" });
    expect(appearance.size).toEqual({ width: 1200, height: 99 });
  });
});

describe("buildOverlayConfig", () => {
  const rtl = [
    { code: "ar", rtl: true },
    { code: "en", rtl: false },
  ];
  const base = (): OverlayConfig =>
    buildOverlayConfig(
      { sessionId: "s1", overlayId: "o1", type: "flags", windowPosition: { x: 5, y: 6 }, stats: { viewerCount: 3 } },
      undefined,
      rtl,
    );

  it("fills every default and takes the right-to-left codes", () => {
    expect(base()).toMatchObject({
      overlayId: "o1",
      language: "en",
      geometry: { width: 1280, height: 720 },
      obsSize: { preset: "1080p" },
      position: { preset: "top-left", x: 80, y: 80 },
      rtlLanguages: ["ar"],
      locked: true,
      demo: false,
    });
    expect(buildOverlayConfig({ sessionId: "s" }, undefined, []).overlayId).toMatch(/^[0-9a-f-]{36}$/);
  });

  it("an update with only locked keeps the rest; windowPosition null clears it", () => {
    const previous = base();
    const unlocked = buildOverlayConfig({ sessionId: "s1", locked: false }, previous, rtl);
    expect(unlocked).toEqual({ ...previous, locked: false });
    expect(buildOverlayConfig({ sessionId: "s1", windowPosition: null }, previous, rtl).windowPosition).toBeNull();
  });

  it("a change of type keeps the previous composition's flags", () => {
    const changed = buildOverlayConfig({ sessionId: "s1", type: "translation" }, base(), rtl);
    expect(changed.composition).toMatchObject({ showCaptions: false, showFlags: true, showLanguageStats: true });
    expect(changed.position.preset).toBe("top-left");
  });

  it("a given geometry is taken whole and clamped; the session id is the request's", () => {
    const resized = buildOverlayConfig({ sessionId: "s2", geometry: { width: 400.5 } }, base(), rtl);
    expect(resized.geometry).toEqual({ width: 401, height: 360 });
    expect(resized.sessionId).toBe("s2");
  });
});
