// The application entry: control window and caption windows.
import "../kernel/tokens.css";
import { loadClockFormat } from "../clock/clockFormat";
import { ClockFormatStore } from "../clock/clockFormatStore";
import { AppRoot } from "./AppRoot";
import { bootstrapControlWindow } from "./bootstrapControlWindow";
import { createRootStore } from "./rootStore";
import { errorText } from "../kernel/errorText";
import { translations } from "../kernel/i18n";
import { logger } from "../kernel/logger";
import { renderRootWhenReady } from "../kernel/renderRoot";
import { pageRoot, runsControlWindowStartup } from "../kernel/windowRoute";

const clock = new ClockFormatStore();
void loadClockFormat(clock);
// A caption window builds none of the control window's stores.
const stores = pageRoot(window.location) === "caption-window" ? null : createRootStore({ clock });
if (stores && runsControlWindowStartup(window.location.search)) {
  bootstrapControlWindow(stores).catch((error: unknown) =>
    logger.error("appMain: control-window start-up failed", { error: errorText(error) }),
  );
  if (__BREVANT_TEST_HOOKS__) void import("./testHooks").then(({ installTestHooks }) => installTestHooks(stores));
}
void renderRootWhenReady(<AppRoot stores={stores} />, "appMain", translations);
