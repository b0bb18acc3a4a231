// A caption window's address and the options it is created with: everything the window needs before its first
// config event arrives.
import { overlayWindowLabel, type OverlayConfig } from "../model/overlayModel";
import { captionWindowSize } from "./captionWindowPlace";

/** The page address: "/" and the overlay's settings as a form-encoded query, keys in a fixed order. */
export function captionWindowAddress(config: OverlayConfig): string {
  const query = new URLSearchParams([
    ["window", "overlay"],
    ["overlayId", config.overlayId],
    ["sessionId", config.sessionId],
    ["language", config.language],
    ["type", config.type],
    ["demo", config.demo ? "1" : "0"],
    ["appearance", JSON.stringify(config.appearance)],
    ["position", JSON.stringify(config.position)],
    ["composition", JSON.stringify(config.composition)],
    ["geometry", JSON.stringify(config.geometry)],
  ]);
  return `/?${query.toString()}`;
}

/** What the shell creates a caption window with. */
export interface CaptionWindowOptions {
  url: string;
  title: string;
  width: number;
  height: number;
  x?: number;
  y?: number;
  transparent: true;
  alwaysOnTop: true;
  decorations: false;
  skipTaskbar: true;
  shadow: false;
}

export function captionWindowLabel(config: OverlayConfig): string {
  return overlayWindowLabel(config.sessionId, config.overlayId);
}

/**
 * Frameless, see-through, above everything and off the taskbar, the size of its content; placed where it last
 * stood, if anywhere.
 */
export function captionWindowOptions(config: OverlayConfig): CaptionWindowOptions {
  const options: CaptionWindowOptions = {
    url: captionWindowAddress(config),
    title: captionWindowLabel(config),
    ...captionWindowSize(config),
    transparent: true,
    alwaysOnTop: true,
    decorations: false,
    skipTaskbar: true,
    shadow: false,
  };
  if (config.windowPosition) {
    options.x = config.windowPosition.x;
    options.y = config.windowPosition.y;
  }
  return options;
}
