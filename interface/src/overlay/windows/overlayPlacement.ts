// Where a new overlay goes when nobody chose its place: every overlay of the tab draws on the one composite
// browser source, so one that took the same corner and height would draw over another.
import { COMPOSITE_SOURCE_SIZE, CONTENT_MARGIN_PX } from "../model/overlayExtent";
import type { OverlayPosition } from "../model/overlayModel";

/** How far apart two places of one corner lie: a default two-line caption box (137 px) and a gap. */
export const PLACE_STEP_PX = 160;

/** "custom" is drawn from the bottom-left corner. */
function cornerOf(position: OverlayPosition): string {
  return position.preset === "custom" ? "bottom-left" : position.preset;
}

/**
 * The default place when no other overlay's place lies in its band of the same corner; otherwise the first
 * place that far further from the corner's edge (above for a bottom corner, below for a top one) that is free.
 * A place stays where content of this height fits in the composite source: when none of those is free, the
 * overlay takes the farthest that fits.
 */
export function freePlace(
  defaultPlace: OverlayPosition,
  others: readonly OverlayPosition[],
  contentHeight: number,
): OverlayPosition {
  const corner = cornerOf(defaultPlace);
  const sameCorner = others.filter((other) => cornerOf(other) === corner);
  const farthest = COMPOSITE_SOURCE_SIZE.height - contentHeight - CONTENT_MARGIN_PX;
  let y = defaultPlace.y;
  while (y + PLACE_STEP_PX <= farthest && sameCorner.some((other) => Math.abs(other.y - y) < PLACE_STEP_PX)) {
    y += PLACE_STEP_PX;
  }
  return { ...defaultPlace, y };
}
