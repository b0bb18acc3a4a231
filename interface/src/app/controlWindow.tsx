// The control window's own code, one module the entry loads for the control window alone: the start-up over the
// window's stores, the test build's hooks on them, and the control panel over its services. With it come the
// stores and the service libraries.
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import { ControlPanel } from "../panel/ControlPanel";
import { bootstrapControlWindow } from "./bootstrapControlWindow";
import { controlPanelServices } from "./panelServices";
import { rootStore } from "./rootStore";

export function startControlWindow(): void {
  const stores = rootStore();
  bootstrapControlWindow(stores).catch((error: unknown) =>
    logger.error("appMain: control-window start-up failed", { error: errorText(error) }),
  );
  if (__BREVANT_TEST_HOOKS__) void import("./testHooks").then(({ installTestHooks }) => installTestHooks(stores));
}

export function ControlWindowPanel() {
  return <ControlPanel services={controlPanelServices()} />;
}
