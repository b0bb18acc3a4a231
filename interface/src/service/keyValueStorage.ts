// The key/value storage that the sign-in library keeps its tokens in.

export interface KeyValueStorage {
  setItem(key: string, value: string): Promise<void>;
  getItem(key: string): Promise<string | null>;
  removeItem(key: string): Promise<void>;
  clear(): Promise<void>;
}

/** Entries that live as long as the page; the storage used outside the desktop shell. */
export class MemoryKeyValueStorage implements KeyValueStorage {
  private readonly entries: Map<string, string>;

  constructor(initial: Record<string, string> = {}) {
    this.entries = new Map(Object.entries(initial));
  }

  async setItem(key: string, value: string): Promise<void> {
    this.entries.set(key, value);
  }

  async getItem(key: string): Promise<string | null> {
    return this.entries.get(key) ?? null;
  }

  async removeItem(key: string): Promise<void> {
    this.entries.delete(key);
  }

  async clear(): Promise<void> {
    this.entries.clear();
  }
}

/** The page's one in-memory storage. */
export const memoryKeyValueStorage = new MemoryKeyValueStorage();
