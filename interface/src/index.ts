import { shellBridge } from "./shell/bridge";

// Until the window router arrives the page only tells the native side that it has loaded.
const bridge = shellBridge();
if (bridge) {
  void bridge.invoke("plugin:log|log", { level: 3, message: `page: loaded ${window.location.href}` });
}
