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

/**
 * Cancels the server's refresh whenever it comes due: it counts from the load event, and an entry whose parts are
 * refused again and again renders long after that. This page never reloads itself otherwise, and a reload asked
 * of the browser (OBS's refresh button) fires no navigation event. Browsers without navigation events keep only
 * the stop once the page stands.
 */
function holdOffServerRefresh(): void {
  const navigation = (window as { navigation?: EventTarget }).navigation;
  navigation?.addEventListener("navigate", (event) => {
    // A navigation event's type: not yet in TypeScript's DOM types.
    if ((event as Event & { navigationType?: string }).navigationType === "reload") event.preventDefault();
  });
}

if (root === "browser-source") {
  // The overlay server sends this page with a refresh, for when this script is refused. It came, so from here
  // on what fails to load is asked for again, and the refresh is held off and then stopped once the page stands.
  holdOffServerRefresh();
  loadBrowserSource(new Promise((resolve) => window.addEventListener("load", () => resolve(), { once: true })));
} else {
  import("./app/appMain").catch((error: unknown) =>
    logger.error("page: entry failed to load", { root, error: errorText(error) }),
  );
}
