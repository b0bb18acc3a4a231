/** The web view's local storage, or null where the page has none (outside a page, or access refused). */
export function pageLocalStorage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

/**
 * The web view's session storage, or null where the page has none: it outlives a reload of the page (also
 * after its web process died), not the application.
 */
export function pageSessionStorage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.sessionStorage;
  } catch {
    return null;
  }
}

/** A JSON list kept under one storage key. */
export interface StoredList<T> {
  /** The stored list; empty when the key is missing or does not hold a list. */
  read(): unknown[];
  /** Throws when the list cannot be written (full storage, for example). */
  write(items: T[]): void;
}

export function storedList<T>(key: string, storage: Storage | null): StoredList<T> {
  return {
    read: () => {
      const text = storage?.getItem(key);
      if (!text) return [];
      try {
        const value: unknown = JSON.parse(text);
        return Array.isArray(value) ? value : [];
      } catch {
        return [];
      }
    },
    write: (items) => storage?.setItem(key, JSON.stringify(items)),
  };
}
