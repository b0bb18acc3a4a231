// A page-side observer of caption texts that each carry a marker "[n]": for each marker, when the page first
// held it (the system clock, in milliseconds) and the most copies of it the page held at once, so that a caption
// shown twice is seen. The same functions run in Chromium (page.evaluate) and in the application's web views
// (through the WebDriver session, as `asScript(fn)`).

export function observeShown() {
  if (window.__eventShown) return;
  const shown = (window.__eventShown = {});
  const scan = () => {
    const copies = {};
    for (const [, n] of (document.body?.textContent ?? "").matchAll(/\[(\d+)\]/g)) copies[n] = (copies[n] ?? 0) + 1;
    const now = performance.timeOrigin + performance.now();
    for (const [n, count] of Object.entries(copies)) {
      shown[n] ??= { at: now, most: 0 };
      shown[n].most = Math.max(shown[n].most, count);
    }
  };
  new MutationObserver(scan).observe(document, { subtree: true, childList: true, characterData: true });
  scan();
}

/** What was shown so far, by marker. */
export function shownSoFar() {
  return window.__eventShown ?? {};
}
