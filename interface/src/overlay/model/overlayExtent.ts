// How much room an overlay's content takes: the height of its stack of widgets as the caption style sheet draws
// them (overlayWindow.css), for the caption window sized to it and the browser source that must hold it.
import {
  captionLanguagesOf,
  type OverlayAppearance,
  type OverlayComposition,
  type OverlayConfig,
  type OverlayGeometry,
} from "./overlayModel";

/** The size of the composite browser source, which every overlay of the tab shares. */
export const COMPOSITE_SOURCE_SIZE: OverlayGeometry = { width: 1920, height: 1080 };
/** Room kept between the content and the far edge of what holds it. */
export const CONTENT_MARGIN_PX = 16;

/** The widest the stack draws (overlay-window__placement). */
export const CONTENT_MAX_WIDTH_PX = 1200;
const STACK_GAP_PX = 8;
/** A caption box's padding above and below its lines. */
const CAPTION_BOX_PADDING_PX = 36;
/** The sub-label under a caption box: its 8-px margin and one line at the page's line height (1.5). */
const SUB_LABEL_MARGIN_PX = 8;
const SUB_LABEL_LINE_HEIGHT = 1.5;
/** One line of 22 px text at line height 1.2 with 8 px of padding above and below (count, info, custom text). */
const TEXT_WIDGET_PX = 43;
/** The flag list: the flag, the code and the count, 16 px at line height 1.2, 4 px apart, with the padding. */
const FLAGS_PX = 82;
/** The QR block: a 180-px image in 8 px of white, with the block's padding. */
const QR_PX = 212;

type Extent = Pick<OverlayConfig, "composition" | "appearance" | "language">;

/** A caption box holds its whole line budget whatever it shows, so its height follows from the appearance. */
export function captionBoxHeight({
  maxLines,
  fontSizePx,
  lineHeight,
}: Pick<OverlayAppearance, "maxLines" | "fontSizePx" | "lineHeight">): number {
  return Math.round(maxLines * fontSizePx * lineHeight + CAPTION_BOX_PADDING_PX);
}

/** The heights of the stack's widgets, top to bottom. */
function widgetHeights(composition: OverlayComposition, appearance: OverlayAppearance, language: string): number[] {
  const heights: number[] = [];
  if (composition.showViewerCount) heights.push(TEXT_WIDGET_PX);
  if (composition.showFlags || composition.showLanguageStats) heights.push(FLAGS_PX);
  if (composition.showSessionInfo) heights.push(TEXT_WIDGET_PX);
  if (composition.showQr) heights.push(QR_PX + (composition.customText ? TEXT_WIDGET_PX : 0));
  else if (composition.customText) heights.push(TEXT_WIDGET_PX);
  const captionBox = [captionBoxHeight(appearance)];
  if (appearance.subLabelText) {
    captionBox.push(SUB_LABEL_MARGIN_PX + Math.ceil(appearance.subLabelFontSizePx * SUB_LABEL_LINE_HEIGHT));
  }
  for (const _language of captionLanguagesOf(composition, language)) heights.push(...captionBox);
  return heights;
}

/** The height of the overlay's stack of widgets. */
export function contentHeight({ composition, appearance, language }: Extent): number {
  const heights = widgetHeights(composition, appearance, language);
  return heights.reduce((sum, height) => sum + height, 0) + STACK_GAP_PX * Math.max(0, heights.length - 1);
}

/**
 * The browser-source size that holds the overlay whole at its place: its OBS size, made taller where its
 * distance from its edge and its content need more.
 */
export function browserSourceSize(config: Pick<OverlayConfig, "obsSize" | "position"> & Extent): OverlayGeometry {
  const needed = config.position.y + contentHeight(config) + CONTENT_MARGIN_PX;
  return { width: config.obsSize.width, height: Math.max(config.obsSize.height, needed) };
}

/** Whether the overlay's browser source is a lower third: a caption bar, its content placed from the bottom. */
export function isLowerThird({ obsSize, position }: Pick<OverlayConfig, "obsSize" | "position">): boolean {
  return obsSize.preset === "caption" && position.verticalAnchor === "bottom";
}
