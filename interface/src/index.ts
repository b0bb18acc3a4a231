// The page's first script. It imports nothing, so that once it has come it runs whatever becomes of the rest: the
// overlay server sends a browser source's page with a refresh, for when this script is refused (every place of the
// server taken), and from here on that refresh is held off and the window router is asked for until it comes. The
// router is an entry of the build of its own, under a name the build keeps (vite.config.ts): importing it by name
// keeps the chunks it shares with the rest out of this script.

/** Wait before asking again for the window router when it could not be loaded. */
export const ROUTER_RETRY_MS = 1_000;
export const ROUTER_ADDRESS = import.meta.env.DEV ? "/src/pageRouter.ts" : "/assets/pageRouter.js";

/** An address under "/tab/": a browser source's (as `isBrowserSourcePath` of the tab paths has it). */
const browserSource = window.location.pathname.split("/").find((piece) => piece.length > 0) === "tab";

/**
 * Cancels the server's refresh whenever it comes due: it counts from the load event, and a router whose parts are
 * refused again and again renders long after that. This page never reloads itself otherwise, and a reload asked
 * of the browser (OBS's refresh button) fires no navigation event. Browsers without navigation events keep only
 * the router's stop once the page stands.
 */
function holdOffServerRefresh(): void {
  const navigation = (window as { navigation?: EventTarget }).navigation;
  navigation?.addEventListener("navigate", (event) => {
    // A navigation event's type: not yet in TypeScript's DOM types.
    if ((event as Event & { navigationType?: string }).navigationType === "reload") event.preventDefault();
  });
}

function loadRouter(address: string): void {
  import(/* @vite-ignore */ address).catch((error: unknown) => {
    console.warn("page: the window router failed to load, trying again", error);
    window.setTimeout(() => loadRouter(address), ROUTER_RETRY_MS);
  });
}

if (browserSource) holdOffServerRefresh();
loadRouter(ROUTER_ADDRESS);
