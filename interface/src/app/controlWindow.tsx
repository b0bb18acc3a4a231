// The control window's own code, one module the entry loads for the control window alone: its stores, the
// start-up over them, the test build's hooks on them, and the control panel over its services. With it come the
// service libraries.
import type { ClockFormatStore } from "../clock/clockFormatStore";
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import { ControlPanel } from "../panel/ControlPanel";
import { bootstrapControlWindow } from "./bootstrapControlWindow";
import { controlPanelServices } from "./panelServices";
import { createRootStore, type RootStore } from "./rootStore";
import { AuthStore } from "../service/authStore";
import { createGraphqlFacades } from "../service/graphqlFacades";

/**
 * Builds the window's stores over its clock format; when the window is to run the start-up, over the service's
 * facades too, and runs the start-up over both.
 */
export function startControlWindow(clock: ClockFormatStore, runsStartup: boolean): RootStore {
  // Made first: the facades renew refused tokens through it.
  const auth = new AuthStore();
  const services = runsStartup ? createGraphqlFacades(() => auth.ensureValidSession(true)) : undefined;
  const stores = createRootStore({ clock, auth }, services);
  if (services) {
    bootstrapControlWindow(stores, services).catch((error: unknown) =>
      logger.error("appMain: control-window start-up failed", { error: errorText(error) }),
    );
    if (__BREVANT_TEST_HOOKS__) void import("./testHooks").then(({ installTestHooks }) => installTestHooks(stores));
  }
  return stores;
}

export function ControlWindowPanel({ stores }: { stores: RootStore }) {
  return <ControlPanel services={controlPanelServices(stores)} />;
}
