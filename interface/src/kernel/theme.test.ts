import { afterEach, describe, expect, it } from "vitest";
import { applyBrandTheme, brandPalette, DEFAULT_BRAND_PALETTE, hexToRgbTriplet } from "./theme";

afterEach(() => document.documentElement.removeAttribute("style"));

describe("brandPalette", () => {
  it.each([
    ["Brevant Overlay", "#22c55e"],
    ["BREVANT", "#22c55e"],
    ["my brevant app", "#22c55e"],
    ["Linquora", "#6366f1"],
    ["", "#6366f1"],
  ])("%j has the accent %s", (name, accent) => {
    expect(brandPalette(name).accent).toBe(accent);
  });
});

describe("hexToRgbTriplet", () => {
  it.each([
    ["#FFCA08", "255 202 8"],
    ["#22c55e", "34 197 94"],
    ["#fff", "255 255 255"],
    ["#000000", "0 0 0"],
  ])("%s is %s", (colour, triplet) => {
    expect(hexToRgbTriplet(colour)).toBe(triplet);
  });
});

describe("applyBrandTheme", () => {
  it("puts the maker palette on the root element by default", () => {
    applyBrandTheme();
    const style = document.documentElement.style;
    expect(DEFAULT_BRAND_PALETTE).toEqual(brandPalette("Brevant Overlay"));
    expect(style.getPropertyValue("--color-brand")).toBe("#22c55e");
    expect(style.getPropertyValue("--color-brand-soft")).toBe("#4ade80");
    expect(style.getPropertyValue("--color-brand-strong")).toBe("#16a34a");
    expect(style.getPropertyValue("--color-gold")).toBe("#FFCA08");
    expect(style.getPropertyValue("--color-gold-soft")).toBe("#facc15");
    expect(style.getPropertyValue("--color-brand-rgb")).toBe("34 197 94");
    expect(style.getPropertyValue("--color-gold-rgb")).toBe("255 202 8");
    expect(style.getPropertyValue("--color-accent-rgb")).toBe("255 202 8");
  });

  it("changes only the element it is given", () => {
    const element = document.createElement("div");
    applyBrandTheme(brandPalette("Linquora"), element);
    expect(element.style.getPropertyValue("--color-gold-rgb")).toBe("244 63 94");
    expect(document.documentElement.getAttribute("style")).toBeNull();
  });
});
