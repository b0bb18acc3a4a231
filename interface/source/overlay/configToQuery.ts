// The address query of an overlay's window in the browser-source page, from the config frame that made the
// overlay known. Geometry and OBS size stay out: a browser source's size is its own.
import type { DiscoveredOverlay } from "./obsFeedClient";

const JSON_KEYS = ["appearance", "position", "composition"] as const;

export function configToQuery(overlay: DiscoveredOverlay): string {
  const config = overlay.configPayload;
  const query = new URLSearchParams();
  query.set("overlayId", overlay.overlayId);
  query.set("sessionId", overlay.sessionId);
  if (typeof config.language === "string") query.set("language", config.language);
  if (typeof config.overlayType === "string") query.set("type", config.overlayType);
  if (typeof config.demo === "boolean") query.set("demo", config.demo ? "1" : "0");
  for (const key of JSON_KEYS) {
    if (Object.hasOwn(config, key)) query.set(key, JSON.stringify(config[key] ?? null));
  }
  return `?${query.toString()}`;
}
