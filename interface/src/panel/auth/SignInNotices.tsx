// The full-screen notices of the sign-in: each draws the window's buttons, since the window has no decorations.
import { useTranslation } from "react-i18next";
import { AuthDragStrip, Button, Panel, type WindowApiLoader } from "../../kit";

/**
 * The sign-in the service no longer accepts: the host signs in again, and a hosted session stays live, named when
 * the page knows which.
 */
export function SessionExpiredNotice({
  hosting,
  hostedSessionName = null,
  onSignInAgain,
  windowApi,
}: {
  hosting: boolean;
  hostedSessionName?: string | null;
  onSignInAgain: () => void;
  windowApi?: WindowApiLoader;
}) {
  const { t } = useTranslation("common");
  return (
    <>
      <AuthDragStrip windowApi={windowApi} />
      <section className="session-expired" role="dialog" aria-modal="true" aria-labelledby="session-expired-title">
        <h2 id="session-expired-title">{t("auth.sessionExpiredTitle")}</h2>
        <p>{t("auth.sessionExpiredMessage")}</p>
        {hostedSessionName ? <p>{t("auth.hostingStillLive", { name: hostedSessionName })}</p> : null}
        {hosting || hostedSessionName ? <p>{t("auth.sessionExpiredHosting")}</p> : null}
        <Button variant="primary" onClick={onSignInAgain}>
          {t("auth.signInAgain")}
        </Button>
      </section>
    </>
  );
}

/**
 * A session this computer hosts that the page cannot take up while the host is not signed in, or not let in:
 * which session is still live, and what the host can do about it.
 */
export function HostingStillLiveNotice({ sessionName }: { sessionName: string }) {
  const { t } = useTranslation("common");
  return (
    <section className="hosting-still-live" role="status">
      <p className="hosting-still-live-title">{t("auth.hostingStillLive", { name: sessionName })}</p>
      <p>{t("auth.hostingStillLiveWhatToDo")}</p>
    </section>
  );
}

/** The captions that a lost sign-in paused: they wait for the host to sign in again. */
export function CaptionsPausedNotice() {
  const { t } = useTranslation("common");
  return (
    <section className="hosting-still-live captions-paused" role="status">
      <p>{t("auth.captionsPaused")}</p>
    </section>
  );
}

/** The wait for the sign-in check or the host's profile and venues. */
export function CheckingSession({ windowApi }: { windowApi?: WindowApiLoader }) {
  const { t } = useTranslation("common");
  return (
    <>
      <AuthDragStrip windowApi={windowApi} />
      <p className="control-panel-waiting">{t("app.checkingSession")}</p>
    </>
  );
}

/** A profile or venue load that failed: its text, not a verdict on the host, that it is made again, and the way out. */
export function LoadFailure({
  message,
  onSignOut,
  windowApi,
}: {
  message: string;
  onSignOut: () => void;
  windowApi?: WindowApiLoader;
}) {
  const { t } = useTranslation("common");
  return (
    <section className="host-gate">
      <AuthDragStrip windowApi={windowApi} />
      <Panel>
        <p className="host-gate-error" role="alert">
          {message}
        </p>
        <p>{t("auth.loadRetrying")}</p>
        <Button variant="primary" onClick={onSignOut}>
          {t("auth.signOut")}
        </Button>
      </Panel>
    </section>
  );
}
