// Values placed inside translated text keep their own reading order in a right-to-left language: ids,
// addresses and codes read left to right; a time reads in the direction of its first letter, left to right
// when it has none ("12:30"), so a time written in Arabic keeps its own order too. Unicode isolates, so the
// value neither takes part in nor disturbs the order of the text around it.
const LEFT_TO_RIGHT_ISOLATE = "\u2066";
const FIRST_STRONG_ISOLATE = "\u2068";
const POP_DIRECTIONAL_ISOLATE = "\u2069";

export const leftToRight = (value: string): string => `${LEFT_TO_RIGHT_ISOLATE}${value}${POP_DIRECTIONAL_ISOLATE}`;

export const ownDirection = (value: string): string => `${FIRST_STRONG_ISOLATE}${value}${POP_DIRECTIONAL_ISOLATE}`;

/**
 * A width and a height for a text that writes them "{{width}} x {{height}}", as every language's size texts do:
 * the isolate opens before the width and closes after the height, so the size reads left to right as one
 * ("1920 x 1080") in a right-to-left text, where its "x" would otherwise take the height away from the width.
 */
export const leftToRightSize = (width: number, height: number): { width: string; height: string } => ({
  width: `${LEFT_TO_RIGHT_ISOLATE}${width}`,
  height: `${height}${POP_DIRECTIONAL_ISOLATE}`,
});
