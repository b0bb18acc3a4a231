import { afterEach, describe, expect, it, vi } from "vitest";
import { logger } from "../kernel/logger";
import { createKeychainStorage, KeychainKeyValueStorage } from "./keychainStorage";
import { memoryKeyValueStorage, MemoryKeyValueStorage } from "./keyValueStorage";
import { MemoryFallbackStorage } from "./memoryFallbackStorage";

/** The keychain commands over an in-memory store; `fail` makes one command for one key reject with a text. */
function fakeKeychain() {
  const stored = new Map<string, string>();
  const calls: string[] = [];
  const failing = new Set<string>();
  const invoke = async (command: string, args?: Record<string, unknown>) => {
    const key = String(args?.key);
    calls.push(`${command} ${key}`);
    if (failing.has(`${command} ${key}`)) throw `${command} failed: credential store unavailable`;
    if (command === "keychain_get") return stored.get(key) ?? null;
    if (command === "keychain_set") stored.set(key, String(args?.value));
    else if (command === "keychain_remove") stored.delete(key);
    else throw `unexpected command ${command}`;
    return null;
  };
  return { stored, calls, invoke, fail: (call: string) => failing.add(call), heal: () => failing.clear() };
}

afterEach(() => {
  delete window.__BREVANT_BRIDGE__;
});

describe("KeychainKeyValueStorage", () => {
  it("keeps entries in the credential store", async () => {
    const keychain = fakeKeychain();
    const storage = new KeychainKeyValueStorage(keychain.invoke);
    await storage.setItem("a", "1");
    expect(keychain.stored.get("a")).toBe("1");
    expect(await storage.getItem("a")).toBe("1");
    await storage.removeItem("a");
    expect(keychain.stored.has("a")).toBe(false);
    expect(await storage.getItem("a")).toBeNull();
  });

  it("answers its cached value when the store answers null for a key it set", async () => {
    const keychain = fakeKeychain();
    const storage = new KeychainKeyValueStorage(keychain.invoke);
    await storage.setItem("token", "abc");
    keychain.stored.delete("token");
    expect(await storage.getItem("token")).toBe("abc");
  });

  it("passes a failed write through unchanged and keeps the earlier value", async () => {
    const keychain = fakeKeychain();
    const storage = new KeychainKeyValueStorage(keychain.invoke);
    await storage.setItem("token", "old");
    keychain.stored.delete("token");
    keychain.fail("keychain_set token");
    await expect(storage.setItem("token", "new")).rejects.toBe("keychain_set failed: credential store unavailable");
    expect(await storage.getItem("token")).toBe("old");
  });

  it("keeps the key and its value when a removal fails", async () => {
    const keychain = fakeKeychain();
    const storage = new KeychainKeyValueStorage(keychain.invoke);
    await storage.setItem("token", "abc");
    keychain.fail("keychain_remove token");
    await expect(storage.removeItem("token")).rejects.toMatch(/keychain_remove failed/);
    keychain.stored.delete("token");
    expect(await storage.getItem("token")).toBe("abc");
  });

  it("passes a failed read through, the key still known", async () => {
    const keychain = fakeKeychain();
    const storage = new KeychainKeyValueStorage(keychain.invoke);
    keychain.fail("keychain_get lost");
    await expect(storage.getItem("lost")).rejects.toMatch(/keychain_get failed/);
    keychain.heal();
    await storage.clear();
    expect(keychain.calls).toContain("keychain_remove lost");
  });

  it("clears exactly the keys it has set or asked for, in order, never the whole store", async () => {
    const keychain = fakeKeychain();
    keychain.stored.set("other-app", "kept");
    const storage = new KeychainKeyValueStorage(keychain.invoke);
    await storage.clear();
    expect(keychain.calls).toEqual([]);
    await storage.setItem("b", "2");
    expect(await storage.getItem("never-stored")).toBeNull();
    await storage.setItem("a", "1");
    keychain.calls.length = 0;
    await storage.clear();
    expect(keychain.calls).toEqual(["keychain_remove b", "keychain_remove never-stored", "keychain_remove a"]);
    expect([...keychain.stored.keys()]).toEqual(["other-app"]);
  });

  it("stops clearing at the first failure and keeps the keys not reached", async () => {
    const keychain = fakeKeychain();
    const storage = new KeychainKeyValueStorage(keychain.invoke);
    for (const key of ["a", "b", "c"]) await storage.setItem(key, key);
    keychain.fail("keychain_remove b");
    await expect(storage.clear()).rejects.toMatch(/keychain_remove failed/);
    expect([...keychain.stored.keys()]).toEqual(["b", "c"]);
    keychain.heal();
    keychain.calls.length = 0;
    await storage.clear();
    expect(keychain.calls).toEqual(["keychain_remove b", "keychain_remove c"]);
  });
});

describe("MemoryKeyValueStorage", () => {
  it("keeps entries in memory, starting from the given ones", async () => {
    const storage = new MemoryKeyValueStorage({ a: "1" });
    await storage.setItem("b", "2");
    expect([await storage.getItem("a"), await storage.getItem("b"), await storage.getItem("c")]).toEqual([
      "1",
      "2",
      null,
    ]);
    await storage.removeItem("a");
    expect(await storage.getItem("a")).toBeNull();
    await storage.clear();
    expect(await storage.getItem("b")).toBeNull();
  });
});

describe("MemoryFallbackStorage over a credential store that refuses once", () => {
  type Storage = MemoryFallbackStorage;
  it.each<[string, string, (storage: Storage) => Promise<unknown>, Record<string, string | null>]>([
    ["a read of a token it wrote", "keychain_get token", (storage) => storage.getItem("token"), {}],
    ["a read of a token it read", "keychain_get held", (storage) => storage.getItem("held"), {}],
    ["a write", "keychain_set other", (storage) => storage.setItem("other", "o"), { other: "o" }],
    ["a removal", "keychain_remove token", (storage) => storage.removeItem("token"), { token: null }],
  ])("after %s is refused, it answers what the store held", async (_, refused, operation, changed) => {
    const logged = vi.spyOn(logger, "error").mockImplementation(() => undefined);
    try {
      const keychain = fakeKeychain();
      keychain.stored.set("held", "h");
      const storage = new MemoryFallbackStorage(new KeychainKeyValueStorage(keychain.invoke));
      expect(await storage.getItem("held")).toBe("h");
      await storage.setItem("token", "t1");
      await storage.setItem("token", "t2");
      await storage.setItem("removed", "r");
      await storage.removeItem("removed");
      expect(await storage.getItem("never-stored")).toBeNull();

      keychain.fail(refused);
      await operation(storage);
      keychain.heal();
      keychain.stored.set("removed", "stale");
      const expected = { held: "h", token: "t2", removed: null, "never-stored": null, ...changed };
      const answers = Object.fromEntries(
        await Promise.all(Object.keys(expected).map(async (key) => [key, await storage.getItem(key)])),
      );
      expect(answers).toEqual(expected);
      expect(logged).toHaveBeenCalledTimes(1);
    } finally {
      logged.mockRestore();
    }
  });
});

describe("MemoryFallbackStorage with a read still unanswered when its key is written", () => {
  it.each<[string, (storage: MemoryFallbackStorage) => Promise<void>, string | null]>([
    ["a write", (storage) => storage.setItem("token", "new"), "new"],
    ["a removal", (storage) => storage.removeItem("token"), null],
    ["a clear", (storage) => storage.clear(), null],
  ])("keeps %s over the read's older answer once the store refuses", async (_, write, expected) => {
    const logged = vi.spyOn(logger, "error").mockImplementation(() => undefined);
    try {
      const keychain = fakeKeychain();
      keychain.stored.set("token", "old");
      let answerRead = () => undefined as void;
      const held = new Promise<void>((resolve) => (answerRead = resolve));
      const invoke = async (command: string, args?: Record<string, unknown>) => {
        const answer = keychain.invoke(command, args);
        if (command === "keychain_get" && keychain.calls.length === 1) await held;
        return answer;
      };
      const storage = new MemoryFallbackStorage(new KeychainKeyValueStorage(invoke));
      const read = storage.getItem("token");
      await write(storage);
      answerRead();
      expect(await read).toBe("old");

      keychain.fail("keychain_get token");
      expect(await storage.getItem("token")).toBe(expected);
    } finally {
      logged.mockRestore();
    }
  });
});

describe("createKeychainStorage", () => {
  it("uses the page's in-memory storage outside the desktop shell", async () => {
    expect(await createKeychainStorage()).toBe(memoryKeyValueStorage);
  });

  it("uses the credential store through the shell's bridge", async () => {
    const keychain = fakeKeychain();
    window.__BREVANT_BRIDGE__ = { invoke: keychain.invoke, listen: () => () => undefined };
    const storage = await createKeychainStorage();
    expect(storage).toBeInstanceOf(KeychainKeyValueStorage);
    await storage.setItem("a", "1");
    expect(keychain.calls).toEqual(["keychain_set a"]);
  });
});
