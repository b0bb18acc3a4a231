// A page-side observer of caption texts: each caption carries a marker "[n]"; once the page's DOM first holds a
// marker, the next animation frame records the time (the system clock, in milliseconds with a fraction) in
// window.__benchDrawn[n]. The same source runs in Chromium and in the application's web views.
export const installDrawObserver = `
  if (!window.__benchDrawn) {
    window.__benchDrawn = {};
    const seen = new Set();
    const scan = () => {
      for (const [, n] of (document.body?.textContent ?? "").matchAll(/\\[(\\d+)\\]/g)) {
        if (seen.has(n)) continue;
        seen.add(n);
        requestAnimationFrame(() => { window.__benchDrawn[n] = performance.timeOrigin + performance.now(); });
      }
    };
    new MutationObserver(scan).observe(document, { subtree: true, childList: true, characterData: true });
    scan();
  }`;

/** The times recorded so far, by marker. */
export const readDrawn = "return window.__benchDrawn ?? {};";

/** Now on the same clock as the pages' records. */
export const wallClock = () => performance.timeOrigin + performance.now();
