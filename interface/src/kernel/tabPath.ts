// Browser-source addresses: "/tab/<tabId>" for a tab's composite feed, "/tab/<tabId>/overlay/<overlayId>" for one
// overlay. Only the path counts; query and fragment are the caller's to drop.

export interface TabPath {
  tabId: string;
  overlayId: string | null;
}

/** Component decoding; a malformed escape gives null, so such a path counts as no tab path. */
function decodePiece(piece: string): string | null {
  try {
    return decodeURIComponent(piece);
  } catch {
    return null;
  }
}

export function parseTabPath(path: string): TabPath | null {
  const pieces = path.split("/").filter((piece) => piece.length > 0);
  if (pieces[0] !== "tab") return null;
  if (pieces.length === 2) {
    const tabId = decodePiece(pieces[1]);
    return tabId === null ? null : { tabId, overlayId: null };
  }
  if (pieces.length === 4 && pieces[2] === "overlay") {
    const tabId = decodePiece(pieces[1]);
    const overlayId = decodePiece(pieces[3]);
    return tabId === null || overlayId === null ? null : { tabId, overlayId };
  }
  return null;
}

/**
 * An address under "/tab/": a browser source's, whether or not the rest names a tab. One that does not loads the
 * browser source too, which then shows nothing, never the control panel.
 */
export function isBrowserSourcePath(path: string): boolean {
  return path.split("/").find((piece) => piece.length > 0) === "tab";
}
