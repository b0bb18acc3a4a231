// The size a caption window takes to hold its content, measured from the anchored edges.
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

const MINIMUM = 40;

export function computeAutoResizeSize(
  content: ContentRect,
  viewportWidth: number,
  viewportHeight: number,
  preset: string,
): WindowSize {
  const rightAnchored = preset === "top-right" || preset === "bottom-right";
  const bottomAnchored = preset === "bottom-left" || preset === "bottom-right";
  const width = rightAnchored ? viewportWidth - content.left + MARGIN : content.right + MARGIN;
  const height = bottomAnchored ? viewportHeight - content.top + MARGIN : content.bottom + MARGIN;
  return { width: Math.max(MINIMUM, Math.round(width)), height: Math.max(MINIMUM, Math.round(height)) };
}
