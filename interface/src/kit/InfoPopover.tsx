import { useId, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";

export interface InfoPopoverProps {
  label: string;
  body: string;
}

/** A round "i" that opens a short note. Escape inside it closes the note and nothing else (not a dialog). */
export function InfoPopover({ label, body }: InfoPopoverProps) {
  const { t } = useTranslation("common");
  const [open, setOpen] = useState(false);
  const noteId = `info-${useId()}`;
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !open) return;
    event.preventDefault();
    event.stopPropagation();
    setOpen(false);
  };
  return (
    <span className="info-popover" onKeyDown={onKeyDown}>
      <button
        type="button"
        className="info-popover-trigger"
        aria-label={t("helpers.moreAbout", { label })}
        aria-expanded={open}
        aria-controls={open ? noteId : undefined}
        onClick={() => setOpen((wasOpen) => !wasOpen)}
      >
        i
      </button>
      {open ? (
        <span className="info-popover-body" role="note" id={noteId}>
          {body}
        </span>
      ) : null}
    </span>
  );
}
