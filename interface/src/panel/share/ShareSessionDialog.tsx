// The join QR code with its download, and the join link to copy.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { logger } from "../../kernel/logger";
import { Button, CopyableValue, Dialog } from "../../kit";
import { copyLogged, writeClipboardText } from "../overlays/overlayPorts";
import { downloadFile as browserDownload } from "./joinUrl";

export interface ShareSessionDialogProps {
  sessionId: string;
  joinUrl: string;
  qrDataUrl: string | null;
  onClose: () => void;
  copyToClipboard?: (text: string) => unknown;
  downloadFile?: (address: string, fileName: string) => void;
}

export const qrFileName = (sessionId: string) => `session-${sessionId}-qr.png`;

export function ShareSessionDialog({
  sessionId,
  joinUrl,
  qrDataUrl,
  onClose,
  copyToClipboard = writeClipboardText,
  downloadFile = browserDownload,
}: ShareSessionDialogProps) {
  const { t } = useTranslation("common");

  useEffect(() => {
    logger.info("ShareSessionDialog: opened", { sessionId });
    return () => logger.info("ShareSessionDialog: closed", { sessionId });
  }, [sessionId]);

  const download = (address: string) => {
    downloadFile(address, qrFileName(sessionId));
    logger.info("ShareSessionDialog: QR downloaded", { sessionId });
  };

  return (
    <Dialog
      title={t("workspace.shareSession")}
      closeLabel={t("dialog.close")}
      onClose={onClose}
      className="share-session-dialog"
    >
      {qrDataUrl ? (
        <div className="share-session-dialog__qr" data-testid="share-session-qr">
          <img
            className="share-session-dialog__qr-image"
            src={qrDataUrl}
            width={200}
            height={200}
            alt={t("workspace.qrAlt")}
          />
          <Button
            variant="ghost"
            size="sm"
            aria-label={t("workspace.downloadQrAriaLabel")}
            onClick={() => download(qrDataUrl)}
          >
            {t("workspace.downloadQr")}
          </Button>
        </div>
      ) : null}
      <CopyableValue
        label={t("workspace.joinLink")}
        value={joinUrl}
        copyButtonLabel={t("workspace.copy")}
        copyAriaLabel={t("workspace.copyJoinLink")}
        copyToClipboard={(text) =>
          copyLogged(copyToClipboard, text, logger, "ShareSessionDialog: copy failed", { sessionId })
        }
      />
    </Dialog>
  );
}
