// The control window's start-up, run once per load of its page. The sign-in, service and overlay wiring joins
// this sequence as those parts land. A failed step is logged and the sequence goes on, so the page never stays
// in the caption windows' palette or waits for good.
import { createKeychainStorage } from "../service/keychainStorage";
import { memoryKeyValueStorage, type KeyValueStorage } from "../service/keyValueStorage";
import { migrateLegacyTokens } from "../service/legacyTokens";
import { errorText } from "./errorText";
import { logger } from "./logger";
import { applyBrandTheme } from "./theme";

/** The credential-store token storage, or the page's in-memory storage when it cannot be created. */
async function tokenStorageOrMemory(): Promise<KeyValueStorage> {
  try {
    return await createKeychainStorage();
  } catch (error) {
    logger.error("bootstrap: token storage unavailable; sign-in tokens kept in memory", { error: errorText(error) });
    return memoryKeyValueStorage;
  }
}

async function moveLegacyTokens(storage: KeyValueStorage): Promise<void> {
  try {
    await migrateLegacyTokens(storage);
  } catch (error) {
    logger.error("bootstrap: legacy sign-in tokens not moved", { error: errorText(error) });
  }
}

export async function bootstrapControlWindow(): Promise<KeyValueStorage> {
  applyBrandTheme();
  const tokenStorage = await tokenStorageOrMemory();
  await moveLegacyTokens(tokenStorage);
  return tokenStorage;
}
