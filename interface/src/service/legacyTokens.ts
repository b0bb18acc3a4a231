// Moves sign-in tokens that an earlier version left in the web view's local storage into the token storage.
import { isDesktopShell } from "../kernel/bridge";
import { pageLocalStorage } from "../kernel/pageStorage";
import type { KeyValueStorage } from "./keyValueStorage";

const SIGN_IN_KEY_PREFIX = "CognitoIdentityServiceProvider.";

/**
 * Copies every sign-in entry into `storage` and removes it from local storage, one key at a time; answers the
 * number of keys found. A failing copy stops the move and rejects: that key and the ones after it stay in
 * local storage for the next start.
 */
export async function migrateLegacyTokens(storage: KeyValueStorage): Promise<number> {
  const local = isDesktopShell() ? pageLocalStorage() : null;
  if (!local) return 0;
  const keys: string[] = [];
  for (let index = 0; index < local.length; index += 1) {
    const key = local.key(index);
    if (key?.startsWith(SIGN_IN_KEY_PREFIX)) keys.push(key);
  }
  for (const key of keys) {
    const value = local.getItem(key);
    if (value !== null) await storage.setItem(key, value);
    local.removeItem(key);
  }
  return keys.length;
}
