// The audience's join link of a session on the region's web frontend.

/** The frontend address less one trailing "/", "/join/" and the percent-encoded id, and the region query. */
export function buildJoinUrl(
  frontendUrl: string | null | undefined,
  sessionId: string,
  country: string | null | undefined,
): string {
  const base = (frontendUrl ?? "").replace(/\/$/, "");
  const link = `${base}/join/${encodeURIComponent(sessionId)}`;
  const region = (country ?? "").trim();
  return region ? `${link}?region=${region.toUpperCase()}` : link;
}

/** Starts a browser download of the address under that file name. */
export function downloadFile(address: string, fileName: string): void {
  const anchor = document.createElement("a");
  anchor.href = address;
  anchor.download = fileName;
  anchor.click();
}
