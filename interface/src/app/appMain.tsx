// The application entry: control window and caption windows.
import "./shell/tokens.css";
import { loadClockFormat } from "./schedules/clockFormat";
import { AppRoot } from "./shell/AppRoot";
import { bootstrapControlWindow } from "./shell/bootstrapControlWindow";
import { errorText } from "./shell/errorText";
import { logger } from "./shell/logger";
import { renderRootWhenReady } from "./shell/renderRoot";
import { runsControlWindowStartup } from "./shell/windowRoute";

if (runsControlWindowStartup(window.location.search)) {
  bootstrapControlWindow().catch((error: unknown) =>
    logger.error("appMain: control-window start-up failed", { error: errorText(error) }),
  );
  if (__BREVANT_TEST_HOOKS__) void import("./shell/testHooks");
}
void loadClockFormat();
renderRootWhenReady(<AppRoot />, "appMain");
