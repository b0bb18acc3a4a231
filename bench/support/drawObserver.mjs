// A page-side observer of caption texts: each caption carries a marker "[n]"; once the page's DOM first holds a
// marker, the next animation frame records the time (the system clock, in milliseconds with a fraction) in
// window.__benchDrawn[n]. The same functions run in Chromium (page.evaluate) and in the application's web views
// (through the WebDriver session, as `asScript(fn)`).

export function observeDraws() {
  if (window.__benchDrawn) return;
  window.__benchDrawn = {};
  const seen = new Set();
  const scan = () => {
    for (const [, n] of (document.body?.textContent ?? "").matchAll(/\[(\d+)\]/g)) {
      if (seen.has(n)) continue;
      seen.add(n);
      requestAnimationFrame(() => {
        window.__benchDrawn[n] = performance.timeOrigin + performance.now();
      });
    }
  };
  new MutationObserver(scan).observe(document, { subtree: true, childList: true, characterData: true });
  scan();
}

/** The times recorded so far, by marker. */
export function drawnSoFar() {
  return window.__benchDrawn ?? {};
}

/** A page function as the body of a WebDriver script. */
export const asScript = (fn) => `return (${fn})();`;

/** Now on the same clock as the pages' records. */
export const wallClock = () => performance.timeOrigin + performance.now();
