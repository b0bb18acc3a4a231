// The browser-source page's root: the tab (and overlay) of its address. Until the caption feed lands it renders
// an empty surface for them.
import { parseTabPath } from "../../src/shell/tabPath";

export function ObsBrowserSourceRoot() {
  const tab = parseTabPath(window.location.pathname);
  if (!tab) return null;
  return <div className="obs-browser-source" data-tab-id={tab.tabId} data-overlay-id={tab.overlayId ?? undefined} />;
}
