// The application entry: control window and caption windows. The control window's stores, start-up and panel
// come on demand, with the service libraries they use: a caption window never loads them.
import "../kernel/tokens.css";
import { loadClockFormat } from "../clock/clockFormat";
import { ClockFormatStore } from "../clock/clockFormatStore";
import { AppRoot } from "./AppRoot";
import { translations } from "../kernel/i18n";
import { renderRootWhenReady } from "../kernel/renderRoot";
import { pageRoot, runsControlWindowStartup } from "../kernel/windowRoute";

const clock = new ClockFormatStore();
void loadClockFormat(clock);
const stores =
  pageRoot(window.location) === "caption-window"
    ? null
    : (await import("./controlWindow")).startControlWindow(clock, runsControlWindowStartup(window.location.search));
void renderRootWhenReady(<AppRoot stores={stores} />, "appMain", translations);
