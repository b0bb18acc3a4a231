// The list of open overlays that earlier versions kept; it is never restored, only emptied.
import { pageLocalStorage } from "../shell/pageStorage";

export const LEGACY_OVERLAYS_KEY = "overlay.overlays";

export interface LegacyOverlayStorage {
  read(): unknown[];
  write(overlays: unknown[]): void;
}

export function legacyOverlayStorage(storage: Storage | null = pageLocalStorage()): LegacyOverlayStorage {
  return {
    read: () => {
      const text = storage?.getItem(LEGACY_OVERLAYS_KEY);
      if (!text) return [];
      try {
        const value: unknown = JSON.parse(text);
        return Array.isArray(value) ? value : [];
      } catch {
        return [];
      }
    },
    write: (overlays) => storage?.setItem(LEGACY_OVERLAYS_KEY, JSON.stringify(overlays)),
  };
}
