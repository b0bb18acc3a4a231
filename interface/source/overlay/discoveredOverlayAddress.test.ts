import { describe, expect, it } from "vitest";
import { buildOverlayConfig } from "../../src/overlay/model/overlayConfig";
import { defaultPosition, normalizeAppearance, resolveComposition } from "../../src/overlay/model/overlayModel";
import { readOverlayAddress } from "../../src/overlay/model/overlaySettings";
import { toObsConfigFrame } from "../../src/overlay/obsServer/obsCaptionOutput";
import { captionWindowAddress } from "../../src/overlay/windows/captionWindowAddress";
import { discoveredOverlayAddress } from "./discoveredOverlayAddress";

describe("an overlay of the browser-source page", () => {
  it("takes the overlay's settings from its config frame and leaves geometry and OBS size out", () => {
    const address = discoveredOverlayAddress({
      overlayId: "o1",
      sessionId: "s1",
      configPayload: {
        type: "config",
        overlayType: "qr",
        language: "pt-br",
        demo: false,
        appearance: { fontSizePx: 30 },
        position: null,
        geometry: { width: 1 },
        obsSize: { preset: "square" },
      },
    });
    expect(address).toEqual({
      overlayId: "o1",
      sessionId: "s1",
      language: "pt-br",
      type: "qr",
      demo: false,
      appearance: normalizeAppearance({ fontSizePx: 30 }),
      position: defaultPosition("qr"),
      composition: resolveComposition("qr", "pt-br", undefined),
    });
  });

  it.each([
    { sessionId: "s1", overlayId: "o1", language: "de", type: "translation" },
    {
      sessionId: "s1",
      overlayId: "o2",
      language: "es",
      type: "composed",
      demo: true,
      composition: { showCaptions: true, showQr: true, languages: ["es", "zh-hant"] },
      position: { preset: "top-left" as const, x: 12, y: 30 },
      appearance: { fontSizePx: 44, fullWidthBackground: true },
    },
    { sessionId: "s2", overlayId: "o3", language: "ar", type: "qr", position: { preset: "bottom-right" as const } },
  ])("reads what a caption window of the same config reads from its address ($type)", (request) => {
    const config = buildOverlayConfig(request, undefined, []);
    const frame = { ...toObsConfigFrame(config), type: "config" };
    expect(
      discoveredOverlayAddress({ overlayId: config.overlayId, sessionId: config.sessionId, configPayload: frame }),
    ).toEqual(readOverlayAddress(captionWindowAddress(config).slice("/?".length)));
  });
});
