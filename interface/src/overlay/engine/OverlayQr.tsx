// The QR code of a join link, with an optional caption below it.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { generateQrDataUrl } from "./qrCode";

export type QrGenerator = (text: string) => Promise<string | null>;

export interface OverlayQrProps {
  url: string;
  caption: string;
  generateQr?: QrGenerator;
}

export function OverlayQr({ url, caption, generateQr = generateQrDataUrl }: OverlayQrProps) {
  const { t } = useTranslation();
  const [image, setImage] = useState<{ url: string; dataUrl: string | null } | null>(null);
  useEffect(() => {
    let current = true;
    void generateQr(url).then(
      (dataUrl) => {
        if (current) setImage({ url, dataUrl });
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [url, generateQr]);
  const dataUrl = image?.url === url ? image.dataUrl : null;
  return (
    <div className="overlay-window__qr">
      {dataUrl ? <img src={dataUrl} alt={t("overlay.joinUrl")} /> : null}
      {caption ? <p className="overlay-window__custom-text">{caption}</p> : null}
    </div>
  );
}
