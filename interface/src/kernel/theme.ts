// The brand colours of the design tokens, derived from the application name.

export interface BrandPalette {
  accent: string;
  accentSoft: string;
  accentStrong: string;
  gold: string;
  goldSoft: string;
}

const MAKER_PALETTE: BrandPalette = {
  accent: "#22c55e",
  accentSoft: "#4ade80",
  accentStrong: "#16a34a",
  gold: "#FFCA08",
  goldSoft: "#facc15",
};

const OTHER_PALETTE: BrandPalette = {
  accent: "#6366f1",
  accentSoft: "#818cf8",
  accentStrong: "#4f46e5",
  gold: "#f43f5e",
  goldSoft: "#fb7185",
};

export function brandPalette(appName: string): BrandPalette {
  return /brevant/i.test(appName) ? MAKER_PALETTE : OTHER_PALETTE;
}

export const DEFAULT_BRAND_PALETTE: BrandPalette = brandPalette("Brevant");

/** "#rrggbb" or "#rgb" as "r g b" in decimal, for tokens written rgb(var(--x-rgb) / alpha). */
export function hexToRgbTriplet(colour: string): string {
  const digits = colour.replace("#", "");
  const full = digits.length === 3 ? [...digits].map((digit) => digit + digit).join("") : digits;
  const value = Number.parseInt(full, 16);
  return [(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff].join(" ");
}

export function applyBrandTheme(palette: BrandPalette = DEFAULT_BRAND_PALETTE, element?: HTMLElement): void {
  const style = (element ?? document.documentElement).style;
  style.setProperty("--color-brand", palette.accent);
  style.setProperty("--color-brand-soft", palette.accentSoft);
  style.setProperty("--color-brand-strong", palette.accentStrong);
  style.setProperty("--color-gold", palette.gold);
  style.setProperty("--color-gold-soft", palette.goldSoft);
  style.setProperty("--color-brand-rgb", hexToRgbTriplet(palette.accent));
  style.setProperty("--color-gold-rgb", hexToRgbTriplet(palette.gold));
  style.setProperty("--color-accent-rgb", hexToRgbTriplet(palette.gold));
}
