// The control window's start-up, run once per load of its page. The sign-in, service and overlay wiring joins
// this sequence as those parts land.
import { createKeychainStorage } from "../service/keychainStorage";
import type { KeyValueStorage } from "../service/keyValueStorage";
import { migrateLegacyTokens } from "../service/legacyTokens";
import { applyBrandTheme } from "./theme";

export async function bootstrapControlWindow(): Promise<KeyValueStorage> {
  const tokenStorage = await createKeychainStorage();
  await migrateLegacyTokens(tokenStorage);
  applyBrandTheme();
  return tokenStorage;
}
