// The list of open overlays that earlier versions kept; it is never restored, only emptied.
import { pageLocalStorage, storedList, type StoredList } from "../../kernel/pageStorage";

export const LEGACY_OVERLAYS_KEY = "overlay.overlays";

export type LegacyOverlayStorage = StoredList<unknown>;

export function legacyOverlayStorage(storage: Storage | null = pageLocalStorage()): LegacyOverlayStorage {
  return storedList(LEGACY_OVERLAYS_KEY, storage);
}
