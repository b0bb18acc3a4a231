// Renders a page's root into its "root" element once the translations are ready.
import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { i18nReady } from "./i18n";
import { logger } from "./logger";

export function renderRootWhenReady(root: ReactNode, entry: string): void {
  void i18nReady.then(() => {
    const container = document.getElementById("root");
    if (!container) {
      logger.error(`${entry}: the page has no root element`);
      return;
    }
    createRoot(container).render(<StrictMode>{root}</StrictMode>);
  });
}
