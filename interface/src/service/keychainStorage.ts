// Sign-in tokens in the native credential store, through the keychain commands.
import { isDesktopShell } from "../kernel/bridge";
import { memoryKeyValueStorage, type KeyValueStorage } from "./keyValueStorage";

export type InvokeCommand = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

/**
 * Every entry goes to the credential store. The instance remembers the keys it has set or asked for, so that
 * `clear` removes exactly those (the store is shared and is never emptied whole), and the last value it saw
 * per key. Each operation updates that memory only once its command has succeeded.
 */
export class KeychainKeyValueStorage implements KeyValueStorage {
  private readonly knownKeys = new Set<string>();
  private readonly cache = new Map<string, string>();

  constructor(private readonly invoke: InvokeCommand) {}

  async setItem(key: string, value: string): Promise<void> {
    await this.invoke("keychain_set", { key, value });
    this.knownKeys.add(key);
    this.cache.set(key, value);
  }

  async getItem(key: string): Promise<string | null> {
    this.knownKeys.add(key);
    const value = await this.invoke("keychain_get", { key });
    if (typeof value === "string") {
      this.cache.set(key, value);
      return value;
    }
    return this.cache.get(key) ?? null;
  }

  async removeItem(key: string): Promise<void> {
    await this.invoke("keychain_remove", { key });
    this.forget(key);
  }

  async clear(): Promise<void> {
    for (const key of [...this.knownKeys]) {
      await this.invoke("keychain_remove", { key });
      this.forget(key);
    }
  }

  private forget(key: string): void {
    this.knownKeys.delete(key);
    this.cache.delete(key);
  }
}

/** The credential-store storage inside the desktop shell; the page's in-memory storage outside it. */
export async function createKeychainStorage(): Promise<KeyValueStorage> {
  if (!isDesktopShell()) return memoryKeyValueStorage;
  const { invoke } = await import("../kernel/commands");
  return new KeychainKeyValueStorage(invoke);
}
