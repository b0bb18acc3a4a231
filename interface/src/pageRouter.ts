// The window router: one page serves every window and browser source, and its address picks the entry to load.
import { errorText } from "./kernel/errorText";
import { logger } from "./kernel/logger";
import { pageRoot } from "./kernel/windowRoute";

/** Wait before a browser source asks again for an entry it could not load (the overlay server was full, say). */
export const ENTRY_RETRY_MS = 1_000;

const root = pageRoot(window.location);
logger.info("page: loaded", { path: window.location.pathname, root });

function loadBrowserSource(pageLoaded: Promise<void>): void {
  import("../source/overlay/obsMain").then(
    // The refresh is stopped once the page has loaded and its entry has rendered: nothing it needs is in flight
    // then, and the refresh only comes due after the load. Stopping sooner would hold the load back for good.
    ({ rendered }) => Promise.all([rendered, pageLoaded]).then(() => window.stop()),
    (error: unknown) => {
      logger.warn("page: entry failed to load, trying again", { root, error: errorText(error) });
      window.setTimeout(() => loadBrowserSource(pageLoaded), ENTRY_RETRY_MS);
    },
  );
}

/** The page's load event, which may have come before the router did. */
function pageLoaded(): Promise<void> {
  if (document.readyState === "complete") return Promise.resolve();
  return new Promise((resolve) => window.addEventListener("load", () => resolve(), { once: true }));
}

if (root === "browser-source") {
  loadBrowserSource(pageLoaded());
} else {
  import("./app/appMain").catch((error: unknown) =>
    logger.error("page: entry failed to load", { root, error: errorText(error) }),
  );
}
