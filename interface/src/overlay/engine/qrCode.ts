// QR codes of join links as PNG data URLs; the QR library loads on first use.

/** The QR code of the text (quiet zone 1 module, 256 pixels wide), or null for an empty text or on failure. */
export async function generateQrDataUrl(text: string): Promise<string | null> {
  if (!text) return null;
  try {
    const { toDataURL } = await import("qrcode");
    return await toDataURL(text, { margin: 1, width: 256 });
  } catch {
    return null;
  }
}
