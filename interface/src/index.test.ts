import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const loaded: string[] = [];

beforeEach(() => {
  vi.resetModules();
  loaded.length = 0;
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.doMock("./app/appMain", () => {
    loaded.push("appMain");
    return {};
  });
  vi.doMock("../source/overlay/obsMain", () => {
    loaded.push("obsMain");
    return {};
  });
});

afterEach(() => {
  window.history.replaceState(null, "", "/");
  vi.restoreAllMocks();
});

describe("the window router", () => {
  it.each([
    ["/index.html", "appMain"],
    ["/?window=overlay", "appMain"],
    ["/tab/t1?t=secret", "obsMain"],
    ["/tab/t1/overlay/o1", "obsMain"],
    ["/tab/%E0%A4%A", "obsMain"],
  ])("%s loads %s alone", async (address, entry) => {
    window.history.replaceState(null, "", address);
    await import("./index");
    await vi.waitFor(() => expect(loaded).toEqual([entry]));
  });

  it("logs the page load without the query", async () => {
    const info = vi.mocked(console.info);
    window.history.replaceState(null, "", "/tab/t1?t=secret");
    await import("./index");
    await vi.waitFor(() => expect(info).toHaveBeenCalledWith("#1 page: loaded (path=/tab/t1 root=browser-source)"));
  });
});
