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
    return { rendered: Promise.resolve() };
  });
});

afterEach(() => {
  vi.useRealTimers();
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
    await import("./pageRouter");
    await vi.waitFor(() => expect(loaded).toEqual([entry]));
  });

  it("asks again for a browser-source entry that failed to load", async () => {
    vi.useFakeTimers();
    // The failed load's warning is awaited as it comes, leaving the fake clock where it is (vi.waitFor would move
    // it on): however long a busy machine takes over the import, only the case's time limit ends the wait.
    let warned!: () => void;
    const warning = new Promise<void>((resolve) => (warned = resolve));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => warned());
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    let attempts = 0;
    vi.doMock("../source/overlay/obsMain", () => {
      attempts += 1;
      if (attempts === 1) throw new Error("Failed to fetch dynamically imported module");
      loaded.push("obsMain");
      return { rendered: Promise.resolve() };
    });
    window.history.replaceState(null, "", "/tab/t1");
    await import("./pageRouter");
    await warning;
    expect(warn).toHaveBeenCalledTimes(1);
    expect(loaded).toEqual([]);
    await vi.advanceTimersByTimeAsync(1_000);
    await vi.waitFor(() => expect(loaded).toEqual(["obsMain"]));
  });

  it("stops the server's refresh of a browser source once the page has loaded and its entry has rendered", async () => {
    const stop = vi.spyOn(window, "stop").mockImplementation(() => undefined);
    // The pages the tests before loaded still wait for their load event: it comes for them first.
    window.dispatchEvent(new Event("load"));
    await new Promise((resolve) => setTimeout(resolve, 10));
    stop.mockClear();
    let render!: () => void;
    const rendered = new Promise<void>((resolve) => (render = resolve));
    vi.doMock("../source/overlay/obsMain", () => ({ rendered }));
    window.history.replaceState(null, "", "/tab/t1");
    await import("./pageRouter");
    window.dispatchEvent(new Event("load"));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(stop).not.toHaveBeenCalled();
    render();
    await vi.waitFor(() => expect(stop).toHaveBeenCalledTimes(1));
  });

  it("cancels every reload the server's refresh starts in a browser source, and no other navigation", async () => {
    const navigation = new EventTarget();
    Object.defineProperty(window, "navigation", { value: navigation, configurable: true });
    try {
      window.history.replaceState(null, "", "/tab/t1");
      await import("./index");
      const navigate = (navigationType: string) => {
        const event = Object.assign(new Event("navigate", { cancelable: true }), { navigationType });
        navigation.dispatchEvent(event);
        return event.defaultPrevented;
      };
      expect(["reload", "reload", "push", "replace", "traverse"].map(navigate)).toEqual([
        true,
        true,
        false,
        false,
        false,
      ]);
    } finally {
      Reflect.deleteProperty(window, "navigation");
    }
  });

  it("logs the page load without the query", async () => {
    const info = vi.mocked(console.info);
    window.history.replaceState(null, "", "/tab/t1?t=secret");
    await import("./pageRouter");
    await vi.waitFor(() => expect(info).toHaveBeenCalledWith("#1 page: loaded (path=/tab/t1 root=browser-source)"));
  });
});

describe("the page's first script", () => {
  it("asks again for the window router until it comes, holding off the refresh meanwhile", async () => {
    vi.useFakeTimers();
    const navigation = new EventTarget();
    Object.defineProperty(window, "navigation", { value: navigation, configurable: true });
    let failed!: () => void;
    const failure = new Promise<void>((resolve) => (failed = resolve));
    vi.spyOn(console, "warn").mockImplementation(() => failed());
    let attempts = 0;
    vi.doMock("./pageRouter", () => {
      attempts += 1;
      if (attempts === 1) throw new Error("Failed to fetch dynamically imported module");
      loaded.push("pageRouter");
      return {};
    });
    try {
      window.history.replaceState(null, "", "/tab/t1");
      await import("./index");
      await failure;
      const reload = Object.assign(new Event("navigate", { cancelable: true }), { navigationType: "reload" });
      navigation.dispatchEvent(reload);
      expect([loaded, reload.defaultPrevented]).toEqual([[], true]);
      await vi.advanceTimersByTimeAsync(1_000);
      await vi.waitFor(() => expect(loaded).toEqual(["pageRouter"]));
    } finally {
      Reflect.deleteProperty(window, "navigation");
    }
  });
});
