// The size a caption window takes to hold its content, measured from the anchored edges, and where it stands
// once it has that size: on its anchored edges, whole on its screen.
import { CONTENT_MARGIN_PX as MARGIN } from "../model/overlayExtent";

export interface ContentRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface WindowSize {
  width: number;
  height: number;
}

/** A rectangle of the desktop, in logical pixels. */
export interface ScreenRect extends WindowSize {
  x: number;
  y: number;
}

const MINIMUM = 40;

/**
 * The edges a caption window's content is held to, and so the edges the window keeps as it changes size. A
 * custom place is drawn by its bottom and left edges, as bottom-left.
 */
export function anchoredEdges(preset: string): { right: boolean; bottom: boolean } {
  return {
    right: preset === "top-right" || preset === "bottom-right",
    bottom: preset === "bottom-left" || preset === "bottom-right" || preset === "custom",
  };
}

export function computeAutoResizeSize(
  content: ContentRect,
  viewportWidth: number,
  viewportHeight: number,
  preset: string,
): WindowSize {
  const { right, bottom } = anchoredEdges(preset);
  const width = right ? viewportWidth - content.left + MARGIN : content.right + MARGIN;
  const height = bottom ? viewportHeight - content.top + MARGIN : content.bottom + MARGIN;
  return { width: Math.max(MINIMUM, Math.round(width)), height: Math.max(MINIMUM, Math.round(height)) };
}

/** The start of a length on a line that keeps it within the area's span. */
function within(start: number, length: number, areaStart: number, areaLength: number): number {
  return Math.max(areaStart, Math.min(start, areaStart + areaLength - length));
}

/**
 * Where a window given a new size stands, and how large: no larger than the area (its content then narrows to
 * it), on the edges its content is held to (one at a bottom preset grows upwards, one at a right preset
 * leftwards), and moved as little as it takes to stand whole in the area.
 */
export function resizedWindowBounds(
  current: ScreenRect,
  size: WindowSize,
  preset: string,
  area: ScreenRect,
): ScreenRect {
  const { right, bottom } = anchoredEdges(preset);
  const width = Math.min(size.width, area.width);
  const height = Math.min(size.height, area.height);
  const x = right ? current.x + current.width - width : current.x;
  const y = bottom ? current.y + current.height - height : current.y;
  return { x: within(x, width, area.x, area.width), y: within(y, height, area.y, area.height), width, height };
}

/** The work area of the screen the page's window is on. */
export function screenWorkArea(): ScreenRect {
  const screen = window.screen as Screen & { availLeft?: number; availTop?: number };
  return { x: screen.availLeft ?? 0, y: screen.availTop ?? 0, width: screen.availWidth, height: screen.availHeight };
}
