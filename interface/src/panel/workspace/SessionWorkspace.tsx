// The workspace of a session hosted from this computer: status and lifecycle controls, sharing, the
// microphone, viewers, live edits, overlays and the OBS / vMix settings.
import { observer } from "mobx-react-lite";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { leftToRight, ownDirection } from "../../kernel/bidi";
import type { ConnectionHeartbeatStore } from "../../live/heartbeat/connectionHeartbeatStore";
import type { HostStore } from "../../live/host/hostStore";
import { DEFAULT_ENDPOINT_DELAY_MS } from "../../live/host/sessionDraft";
import type { SessionEdit, SessionEditContext } from "../../live/host/sessionEdits";
import { generateQrDataUrl } from "../../overlay/engine/qrCode";
import { logger } from "../../kernel/logger";
import { clearTimeoutFn, setTimeoutFn } from "../../kernel/timers";
import { SessionEditPanel } from "../edit/SessionEditPanel";
import { Badge, Button, CopyableValue, Panel, Spinner, StatusDot, Toolbar } from "../../kit";
import { MicPicker } from "../mic/MicPicker";
import type { CaptionLanguage } from "../overlays/AddOverlayForm";
import { copyLogged, type WorkspaceOrchestration } from "../overlays/overlayPorts";
import { SessionStatusBadge } from "../sessions/SessionStatusBadge";
import { buildJoinUrl } from "../share/joinUrl";
import { ShareSessionDialog } from "../share/ShareSessionDialog";
import { MICROPHONE_LOST_MESSAGE } from "../../live/audio/microphoneFallback";
import { AudioRetryNote } from "./AudioRetryNote";
import { startRefusedAnswer, type HostLifecycleController } from "./lifecycle";
import { LifecycleActions } from "./LifecycleActions";
import { LivePanel, type LiveView } from "./LivePanel";
import { ObsBlock, OverlayEditor } from "./OverlayBlocks";
import {
  ENDED_RETURN_DELAY_MS,
  TRANSLATED_DETAILS,
  WORKSPACE_STATUS_KEYS,
  findHostedSession,
  sessionNameOf,
  sessionStatusOf,
  sessionVenueIdOf,
} from "./sessionLookup";
import type { WorkspaceServices } from "./workspaceServices";
import "./workspace.css";

export type WorkspaceHost = Pick<
  HostStore,
  | "hostedSessions"
  | "createdSession"
  | "venueContextTemplates"
  | "defaultContextTemplates"
  | "contextProcessing"
  | "processContextDocument"
  | "fetchContextTemplates"
> &
  Partial<Pick<HostStore, "lookUpSession">>;

export type TakeoverKind = "claimed" | "not-found" | "cancelled" | "force-disconnect-requested";

export interface SessionWorkspaceProps {
  host: WorkspaceHost;
  session: Pick<ConnectionHeartbeatStore, "connectionId" | "currentConnectionId" | "heartbeatFailing">;
  sessionId: string;
  takeoverOutcome?: TakeoverKind | null;
  lifecycle?: HostLifecycleController | null;
  onBack: () => void;
  services: WorkspaceServices;
  live: LiveView;
  availableLanguages?: CaptionLanguage[];
  orchestrator: WorkspaceOrchestration;
  forceDisconnectUser: (cognitoUsername: string) => unknown;
  generateQr?: (text: string) => Promise<string | null>;
  claimAutoResume?: (sessionId: string) => boolean;
  /** The automatic end time of the session, filled in by the schedules. */
  autoTurnOff?: ReactNode;
}

/** The join link of the session in the current region. */
export function workspaceJoinUrl(services: Pick<WorkspaceServices, "regions">, sessionId: string): string {
  const region = services.regions.currentRegion;
  return buildJoinUrl(region.frontendUrl, sessionId, region.country);
}

export const SessionWorkspace = observer(function SessionWorkspace({
  host,
  session,
  sessionId,
  takeoverOutcome,
  lifecycle,
  onBack,
  services,
  live,
  availableLanguages = [],
  orchestrator,
  forceDisconnectUser,
  generateQr = generateQrDataUrl,
  claimAutoResume,
  autoTurnOff,
}: SessionWorkspaceProps) {
  const { t } = useTranslation("common");
  const [editContext, setEditContext] = useState<SessionEditContext | null>(null);
  const [editBusy, setEditBusy] = useState(false);
  const [qrDataUrl, setQrDataUrl] = useState<string | null>(null);
  const [shareOpen, setShareOpen] = useState(false);
  const autoResumeAttempted = useRef(false);
  const latestBack = useRef(onBack);
  latestBack.current = onBack;

  const sessionName = sessionNameOf(host, sessionId);
  const sessionStatus = sessionStatusOf(host, sessionId);
  const venueId = sessionVenueIdOf(host, sessionId);
  const connectionLabel = session.currentConnectionId || session.connectionId || "not-connected";
  const joinUrl = workspaceJoinUrl(services, sessionId);
  const phase = lifecycle?.status.phase ?? "idle";
  const controllerDetail = lifecycle?.status.detail;
  const autoRetry = phase === "audio-failed" ? (lifecycle?.audioAutoRetry ?? null) : null;
  // A microphone plugged in makes the retry try at once: that is all the host needs to read then.
  const waitsForMicrophone = autoRetry !== null && controllerDetail === MICROPHONE_LOST_MESSAGE;
  const detailKey = waitsForMicrophone
    ? "workspace.microphoneLostRetrying"
    : controllerDetail
      ? TRANSLATED_DETAILS.get(controllerDetail)
      : undefined;
  const refusedAnswer = startRefusedAnswer(controllerDetail);
  const detail = !lifecycle
    ? t("workspace.lifecycleDetailFallback")
    : detailKey
      ? t(detailKey)
      : refusedAnswer !== null
        ? t("workspace.startRefused", { answer: ownDirection(refusedAnswer) })
        : (controllerDetail ?? "");
  const busy = lifecycle?.status.busy ?? false;
  const owning = lifecycle?.hasHostOwnership ?? false;
  const connectionId = session.connectionId;

  useEffect(() => {
    logger.info("auto-resume effect evaluated", {
      sessionId,
      attempted: autoResumeAttempted.current,
      takeoverOutcome: takeoverOutcome ?? null,
      sessionStatus,
      lifecyclePhase: phase,
      sessionConnectionId: connectionId ?? null,
    });
    if (autoResumeAttempted.current || !lifecycle || takeoverOutcome !== "claimed") return;
    // A session taken back after another computer displaced this one still has its ended controller.
    if (sessionStatus !== "ACTIVE" || (phase !== "idle" && phase !== "ended")) return;
    autoResumeAttempted.current = true;
    if (claimAutoResume && !claimAutoResume(sessionId)) return;
    void lifecycle.resumeActiveSession(sessionId, connectionId ?? undefined);
  }, [lifecycle, takeoverOutcome, sessionStatus, phase, sessionId, connectionId, claimAutoResume]);

  // A go-live waiting for the service is the shown session's: leaving it, or opening another, ends the wait.
  useEffect(() => () => lifecycle?.cancelPendingStart(), [lifecycle]);

  const listed = findHostedSession(host, sessionId) !== undefined;
  useEffect(() => {
    // A session opened on its own (a hosting taken up again after a reload) gets its name and status.
    if (!listed) void host.lookUpSession?.(sessionId);
  }, [host, sessionId, listed]);

  useEffect(() => {
    if (phase !== "ended") return;
    const timer = setTimeoutFn(() => latestBack.current(), ENDED_RETURN_DELAY_MS);
    return () => clearTimeoutFn(timer);
  }, [phase]);

  useEffect(() => {
    let current = true;
    setEditContext(null);
    services
      .fetchSessionEditContext(sessionId)
      .then((context) => {
        if (current && context) setEditContext(context);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [services, sessionId]);

  useEffect(() => {
    if (venueId) void host.fetchContextTemplates(venueId);
  }, [host, venueId]);

  useEffect(() => {
    let current = true;
    setQrDataUrl(null);
    if (!joinUrl) return;
    generateQr(joinUrl)
      .then((image) => {
        if (current) setQrDataUrl(image ?? null);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [joinUrl, generateQr]);

  const firstLanguage = availableLanguages[0]?.code;
  const applyEdit = async (edit: SessionEdit) => {
    const context: SessionEditContext = editContext ?? {
      sessionId,
      connectionId: connectionLabel,
      sessionStatus,
      wasRecording: phase === "live",
      inputLanguage: firstLanguage ?? "en",
      endpointDelayMs: DEFAULT_ENDPOINT_DELAY_MS,
    };
    setEditBusy(true);
    try {
      return await services.runSessionEdit(context, edit);
    } finally {
      setEditBusy(false);
    }
  };

  const copySessionId = (text: string) =>
    copyLogged(services.copyToClipboard, text, logger, "SessionWorkspace: copy failed", { sessionId });

  return (
    <section className="session-workspace" data-testid="session-workspace">
      <Toolbar label={t("workspace.toolbarLabel")} className="session-workspace-toolbar">
        <Button variant="secondary" disabled={owning} onClick={() => (owning ? undefined : onBack())}>
          {t("workspace.back")}
        </Button>
        {phase === "ended" ? (
          <Badge tone="info">{t("workspace.status.ended")}</Badge>
        ) : (
          <SessionStatusBadge status={sessionStatus} />
        )}
        <StatusDot
          state={sessionStatus === "ACTIVE" ? "live" : "idle"}
          label={t("workspace.connection", { connectionId: leftToRight(connectionLabel) })}
        />
      </Toolbar>
      {phase === "worker-starting" ? (
        <div className="session-workspace-worker" role="status" aria-label={t("worker.provisioning")}>
          <p>{t("worker.provisioning")}</p>
          {detail ? <p>{detail}</p> : null}
        </div>
      ) : null}
      {takeoverOutcome ? (
        <p className="session-workspace-takeover" role="status">
          {`Takeover ${takeoverOutcome}`}
        </p>
      ) : null}
      <h2 className="session-workspace-heading">
        <span>{t("workspace.title")}</span>{" "}
        <span>
          {t("workspace.session")}: {sessionName}
        </span>
      </h2>
      <div className="session-workspace-grid">
        <Panel
          className="session-workspace-panel session-workspace-panel--live"
          title={t("workspace.livePanelTitle")}
          tone={sessionStatus === "ACTIVE" ? "live" : "default"}
          data-testid="session-workspace-live"
        >
          <div className="session-workspace-status">
            {busy ? <Spinner /> : null}
            <span>{t(WORKSPACE_STATUS_KEYS[phase])}</span>
            {autoRetry && !waitsForMicrophone ? <AudioRetryNote retry={autoRetry} /> : null}
            {phase === "live" && lifecycle?.status.reconnecting ? (
              <Badge tone="warn">{t("workspace.audioReconnecting")}</Badge>
            ) : null}
            {session.heartbeatFailing ? <Badge tone="warn">{t("workspace.connectionDegraded")}</Badge> : null}
          </div>
          {detail ? <p className="session-workspace-status-detail">{detail}</p> : null}
          <div className="session-workspace-share">
            <CopyableValue
              className="session-workspace-share-id"
              label={t("workspace.sessionId")}
              value={sessionId}
              copyButtonLabel={t("workspace.copy")}
              copyAriaLabel={t("workspace.copySessionId")}
              copyToClipboard={copySessionId}
            />
            <Button variant="secondary" size="sm" onClick={() => setShareOpen(true)}>
              {t("workspace.shareSession")}
            </Button>
          </div>
          {lifecycle ? (
            <LifecycleActions
              controller={lifecycle}
              sessionId={sessionId}
              onBack={onBack}
              teardownSession={(id) => orchestrator.teardownSession(id)}
            />
          ) : null}
          {autoTurnOff}
          <MicPicker
            {...services.mic}
            onLiveSwitch={lifecycle ? (deviceId) => lifecycle.switchInputDevice(deviceId) : undefined}
          />
          <LivePanel live={live} forceDisconnectUser={forceDisconnectUser} />
          <SessionEditPanel
            key={editContext ? `loaded-${sessionId}` : `fallback-${sessionId}`}
            wifiNetworkName={editContext?.wifiNetworkName ?? ""}
            wifiPassword={editContext?.wifiPassword ?? ""}
            shareWifi={editContext?.shareWifi ?? true}
            inputLanguage={editContext?.inputLanguage ?? firstLanguage ?? ""}
            endpointDelayMs={editContext?.endpointDelayMs ?? DEFAULT_ENDPOINT_DELAY_MS}
            sessionContextTemplateId={editContext?.sessionContextTemplateId ?? null}
            sessionContextDefaultId={editContext?.sessionContextDefaultId ?? null}
            languages={availableLanguages}
            venueContextTemplates={host.venueContextTemplates}
            defaultContextTemplates={host.defaultContextTemplates}
            contextProcessing={host.contextProcessing}
            processContextDocument={(base64, fileName, mediaType) =>
              host.processContextDocument(base64, fileName, mediaType)
            }
            busy={editBusy || busy}
            onApply={applyEdit}
          />
        </Panel>
        <Panel
          className="session-workspace-panel session-workspace-panel--overlays"
          title={t("workspace.overlaysPanelTitle")}
          data-testid="session-workspace-overlays"
        >
          <OverlayEditor
            sessionId={sessionId}
            venueId={venueId}
            services={services}
            availableLanguages={availableLanguages}
            orchestrator={orchestrator}
          />
        </Panel>
        <Panel className="session-workspace-panel session-workspace-panel--obs" data-testid="session-workspace-obs">
          <ObsBlock sessionId={sessionId} services={services} />
        </Panel>
      </div>
      {shareOpen ? (
        <ShareSessionDialog
          sessionId={sessionId}
          joinUrl={joinUrl}
          qrDataUrl={qrDataUrl}
          copyToClipboard={services.copyToClipboard}
          onClose={() => setShareOpen(false)}
        />
      ) : null}
    </section>
  );
});
