import { afterEach, describe, expect, it } from "vitest";
import { createKeychainStorage, KeychainKeyValueStorage } from "./keychainStorage";
import { memoryKeyValueStorage, MemoryKeyValueStorage } from "./keyValueStorage";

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
