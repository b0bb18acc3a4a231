// The ground of a caption box: its colour at the box's opacity.

const HEX = /^(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;
const RGB = /^rgb\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*\)$/i;

/**
 * "#rgb", "#rrggbb" (the "#" optional) and "rgb(r, g, b)" become rgba with the opacity (percent, clamped to
 * 0..100); any other colour is used unchanged, without transparency.
 */
export function captionBackground(colour: string, opacityPercent: number): string {
  const alpha = Math.min(100, Math.max(0, opacityPercent)) / 100;
  const trimmed = colour.trim();
  const digits = trimmed.replace("#", "");
  if (HEX.test(digits)) {
    const full = digits.length === 3 ? [...digits].map((digit) => digit + digit).join("") : digits;
    const channels = [0, 2, 4].map((offset) => Number.parseInt(full.slice(offset, offset + 2), 16));
    return `rgba(${channels.join(", ")}, ${alpha})`;
  }
  const rgb = RGB.exec(trimmed);
  if (rgb) return `rgba(${rgb[1]}, ${rgb[2]}, ${rgb[3]}, ${alpha})`;
  return colour;
}
