// Shown while a take-over waits for the other computer to let go of the session.
import { useRef } from "react";
import { useTranslation } from "react-i18next";
import { Button, Dialog } from "../../kit";

export interface TakeoverDialogProps {
  waitSeconds?: number | null;
  onCancel: () => void;
}

/** The waiting text, with the announced wait in parentheses when there is one. */
export function takeoverText(waiting: string, waitSeconds: number | null | undefined): string {
  return typeof waitSeconds === "number" && waitSeconds !== 0 ? `${waiting} (${waitSeconds}s)` : waiting;
}

export function TakeoverDialog({ waitSeconds, onCancel }: TakeoverDialogProps) {
  const { t } = useTranslation("common");
  const cancel = useRef<HTMLButtonElement>(null);
  return (
    <Dialog
      title={t("takeover.title")}
      onClose={onCancel}
      initialFocusRef={cancel}
      actions={
        <Button ref={cancel} variant="secondary" onClick={onCancel}>
          {t("takeover.cancel")}
        </Button>
      }
    >
      <p>{takeoverText(t("takeover.waiting"), waitSeconds)}</p>
    </Dialog>
  );
}
