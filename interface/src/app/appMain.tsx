// The application entry: control window and caption windows. The control window's start-up and its stores come
// on demand, with the service libraries they use: a caption window never loads them.
import "../kernel/tokens.css";
import { loadClockFormat } from "../clock/clockFormat";
import { AppRoot } from "./AppRoot";
import { errorText } from "../kernel/errorText";
import { translations } from "../kernel/i18n";
import { logger } from "../kernel/logger";
import { renderRootWhenReady } from "../kernel/renderRoot";
import { runsControlWindowStartup } from "../kernel/windowRoute";

if (runsControlWindowStartup(window.location.search)) {
  const [{ rootStore }, { bootstrapControlWindow }] = await Promise.all([
    import("./rootStore"),
    import("./bootstrapControlWindow"),
  ]);
  const stores = rootStore();
  bootstrapControlWindow(stores).catch((error: unknown) =>
    logger.error("appMain: control-window start-up failed", { error: errorText(error) }),
  );
  if (__BREVANT_TEST_HOOKS__) void import("./testHooks").then(({ installTestHooks }) => installTestHooks(stores));
}
void loadClockFormat();
void renderRootWhenReady(<AppRoot />, "appMain", translations);
