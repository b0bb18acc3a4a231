// The application entry: control window and caption windows. The control window's start-up and its stores come
// on demand, with the service libraries they use: a caption window never loads them.
import "../kernel/tokens.css";
import { loadClockFormat } from "../clock/clockFormat";
import { AppRoot } from "./AppRoot";
import { translations } from "../kernel/i18n";
import { renderRootWhenReady } from "../kernel/renderRoot";
import { runsControlWindowStartup } from "../kernel/windowRoute";

if (runsControlWindowStartup(window.location.search)) (await import("./controlWindow")).startControlWindow();
void loadClockFormat();
void renderRootWhenReady(<AppRoot />, "appMain", translations);
