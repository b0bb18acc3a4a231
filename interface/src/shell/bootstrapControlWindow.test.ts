import { beforeEach, describe, expect, it, vi } from "vitest";
import { memoryKeyValueStorage, MemoryKeyValueStorage } from "../service/keyValueStorage";

const { steps, createKeychainStorage, migrateLegacyTokens, logError } = vi.hoisted(() => {
  const steps: string[] = [];
  return {
    steps,
    createKeychainStorage: vi.fn(),
    migrateLegacyTokens: vi.fn(),
    logError: vi.fn((message: string) => steps.push(`error ${message}`)),
  };
});
vi.mock("../service/keychainStorage", () => ({ createKeychainStorage }));
vi.mock("../service/legacyTokens", () => ({ migrateLegacyTokens }));
vi.mock("./logger", () => ({ logger: { error: logError, warn: vi.fn(), info: vi.fn(), debug: vi.fn() } }));

const { bootstrapControlWindow } = await import("./bootstrapControlWindow");

const themed = () => document.documentElement.style.getPropertyValue("--color-brand") !== "";

beforeEach(() => {
  steps.length = 0;
  document.documentElement.removeAttribute("style");
  vi.clearAllMocks();
  const keychain = new MemoryKeyValueStorage();
  createKeychainStorage.mockImplementation(async () => {
    steps.push(`storage themed=${themed()}`);
    return keychain;
  });
  migrateLegacyTokens.mockImplementation(async () => {
    steps.push("migrate");
    return 0;
  });
});

describe("bootstrapControlWindow", () => {
  it("applies the brand theme before any awaited step and moves the tokens into the storage it made", async () => {
    const storage = await bootstrapControlWindow();
    expect(steps).toEqual(["storage themed=true", "migrate"]);
    expect(migrateLegacyTokens).toHaveBeenCalledWith(storage);
    expect(storage).not.toBe(memoryKeyValueStorage);
  });

  it("falls back to the in-memory token storage when the credential-store storage cannot be made", async () => {
    createKeychainStorage.mockRejectedValueOnce(new Error("commands module failed to load"));
    const storage = await bootstrapControlWindow();
    expect(storage).toBe(memoryKeyValueStorage);
    expect(logError).toHaveBeenCalledWith("bootstrap: token storage unavailable; sign-in tokens kept in memory", {
      error: "commands module failed to load",
    });
    expect(steps.at(-1)).toBe("migrate");
    expect(migrateLegacyTokens).toHaveBeenCalledWith(memoryKeyValueStorage);
    expect(themed()).toBe(true);
  });

  it("logs a failed token move at error and goes on", async () => {
    migrateLegacyTokens.mockRejectedValueOnce("keychain_set failed: store locked");
    const storage = await bootstrapControlWindow();
    expect(logError).toHaveBeenCalledWith("bootstrap: legacy sign-in tokens not moved", {
      error: "keychain_set failed: store locked",
    });
    expect(storage).not.toBe(memoryKeyValueStorage);
    expect(themed()).toBe(true);
  });
});
