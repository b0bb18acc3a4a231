// Where the overlays the application placed stand in their corner: every overlay of the tab draws on the one
// composite browser source, so one that took the same corner and distance as another, or grew into it, would draw
// over it.
import { COMPOSITE_SOURCE_SIZE, CONTENT_MARGIN_PX } from "../model/overlayExtent";
import type { OverlayPosition } from "../model/overlayModel";

/** Room between two overlays of one corner: default two-line caption boxes (137 px) stand 160 px apart. */
export const STACK_GAP_PX = 23;

export interface CornerOverlay {
  overlayId: string;
  position: OverlayPosition;
  /** The height of its content. */
  height: number;
  /**
   * The distance from its corner's edge that an overlay at the application's place starts from; none for a place
   * the host set (or a saved layout brought), which stays where it is.
   */
  home?: number;
}

interface Band {
  y: number;
  height: number;
}

/** "custom" is drawn from the bottom-left corner. */
function cornerOf(position: OverlayPosition): string {
  return position.preset === "custom" ? "bottom-left" : position.preset;
}

const clearOf = (y: number, height: number, band: Band) =>
  y + height + STACK_GAP_PX <= band.y || band.y + band.height + STACK_GAP_PX <= y;

/**
 * The first distance from `home` at which content of this height keeps clear of the bands taken, while it fits in
 * the composite source; when none does, the farthest that fits.
 */
function firstClear(home: number, height: number, taken: readonly Band[]): number {
  const farthest = COMPOSITE_SOURCE_SIZE.height - height - CONTENT_MARGIN_PX;
  const candidates = [home, ...taken.map((band) => band.y + band.height + STACK_GAP_PX)]
    .filter((y) => y >= home && y <= farthest)
    .sort((a, b) => a - b);
  return candidates.find((y) => taken.every((band) => clearOf(y, height, band))) ?? Math.max(home, farthest);
}

/**
 * The places of the overlays at the application's places, corner by corner: in list order, each takes the first
 * place from its home that keeps clear of the places the host set and of the overlays stacked before it. So a
 * corner's stack follows the heights of its overlays as they grow and shrink, and around what the host placed.
 */
export function stackedPlaces(overlays: readonly CornerOverlay[]): Map<string, OverlayPosition> {
  const taken = new Map<string, Band[]>();
  const bandsOf = (position: OverlayPosition) => {
    const corner = cornerOf(position);
    if (!taken.has(corner)) taken.set(corner, []);
    return taken.get(corner)!;
  };
  for (const overlay of overlays) {
    if (overlay.home === undefined) bandsOf(overlay.position).push({ y: overlay.position.y, height: overlay.height });
  }
  const places = new Map<string, OverlayPosition>();
  for (const overlay of overlays) {
    if (overlay.home === undefined) continue;
    const bands = bandsOf(overlay.position);
    const y = firstClear(overlay.home, overlay.height, bands);
    bands.push({ y, height: overlay.height });
    places.set(overlay.overlayId, { ...overlay.position, y });
  }
  return places;
}
