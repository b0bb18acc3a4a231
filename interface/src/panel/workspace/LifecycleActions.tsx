// The session's lifecycle buttons for the controller's phase.
import { observer } from "mobx-react-lite";
import { useTranslation } from "react-i18next";
import { Button, Toolbar } from "../../kit";
import type { HostLifecycleController } from "./lifecycle";

export interface LifecycleActionsProps {
  controller: HostLifecycleController;
  sessionId: string;
  onBack: () => void;
  /** Removes the session's overlays once an end gave up the ownership this computer held. */
  teardownSession: (sessionId: string) => Promise<unknown>;
}

export const LifecycleActions = observer(function LifecycleActions({
  controller,
  sessionId,
  onBack,
  teardownSession,
}: LifecycleActionsProps) {
  const { t } = useTranslation("common");
  const { phase, busy } = controller.status;
  const winding = phase === "ending" || phase === "ended";

  const endSession = async () => {
    const owned = controller.hasHostOwnership;
    await controller.endSession();
    if (owned && !controller.hasHostOwnership) await teardownSession(sessionId);
  };

  return (
    <Toolbar label={t("workspace.lifecycleActions")} className="session-workspace-actions">
      {phase === "idle" || phase === "audio-failed" ? (
        <Button variant="primary" disabled={busy} onClick={() => void controller.goLive(sessionId)}>
          {t("workspace.goLive")}
        </Button>
      ) : null}
      {phase === "audio-failed" ? (
        <Button variant="secondary" disabled={busy} onClick={() => void controller.retryAudio()}>
          {t("workspace.retryAudio")}
        </Button>
      ) : null}
      {phase === "release-unconfirmed" ? (
        <Button variant="primary" disabled={busy} onClick={() => void controller.retryRelease()}>
          {t("workspace.retryRelease")}
        </Button>
      ) : null}
      {phase === "live" ? (
        <Button variant="secondary" disabled={busy} onClick={() => void controller.stopRecording()}>
          {t("workspace.stopRecording")}
        </Button>
      ) : null}
      {controller.hasHostOwnership && !winding ? (
        <Button variant="secondary" disabled={busy} onClick={() => void controller.exitSession()}>
          {t("workspace.exitHosting")}
        </Button>
      ) : null}
      {!winding ? (
        <Button variant="danger" disabled={busy} onClick={() => void endSession()}>
          {t("workspace.endSession")}
        </Button>
      ) : null}
      {phase === "ending" ? (
        <Button variant="secondary" disabled>
          {t("workspace.status.ending")}
        </Button>
      ) : null}
      {phase === "ended" ? (
        <Button variant="primary" onClick={onBack}>
          {t("settings.backToSessions")}
        </Button>
      ) : null}
    </Toolbar>
  );
});
