// Window drag regions. WebKitGTK has no drag-region attribute, so the regions carry a data attribute of
// ours: a primary-button press on a region (not on one of its controls) moves the window, a double press
// toggles maximisation.
import type { MouseEvent } from "react";
import { withWindow, type WindowApiLoader } from "./windowControls";

export const DRAG_REGION = { "data-window-drag-region": "true" } as const;
export const NO_DRAG = { "data-window-no-drag": "true" } as const;

const CONTROLS = "button, select, label, input, textarea, a, [data-window-no-drag]";

export function dragRegionHandlers(loader: WindowApiLoader) {
  return {
    onMouseDown(event: MouseEvent<HTMLElement>) {
      if (event.button !== 0) return;
      const target = event.target as Element;
      if (!target.closest("[data-window-drag-region]") || target.closest(CONTROLS)) return;
      if (event.detail >= 2) withWindow(loader, (api) => api.toggleMaximize());
      else withWindow(loader, (api) => api.startDragging());
    },
  };
}
