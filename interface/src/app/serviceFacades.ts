// The service's facades the control window's stores call, handed to the root by a window that runs the start-up.
import { connectionApi } from "../service/connectionApi";
import { hostApi } from "../service/hostApi";
import { sessionEditApi } from "../service/sessionEditApi";
import { viewerApi } from "../service/viewerApi";
import type { RootServices } from "./rootStore";

export const serviceFacades: RootServices = {
  host: hostApi,
  connection: connectionApi,
  viewer: viewerApi,
  sessionEdits: sessionEditApi,
};
