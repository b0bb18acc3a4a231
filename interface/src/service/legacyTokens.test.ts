import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MemoryKeyValueStorage, type KeyValueStorage } from "./keyValueStorage";
import { migrateLegacyTokens } from "./legacyTokens";

const PREFIX = "CognitoIdentityServiceProvider.client1";

function insideShell() {
  window.__BREVANT_BRIDGE__ = { invoke: async () => null, listen: () => () => undefined };
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(`${PREFIX}.LastAuthUser`, "host");
  localStorage.setItem(`${PREFIX}.host.accessToken`, "access");
  localStorage.setItem(`${PREFIX}.host.refreshToken`, "refresh");
  localStorage.setItem("cognitoIdentityServiceProvider.client1.other", "wrong case");
  localStorage.setItem("linquora.region.prod", "eu-west-2");
});

afterEach(() => {
  delete window.__BREVANT_BRIDGE__;
});

describe("migrateLegacyTokens", () => {
  it("does nothing outside the desktop shell", async () => {
    const storage = new MemoryKeyValueStorage();
    expect(await migrateLegacyTokens(storage)).toBe(0);
    expect(localStorage.length).toBe(5);
  });

  it("moves every sign-in entry, counting one that vanished before its turn", async () => {
    insideShell();
    const copied: string[] = [];
    const storage: KeyValueStorage = Object.assign(new MemoryKeyValueStorage(), {
      setItem: async (key: string) => {
        copied.push(key);
        localStorage.removeItem(`${PREFIX}.host.refreshToken`);
      },
    });
    expect(await migrateLegacyTokens(storage)).toBe(3);
    expect(copied.sort()).toEqual([`${PREFIX}.LastAuthUser`, `${PREFIX}.host.accessToken`]);
    expect(Object.keys(localStorage).sort()).toEqual([
      "cognitoIdentityServiceProvider.client1.other",
      "linquora.region.prod",
    ]);
  });

  it("copies the values into the storage", async () => {
    insideShell();
    const storage = new MemoryKeyValueStorage();
    await migrateLegacyTokens(storage);
    expect(await storage.getItem(`${PREFIX}.host.accessToken`)).toBe("access");
  });

  it("stops at a failing copy, leaving that key and the ones after it for the next start", async () => {
    insideShell();
    const order: string[] = [];
    const storage: KeyValueStorage = Object.assign(new MemoryKeyValueStorage(), {
      setItem: async (key: string) => {
        order.push(key);
        if (order.length === 2) throw "keychain_set failed";
      },
    });
    await expect(migrateLegacyTokens(storage)).rejects.toBe("keychain_set failed");
    const [moved, failed] = order;
    expect(localStorage.getItem(moved)).toBeNull();
    expect(localStorage.getItem(failed)).not.toBeNull();
    expect(Object.keys(localStorage).filter((key) => key.startsWith(PREFIX))).toHaveLength(2);
  });
});
