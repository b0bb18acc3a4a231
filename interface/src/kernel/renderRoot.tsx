// Renders a page's root into its "root" element once the translations are ready; the promise it answers settles
// then, when everything the page needed to show itself has loaded.
import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { i18nReady } from "./i18n";
import { logger } from "./logger";

export function renderRootWhenReady(root: ReactNode, entry: string): Promise<void> {
  return i18nReady.then(() => {
    const container = document.getElementById("root");
    if (!container) {
      logger.error(`${entry}: the page has no root element`);
      return;
    }
    createRoot(container).render(<StrictMode>{root}</StrictMode>);
  });
}
