// A click on a button that ends the application ("Quit anyway", "Exit hosting & quit"). The application may end
// before the driver answers the click, which then fails with the session gone, as the tray's Quit may end it
// before its answer is sent (session.mjs): the click counts as sent when the application ends.
import { waitFor } from "./wait.mjs";

/**
 * Clicks `element` in the driven application's session and answers the application's exit code once it has
 * ended. A failed click fails the call only when the application does not end within `timeoutMs`.
 */
export async function clickToEndApp(driven, element, what, timeoutMs = 30_000) {
  const refused = await driven.session.click(element).then(
    () => undefined,
    (error) => error,
  );
  try {
    return await waitFor(() => driven.exitCode(), timeoutMs, `the exit after "${what}"`);
  } catch (notEnded) {
    if (!refused) throw notEnded;
    throw new Error(`"${what}" could not be clicked and the application did not end: ${refused.message}`);
  }
}
