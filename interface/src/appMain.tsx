// The application entry: control window and caption windows.
import "./shell/tokens.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { loadClockFormat } from "./schedules/clockFormat";
import { AppRoot } from "./shell/AppRoot";
import { bootstrapControlWindow } from "./shell/bootstrapControlWindow";
import { errorText } from "./shell/errorText";
import { i18nReady } from "./shell/i18n";
import { logger } from "./shell/logger";
import { runsControlWindowStartup } from "./shell/windowRoute";

if (runsControlWindowStartup(window.location.search)) {
  bootstrapControlWindow().catch((error: unknown) =>
    logger.error("appMain: control-window start-up failed", { error: errorText(error) }),
  );
}
loadClockFormat();

void i18nReady.then(() => {
  const container = document.getElementById("root");
  if (!container) {
    logger.error("appMain: the page has no root element");
    return;
  }
  createRoot(container).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
});
