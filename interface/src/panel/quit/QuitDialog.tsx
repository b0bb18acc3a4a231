// Asks what happens to the hosted sessions when the host quits while some are live. When the shell refuses
// the exit with none live (something else still holds quit protection), it says so and offers to quit anyway;
// a hosted session the page has not taken up again (after it was loaded anew) is named, with what quitting
// leaves behind.
// When a way out could not release every session, quitting anyway is offered too, saying what it leaves behind.
// While a way out waits for the service to release the sessions, it says so.
import { useRef, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { Button, Dialog, Spinner } from "../../kit";

export interface QuitDialogProps {
  liveSessionCount: number;
  /** The session, live perhaps, that the page has not taken up again. */
  notTakenUp?: string | null;
  unreleased?: boolean;
  /** A way out is under way, waiting for the service. */
  releasing?: boolean;
  onMinimizeToTray: () => void;
  onExitHostingAndQuit: () => void;
  onEndSessionsAndQuit: () => void;
  onQuitAnyway: () => void;
  onCancel: () => void;
}

export function QuitDialog({
  liveSessionCount,
  notTakenUp = null,
  unreleased = false,
  releasing = false,
  onMinimizeToTray,
  onExitHostingAndQuit,
  onEndSessionsAndQuit,
  onQuitAnyway,
  onCancel,
}: QuitDialogProps) {
  const { t } = useTranslation("common");
  const minimize = useRef<HTMLButtonElement>(null);
  const live = liveSessionCount > 0;
  // Enter anywhere in the dialog, whichever button has the focus, is the safe choice.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    onMinimizeToTray();
  };
  return (
    <Dialog
      title={t(live || notTakenUp ? "quit.title" : "quit.titleNothingLive")}
      onClose={onCancel}
      initialFocusRef={minimize}
      onKeyDown={onKeyDown}
      className="quit-dialog"
      size="md"
      actions={
        <>
          <Button ref={minimize} variant="primary" onClick={onMinimizeToTray}>
            {t("quit.minimizeToTray")}
          </Button>
          {live ? (
            <>
              <Button variant="danger" disabled={releasing} onClick={onExitHostingAndQuit}>
                {t("quit.exitHostingAndQuit")}
              </Button>
              <Button variant="danger" disabled={releasing} onClick={onEndSessionsAndQuit}>
                {t("quit.endSessionsAndQuit")}
              </Button>
            </>
          ) : null}
          {!live || unreleased ? (
            <Button variant="danger" onClick={onQuitAnyway}>
              {t("quit.quitAnyway")}
            </Button>
          ) : null}
          <Button variant="secondary" onClick={onCancel}>
            {t("quit.cancel")}
          </Button>
        </>
      }
    >
      <p>
        {live
          ? t("quit.liveSessions", { count: liveSessionCount })
          : notTakenUp
            ? t("quit.notTakenUp", { name: notTakenUp })
            : t("quit.nothingLive")}
      </p>
      {releasing ? (
        <p role="status" className="quit-dialog-releasing">
          <Spinner /> {t("quit.releasing")}
        </p>
      ) : null}
      {unreleased && !releasing ? <p role="alert">{t("quit.releaseFailed")}</p> : null}
    </Dialog>
  );
}
