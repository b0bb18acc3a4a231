// The settings of an overlay of the browser-source page, from the config frame that made the overlay known, read
// as a caption window reads its address. Geometry and OBS size stay out: a browser source's size is its own.
import { overlayAddressOf, type OverlayAddress } from "../../src/overlay/model/overlaySettings";
import type { DiscoveredOverlay } from "./obsFeedClient";

export function discoveredOverlayAddress({
  overlayId,
  sessionId,
  configPayload: config,
}: DiscoveredOverlay): OverlayAddress {
  return overlayAddressOf({
    overlayId,
    sessionId,
    demo: config.demo === true,
    language: config.language,
    type: config.overlayType,
    composition: config.composition,
    appearance: config.appearance,
    position: config.position,
  });
}
