import { describe, expect, it } from "vitest";
import { computeAutoResizeSize, resizedWindowBounds } from "./overlayWindowSize";

const SCREEN = { x: 0, y: 0, width: 1920, height: 1080 };

describe("a caption window given the size of its content", () => {
  it.each([
    // A default caption at the bottom spot raised to font 64, then three lines: it grows upwards.
    ["bottom-left", { x: 0, y: 911, width: 1232, height: 169 }, { width: 1232, height: 222 }, { x: 0, y: 858 }],
    ["bottom-left", { x: 0, y: 858, width: 1232, height: 222 }, { width: 1232, height: 298 }, { x: 0, y: 782 }],
    ["custom", { x: 0, y: 742, width: 1232, height: 169 }, { width: 1232, height: 457 }, { x: 0, y: 454 }],
    // Shrinking at a bottom corner brings the top down; at a right corner the right edge stays.
    ["bottom-right", { x: 688, y: 782, width: 1232, height: 298 }, { width: 1000, height: 169 }, { x: 920, y: 911 }],
    // A top corner grows downwards until the screen's bottom, then moves up as far as it must.
    ["top-left", { x: 0, y: 0, width: 1232, height: 169 }, { width: 1232, height: 457 }, { x: 0, y: 0 }],
    ["top-right", { x: 688, y: 800, width: 1232, height: 169 }, { width: 1232, height: 457 }, { x: 688, y: 623 }],
    // A kept spot from a larger screen comes back onto this one.
    ["bottom-left", { x: 1800, y: 1000, width: 1232, height: 169 }, { width: 1232, height: 169 }, { x: 688, y: 911 }],
  ])("at %s, from %j to %j, stands at %j, whole on the screen", (preset, current, size, place) => {
    expect(resizedWindowBounds(current, size, preset, SCREEN)).toEqual({ ...place, ...size });
  });

  it("is no larger than the screen", () => {
    const current = { x: -300, y: 0, width: 1232, height: 169 };
    const fitted = resizedWindowBounds(current, { width: 2400, height: 1200 }, "bottom-left", SCREEN);
    expect(fitted).toEqual({ x: 0, y: 0, width: 1920, height: 1080 });
  });

  it("is held to the work area of its screen, wherever that screen lies", () => {
    const right = { x: 1920, y: 32, width: 1280, height: 992 };
    const grown = resizedWindowBounds(
      { x: 1920, y: 855, width: 1232, height: 169 },
      { width: 1232, height: 298 },
      "bottom-left",
      right,
    );
    expect(grown).toEqual({ x: 1920, y: 726, width: 1232, height: 298 });
  });

  it("at a custom place is measured from its bottom edge, where its content is drawn, so that it grows and shrinks", () => {
    const viewport = { width: 1232, height: 400 };
    const content = (height: number) => ({
      left: 16,
      right: 1216,
      top: viewport.height - 16 - height,
      bottom: viewport.height - 16,
    });
    expect(computeAutoResizeSize(content(137), viewport.width, viewport.height, "custom")).toEqual({
      width: 1232,
      height: 169,
    });
    expect(computeAutoResizeSize(content(500), viewport.width, viewport.height, "custom")).toEqual({
      width: 1232,
      height: 532,
    });
  });
});
