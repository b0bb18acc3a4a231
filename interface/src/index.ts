// The window router: one page serves every window and browser source, and its address picks the entry to load.
import { errorText } from "./kernel/errorText";
import { logger } from "./kernel/logger";
import { pageRoot } from "./kernel/windowRoute";

const root = pageRoot(window.location);
logger.info("page: loaded", { path: window.location.pathname, root });

const entry = root === "browser-source" ? import("../source/overlay/obsMain") : import("./app/appMain");
entry.catch((error: unknown) => logger.error("page: entry failed to load", { root, error: errorText(error) }));
