// The token storage of the control window: the credential store while it answers, the page's memory once it
// has refused a command, so that a desktop without a working secret store can still sign in.
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import { MemoryKeyValueStorage, type KeyValueStorage } from "./keyValueStorage";

type Operation = "setItem" | "getItem" | "removeItem" | "clear";

/**
 * Passes every operation to `store` until one is refused; from then on the entries live in memory for the rest
 * of the page's life (the host signs in again after a restart), and the switch is logged once at error. The
 * memory starts from every entry read or written until then, so a store that refuses once while the host is
 * signed in (a keyring locked with the screen) does not sign the host out.
 */
export class MemoryFallbackStorage implements KeyValueStorage {
  /** The entries as far as this storage has read or written them; the only storage once the store refused. */
  private readonly memory = new MemoryKeyValueStorage();
  private fallenBack = false;
  /** Writes issued so far; each key's last one, and the last clear, so that a read's late answer never undoes them. */
  private writesIssued = 0;
  private readonly lastWriteOf = new Map<string, number>();
  private lastClear = 0;

  constructor(private readonly store: KeyValueStorage) {}

  setItem(key: string, value: string): Promise<void> {
    return this.write("setItem", key, (storage) => storage.setItem(key, value));
  }

  async getItem(key: string): Promise<string | null> {
    if (this.fallenBack) return this.memory.getItem(key);
    const readAfter = this.writesIssued;
    let value: string | null;
    try {
      value = await this.store.getItem(key);
    } catch (error) {
      this.fallBack("getItem", error);
      return this.memory.getItem(key);
    }
    // A write issued while the read was under way is newer than its answer, and so is a write once fallen back.
    const overtaken = Math.max(this.lastWriteOf.get(key) ?? 0, this.lastClear) > readAfter;
    if (!this.fallenBack && !overtaken)
      await (value === null ? this.memory.removeItem(key) : this.memory.setItem(key, value));
    return value;
  }

  removeItem(key: string): Promise<void> {
    return this.write("removeItem", key, (storage) => storage.removeItem(key));
  }

  clear(): Promise<void> {
    return this.write("clear", null, (storage) => storage.clear());
  }

  /**
   * Applies `call` to the memory at once, in the order of the calls, and then to the store while it answers.
   * `key` is the entry written, null for all of them.
   */
  private async write(
    operation: Operation,
    key: string | null,
    call: (storage: KeyValueStorage) => Promise<void>,
  ): Promise<void> {
    this.writesIssued += 1;
    if (key === null) this.lastClear = this.writesIssued;
    else this.lastWriteOf.set(key, this.writesIssued);
    await call(this.memory);
    if (this.fallenBack) return;
    try {
      await call(this.store);
    } catch (error) {
      this.fallBack(operation, error);
    }
  }

  private fallBack(operation: Operation, error: unknown): void {
    if (this.fallenBack) return;
    this.fallenBack = true;
    logger.error("tokenStorage: the credential store refused a command; sign-in tokens kept in memory", {
      operation,
      error: errorText(error),
    });
  }
}
