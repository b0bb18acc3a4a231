// The window router: one page serves every window and browser source, and its address picks the entry to load.
import { errorText } from "./kernel/errorText";
import { logger } from "./kernel/logger";
import { pageRoot } from "./kernel/windowRoute";

/** Wait before a browser source asks again for an entry it could not load (the overlay server was full, say). */
export const ENTRY_RETRY_MS = 1_000;

const root = pageRoot(window.location);
logger.info("page: loaded", { path: window.location.pathname, root });

function loadBrowserSource(): void {
  import("../source/overlay/obsMain").catch((error: unknown) => {
    logger.warn("page: entry failed to load, trying again", { root, error: errorText(error) });
    window.setTimeout(loadBrowserSource, ENTRY_RETRY_MS);
  });
}

if (root === "browser-source") {
  // The overlay server sends this page with a refresh, for when this script is refused. It came: once the page
  // has loaded (nothing is in flight then), the refresh is stopped, and from here on what fails to load is
  // asked for again.
  window.addEventListener("load", () => window.stop(), { once: true });
  loadBrowserSource();
} else {
  import("./app/appMain").catch((error: unknown) =>
    logger.error("page: entry failed to load", { root, error: errorText(error) }),
  );
}
