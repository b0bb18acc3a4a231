// Renders a page's root into its "root" element once its translations are ready; the promise it answers settles
// then, when everything the page needed to show itself has loaded.
import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { logger } from "./logger";
import type { Translations } from "./translationInstance";

export function renderRootWhenReady(root: ReactNode, entry: string, translations: Translations): Promise<void> {
  return translations.ready.then(() => {
    const container = document.getElementById("root");
    if (!container) {
      logger.error(`${entry}: the page has no root element`);
      return;
    }
    createRoot(container).render(
      <StrictMode>
        <I18nextProvider i18n={translations.i18n}>{root}</I18nextProvider>
      </StrictMode>,
    );
  });
}
