import { describe, expect, it } from "vitest";
import { pickTexts } from "./captionTexts";

describe("pickTexts", () => {
  const bundle = {
    overlay: { demoWatermark: "DEMO", demo: "Demo", count: "{{count}} watching", count_other: "{{count}} watch" },
    auth: { signIn: "Sign in" },
    flat: "Flat",
  };

  it.each([
    ["a nested key alone, not its neighbours", ["overlay.demoWatermark"], { overlay: { demoWatermark: "DEMO" } }],
    [
      "a key with its plural forms",
      ["overlay.count"],
      { overlay: { count: "{{count}} watching", count_other: "{{count}} watch" } },
    ],
    ["a key at the top", ["flat"], { flat: "Flat" }],
    ["nothing for keys the bundle lacks", ["overlay.missing", "missing.group"], {}],
  ])("keeps %s", (_, keys, picked) => {
    expect(pickTexts(bundle, keys)).toEqual(picked);
  });
});
