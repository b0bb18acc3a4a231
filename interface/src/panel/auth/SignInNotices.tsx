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
 * A session this computer hosts that the page has not taken up yet: which session is still live, and what the
 * host can do about it. While the host is signed in the page takes it up by itself (once the service answers);
 * otherwise the host signs in again.
 */
export function HostingStillLiveNotice({ sessionName, signedIn }: { sessionName: string; signedIn: boolean }) {
  const { t } = useTranslation("common");
  return (
    <section className="hosting-still-live" role="status">
      <p className="hosting-still-live-title">{t("auth.hostingStillLive", { name: sessionName })}</p>
      <p>{t(signedIn ? "auth.hostingStillLiveResumes" : "auth.hostingStillLiveWhatToDo")}</p>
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

/**
 * A profile or venue load that failed: its text, not a verdict on the host, that it is made again, and the way out.
 * While a hosted session is still live the way out is not what the host should do first: it is offered, not urged.
 */
export function LoadFailure({
  message,
  onSignOut,
  hostingStillLive = false,
  windowApi,
}: {
  message: string;
  onSignOut: () => void;
  hostingStillLive?: boolean;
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
        <Button variant={hostingStillLive ? "secondary" : "primary"} onClick={onSignOut}>
          {t("auth.signOut")}
        </Button>
      </Panel>
    </section>
  );
}
