// A launch of the test build under WebKitWebDriver up to its control page: the wait for the page's test object
// and sign-in check, and the launches more that a session lost by the driver earns. A page that never comes
// is a fault of the application and is reported, never launched again.
import { waitFor } from "./wait.mjs";

const PAGE_TIME_OUT_MS = 60_000;
// A busy machine can make the driver lose two launches in a row (seen with four launches at once beside a build).
const LAUNCHES = 3;
const PAGE_READY = "return Boolean(window.__BREVANT_TEST__ && window.__BREVANT_TEST__.stores.auth.hasChecked)";

/** Whether the driver has given the session up (the page may still load, but no script reaches it). */
export function lostDriverSession(error) {
  return /invalid session id/.test(error?.message ?? "");
}

/**
 * Waits for the page's test object and sign-in check in the session. Until the page has loaded, WebKitWebDriver
 * may refuse a script with "unknown error" (a load or a reload in progress); that is a wait too, and the last
 * refusal is named if the page never comes. A session the driver has given up ends the wait at once.
 */
export async function waitForControlPage(session, timeoutMs = PAGE_TIME_OUT_MS) {
  let refusal = "";
  await waitFor(
    async () => {
      try {
        return (await session.run(PAGE_READY)) ? true : undefined;
      } catch (error) {
        if (lostDriverSession(error)) throw error;
        refusal = ` (last refusal: ${error.message})`;
        return undefined;
      }
    },
    timeoutMs,
    () => `the control page's test object and sign-in check${refusal}`,
  );
}

/**
 * `start` launches the application under a new session and answers the session; `end` ends that launch. On a
 * busy machine the driver now and then loses the session of a launch whose page is slow to come (the page
 * loads, the session is gone): that launch is ended and the application launched again, LAUNCHES launches in all.
 * Any other failure, a page that does not come in time included, fails the launch as it is.
 */
export async function launchToControlPage({ start, end, pageTimeoutMs = PAGE_TIME_OUT_MS, log = console.log }) {
  for (let attempt = 1; ; attempt += 1) {
    const session = await start();
    try {
      await waitForControlPage(session, pageTimeoutMs);
      return;
    } catch (error) {
      if (attempt === LAUNCHES || !lostDriverSession(error)) throw error;
      log(`# the driver lost the launch's session (${error.message}); launching again`);
      await end();
    }
  }
}
