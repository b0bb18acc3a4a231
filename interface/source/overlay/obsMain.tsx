// The browser-source entry, loaded by the window router for tab paths.
import "../../src/shell/tokens.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { loadClockFormat } from "../../src/schedules/clockFormat";
import { i18nReady } from "../../src/shell/i18n";
import { logger } from "../../src/shell/logger";
import { applyBrandTheme } from "../../src/shell/theme";
import { ObsBrowserSourceRoot } from "./ObsBrowserSourceRoot";

applyBrandTheme();
loadClockFormat();

void i18nReady.then(() => {
  const container = document.getElementById("root");
  if (!container) {
    logger.error("obsMain: the page has no root element");
    return;
  }
  createRoot(container).render(
    <StrictMode>
      <ObsBrowserSourceRoot />
    </StrictMode>,
  );
});
