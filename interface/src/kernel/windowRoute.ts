// Which root a page renders, decided once per page load from its address.
import { isBrowserSourcePath } from "./tabPath";

export type PageRoot = "browser-source" | "caption-window" | "control-panel";

/** The first value of the query parameter "window", or null. */
export function windowQuery(search: string): string | null {
  return new URLSearchParams(search).get("window");
}

export function pageRoot(address: { pathname: string; search: string }): PageRoot {
  if (isBrowserSourcePath(address.pathname)) return "browser-source";
  return windowQuery(address.search) === "overlay" ? "caption-window" : "control-panel";
}

/** The control window's start-up runs in every application page but caption and QR windows. */
export function runsControlWindowStartup(search: string): boolean {
  const query = windowQuery(search);
  return query !== "overlay" && query !== "qr";
}
