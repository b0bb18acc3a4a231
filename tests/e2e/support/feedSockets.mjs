// The browser source's feed sockets to the overlay server, kept by the page as it opens them, so that a test
// can cut its feed as a dropped connection does.
import { waitFor } from "./wait.mjs";

/** To be run before the page loads: every WebSocket the page opens is kept, oldest first, in window.__feeds. */
export const keepFeedSockets = (page) =>
  page.addInitScript(() => {
    const Native = window.WebSocket;
    window.__feeds = [];
    window.WebSocket = class extends Native {
      constructor(...args) {
        super(...args);
        window.__feeds.push(this);
      }
    };
  });

/** Closes the page's newest feed socket and waits until the page has opened the next one. */
export async function cutFeed(page, timeoutMs) {
  const opened = await page.evaluate(() => {
    window.__feeds.at(-1).close();
    return window.__feeds.length;
  });
  await waitFor(async () => ((await page.evaluate(() => window.__feeds.length)) > opened ? true : undefined), timeoutMs, "the feed opened anew");
}
