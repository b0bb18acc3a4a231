// The control window's start-up over the window's stores, and the test build's hooks on them. The entry loads
// this module for the control window alone: with it come the stores and the service libraries.
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import { bootstrapControlWindow } from "./bootstrapControlWindow";
import { rootStore } from "./rootStore";

export function startControlWindow(): void {
  const stores = rootStore();
  bootstrapControlWindow(stores).catch((error: unknown) =>
    logger.error("appMain: control-window start-up failed", { error: errorText(error) }),
  );
  if (__BREVANT_TEST_HOOKS__) void import("./testHooks").then(({ installTestHooks }) => installTestHooks(stores));
}
