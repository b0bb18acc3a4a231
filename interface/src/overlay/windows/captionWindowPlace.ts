// The size a caption window opens at and the spot it opens on: the size of its content, and the first spot from
// its preset's corner of the screen that covers no other caption window and, where one is left, not the control
// window; where none is, the one that covers least of the control window (its top left last). Without a spot of
// its own every window would open at the screen's origin over the others, where no window manager places it.
import { CONTENT_MARGIN_PX, CONTENT_MAX_WIDTH_PX, contentHeight } from "../model/overlayExtent";
import type { OverlayConfig, OverlayGeometry, PositionPreset, WindowPosition } from "../model/overlayModel";
import { screenWorkArea, type ScreenRect } from "../engine/overlayWindowSize";

/** What the desktop offers, in logical pixels. */
export interface Desktop {
  /** The screen's work area. */
  area: ScreenRect;
  /** The control window's outer rectangle. */
  controlWindow: ScreenRect | null;
}

/** The control window's top left, its brand and first controls: of two spots that cover as much, the other. */
const CONTROL_TOP_LEFT = { width: 320, height: 96 };

/** The desktop as the control window's page sees it. */
export function currentDesktop(): Desktop {
  return {
    area: screenWorkArea(),
    controlWindow: { x: window.screenX, y: window.screenY, width: window.outerWidth, height: window.outerHeight },
  };
}

/** The content with the margin on every side, as wide as the overlay's window size lets its content be. */
export function captionWindowSize(config: OverlayConfig): OverlayGeometry {
  return {
    width: Math.min(config.geometry.width, CONTENT_MAX_WIDTH_PX + 2 * CONTENT_MARGIN_PX),
    height: contentHeight(config) + 2 * CONTENT_MARGIN_PX,
  };
}

/** Where the overlay's caption window stands, when it stands anywhere known. */
export function captionWindowRect(config: OverlayConfig): ScreenRect | null {
  return config.windowPosition ? { ...config.windowPosition, ...captionWindowSize(config) } : null;
}

function overlaps(a: ScreenRect, b: ScreenRect): boolean {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

/** How many pixels of `b` the rectangle `a` covers. */
function coveredArea(a: ScreenRect, b: ScreenRect): number {
  const width = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const height = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return width > 0 && height > 0 ? width * height : 0;
}

/** Where a window of this length can start along an edge: stepping from the preferred end, then from the other. */
function startsAlong(start: number, length: number, size: number, fromEnd: boolean): number[] {
  const count = Math.max(1, Math.floor(length / size));
  const fromStart = Array.from({ length: count }, (_, index) => start + index * size);
  const fromFar = fromStart.map((offset) => Math.max(start, start + length - size - (offset - start)));
  return [...new Set(fromEnd ? [...fromFar, ...fromStart] : [...fromStart, ...fromFar])];
}

/** The spots of a window of this size in the area, from the preset's corner: along its edge, then inwards. */
function spotsFrom(preset: PositionPreset, size: OverlayGeometry, area: ScreenRect): ScreenRect[] {
  const xs = startsAlong(area.x, area.width, size.width, preset === "top-right" || preset === "bottom-right");
  const ys = startsAlong(area.y, area.height, size.height, !(preset === "top-left" || preset === "top-right"));
  return xs.flatMap((x) => ys.map((y) => ({ x, y, ...size })));
}

/**
 * The spot for a new caption window of this size and preset, clear of the windows already standing: the first
 * clear of the control window too, else the one that covers least of it.
 */
export function freeWindowPosition(
  preset: PositionPreset,
  size: OverlayGeometry,
  standing: readonly ScreenRect[],
  desktop: Desktop,
): WindowPosition {
  const spots = spotsFrom(preset, size, desktop.area);
  const clear = spots.filter((spot) => !standing.some((rect) => overlaps(spot, rect)));
  const control = desktop.controlWindow;
  if (clear.length === 0) return { x: spots[0].x, y: spots[0].y };
  if (!control) return { x: clear[0].x, y: clear[0].y };
  const topLeft = { x: control.x, y: control.y, ...CONTROL_TOP_LEFT };
  const cost = (spot: ScreenRect) => [coveredArea(spot, control), coveredArea(spot, topLeft)];
  let best = clear[0];
  for (const spot of clear.slice(1)) {
    const [area, corner] = cost(spot);
    const [bestArea, bestCorner] = cost(best);
    if (area < bestArea || (area === bestArea && corner < bestCorner)) best = spot;
  }
  return { x: best.x, y: best.y };
}
