import { describe, expect, it, vi } from "vitest";
import { buildOverlayConfig } from "../model/overlayConfig";
import {
  OVERLAY_LAYOUTS_KEY,
  OverlayLayoutStore,
  layoutStorage,
  type LayoutScope,
  type OverlayLayoutItem,
} from "./overlayLayoutStore";
import { defaultComposition } from "../model/overlayModel";

const scopeA: LayoutScope = { environment: "prod", region: "eu", userId: "host-a" };
const scopeB: LayoutScope = { ...scopeA, userId: "host-b" };

function storage(initial?: unknown) {
  const page = new Map<string, string>();
  if (initial !== undefined) page.set(OVERLAY_LAYOUTS_KEY, JSON.stringify(initial));
  const stored = {
    getItem: (key: string) => page.get(key) ?? null,
    setItem: vi.fn((key: string, value: string) => void page.set(key, value)),
  };
  return {
    page,
    stored,
    store: () => new OverlayLayoutStore(layoutStorage(stored as unknown as Storage)),
    read: () => JSON.parse(page.get(OVERLAY_LAYOUTS_KEY) ?? "null"),
  };
}

const storedItem = (fields: Record<string, unknown> = {}) => ({
  type: "translation",
  language: "de",
  appearance: {},
  position: { preset: "bottom-left" },
  ...fields,
});
const overlay = (overlayId: string, sessionId = "s1") =>
  buildOverlayConfig({ sessionId, overlayId, language: "de" }, undefined, []);

describe("hydrate", () => {
  it("completes items without an output id or composition and writes them back, so the next load finds the same ids", () => {
    const fixture = storage([
      { id: "l1", name: "Main", venueId: "v1", items: [storedItem({ geometry: { width: 10 } })] },
    ]);
    const store = fixture.store();
    store.hydrate();
    const [item] = store.layouts[0].items;
    expect(item.outputId).toMatch(/[0-9a-f-]{36}/);
    expect(item.composition).toEqual(defaultComposition("translation", "de"));
    expect(item.geometry).toEqual({ width: 320, height: 360 });
    expect(item.windowPosition).toBeNull();
    expect(store.hydrateError).toBeNull();
    const again = fixture.store();
    again.hydrate();
    expect(again.layouts[0].items[0].outputId).toBe(item.outputId);
    store.hydrate();
    expect(fixture.stored.setItem).toHaveBeenCalledOnce();
  });

  it.each([
    ["a layout without venueId", { id: "bad", name: "x", items: [] }],
    [
      "an item of an unknown type",
      { id: "l2", venueId: "v1", name: "y", items: [storedItem({ outputId: "o9", type: "banner", composition: {} })] },
    ],
    [
      "an item without position",
      {
        id: "l3",
        venueId: "v1",
        name: "z",
        items: [{ ...storedItem({ outputId: "o9", composition: {} }), position: undefined }],
      },
    ],
  ])("skips %s, reports it, and leaves storage as it was", (_case, malformed) => {
    const good = {
      id: "l1",
      name: "Main",
      venueId: "v1",
      items: [storedItem({ outputId: "o1", composition: { showCaptions: true, languages: ["de"] } })],
    };
    const fixture = storage([good, malformed]);
    const store = fixture.store();
    store.hydrate();
    expect(store.hydrateError).toBe("malformed-layout");
    expect(store.list("v1").map((layout) => layout.id)).toContain("l1");
    expect(
      store
        .list("v1")
        .find((layout) => layout.id === "l1")
        ?.items.map((item) => item.outputId),
    ).toEqual(["o1"]);
    expect(fixture.stored.setItem).not.toHaveBeenCalled();
  });

  it.each([["not json"], ['{"a":1}']])("reads %s as no layouts", (text) => {
    const fixture = storage();
    fixture.page.set(OVERLAY_LAYOUTS_KEY, text);
    const store = fixture.store();
    store.hydrate();
    expect(store.layouts).toEqual([]);
    expect(store.hydrateError).toBeNull();
  });
});

describe("saving and listing", () => {
  it("lists per venue and host; a layout saved without a scope is hidden once one is known", () => {
    const store = storage().store();
    store.save({ name: " Sunday ", venueId: "v1", scope: scopeA, overlays: [overlay("o1")] });
    store.save({ name: "Sunday", venueId: "v1", scope: scopeB, overlays: [] });
    store.save({ name: "Old", venueId: "v1", overlays: [] });
    store.save({ name: "Elsewhere", venueId: "v2", scope: scopeA, overlays: [] });
    expect(store.list("v1", scopeA).map((layout) => layout.name)).toEqual(["Sunday"]);
    expect(store.list("v1", scopeB)).toHaveLength(1);
    expect(store.list("v1")).toHaveLength(3);
    const [a, b] = store.list("v1");
    expect(a.id).not.toBe(b.id);
    expect(a.items[0]).toMatchObject({ outputId: "o1", type: "translation", language: "de", windowPosition: null });
  });

  it("reads the stored layouts before a save, update or remove that comes first", () => {
    const stored = [{ id: "kept", name: "Kept", venueId: "v1", items: [] }];
    for (const change of [
      (store: OverlayLayoutStore) => store.save({ name: "New", venueId: "v1", overlays: [] }),
      (store: OverlayLayoutStore) => store.update("kept", { name: "Renamed", overlays: [] }),
      (store: OverlayLayoutStore) => store.remove("other"),
    ]) {
      const fixture = storage(stored);
      change(fixture.store());
      expect(fixture.read().map((layout: { id: string }) => layout.id)).toContain("kept");
    }
  });

  it("fails a change whose write fails while keeping it in memory", () => {
    const fixture = storage();
    fixture.stored.setItem.mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    const store = fixture.store();
    expect(() => store.save({ name: "Big", venueId: "v1", overlays: [] })).toThrow("QuotaExceededError");
    expect(store.layouts.map((layout) => layout.name)).toEqual(["Big"]);
    expect(store.update("missing", { name: "x", overlays: [] })).toBeUndefined();
  });
});

describe("apply", () => {
  it("adds the items in order, stops at a failing one, and honours the scope only when given", async () => {
    const store = storage().store();
    const layout = store.save({
      name: "Three",
      venueId: "v1",
      scope: scopeA,
      overlays: [overlay("o1"), overlay("o2"), overlay("o3")],
    });
    const added: string[] = [];
    const add = async (item: OverlayLayoutItem) => {
      if (item.outputId === "o2") throw new Error("window refused");
      added.push(item.outputId);
    };
    await expect(store.apply(layout.id, "s9", add, scopeA)).rejects.toThrow("window refused");
    expect(added).toEqual(["o1"]);
    added.length = 0;
    await store.apply(layout.id, "s9", add, scopeB);
    await store.apply("missing", "s9", add);
    expect(added).toEqual([]);
    await expect(store.apply(layout.id, "s9", async (item) => void added.push(item.outputId))).resolves.toBeUndefined();
    expect(added).toEqual(["o1", "o2", "o3"]);
  });
});
