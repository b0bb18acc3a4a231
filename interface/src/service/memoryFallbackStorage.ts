// The token storage of the control window: the credential store while it answers, the page's memory once it
// has refused a command, so that a desktop without a working secret store can still sign in.
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import { MemoryKeyValueStorage, type KeyValueStorage } from "./keyValueStorage";

type Operation = "setItem" | "getItem" | "removeItem" | "clear";

/**
 * Passes every operation to `store` until one is refused; from then on the entries live in memory for the rest
 * of the page's life (the host signs in again after a restart), and the switch is logged once at error.
 */
export class MemoryFallbackStorage implements KeyValueStorage {
  private memory: MemoryKeyValueStorage | null = null;

  constructor(private readonly store: KeyValueStorage) {}

  setItem(key: string, value: string): Promise<void> {
    return this.run("setItem", (storage) => storage.setItem(key, value));
  }

  getItem(key: string): Promise<string | null> {
    return this.run("getItem", (storage) => storage.getItem(key));
  }

  removeItem(key: string): Promise<void> {
    return this.run("removeItem", (storage) => storage.removeItem(key));
  }

  clear(): Promise<void> {
    return this.run("clear", (storage) => storage.clear());
  }

  private async run<T>(operation: Operation, call: (storage: KeyValueStorage) => Promise<T>): Promise<T> {
    if (this.memory) return call(this.memory);
    try {
      return await call(this.store);
    } catch (error) {
      if (!this.memory) {
        logger.error("tokenStorage: the credential store refused a command; sign-in tokens kept in memory", {
          operation,
          error: errorText(error),
        });
        this.memory = new MemoryKeyValueStorage();
      }
      return call(this.memory);
    }
  }
}
