/** The web view's local storage, or null where the page has none (outside a page, or access refused). */
export function pageLocalStorage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}
