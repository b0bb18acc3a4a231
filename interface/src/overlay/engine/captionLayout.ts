// The lines of one caption box: each record wrapped on lines of its own, within the box's line budget.
import type { CaptionWrapper } from "./captionWrap";
import type { DisplayMode } from "../model/overlayModel";

export interface CaptionItem {
  resultId: string;
  text: string;
  isPartial: boolean;
  rtl: boolean;
}

export interface CaptionLine extends CaptionItem {
  /** The item's place in the list it came from, so lines of one record can be told apart from another's. */
  itemIndex: number;
}

function linesOf(item: CaptionItem, itemIndex: number, wrap: CaptionWrapper): CaptionLine[] {
  return wrap(item.text).map((text) => ({ ...item, text, itemIndex }));
}

/**
 * Replace mode: the newest item's last maxLines lines. Scrolling mode: the newest item's lines, then older items
 * above it, each whole, while they fit; the first older item that does not fit ends the walk. Oldest first.
 */
export function layoutCaptionLines(
  items: readonly CaptionItem[],
  maxLines: number,
  mode: DisplayMode,
  wrap: CaptionWrapper,
): CaptionLine[] {
  if (items.length === 0) return [];
  const newestIndex = items.length - 1;
  const newest = linesOf(items[newestIndex], newestIndex, wrap);
  if (mode === "replace" || newest.length >= maxLines) return newest.slice(Math.max(0, newest.length - maxLines));
  const shown = [newest];
  let budget = maxLines - newest.length;
  for (let index = newestIndex - 1; index >= 0 && budget > 0; index -= 1) {
    const lines = linesOf(items[index], index, wrap);
    if (lines.length > budget) break;
    shown.unshift(lines);
    budget -= lines.length;
  }
  return shown.flat();
}
