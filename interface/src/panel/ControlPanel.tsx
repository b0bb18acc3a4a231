// The control window's root: the waiting line, the sign-in screen, the host gate or the application frame, and
// what crosses screens: the open session, take-overs, the notice line and the protected quit.
import { observer } from "mobx-react-lite";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { TakeoverOutcome } from "../live/connectionHeartbeatStore";
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
// The keep-screen-on controller is made when the control panel's code loads.
import "../live/wakeLock";
import { AuthScreen } from "./auth/AuthScreen";
import { HostGate } from "./auth/HostGate";
import { hostGateReason } from "./auth/hostGate";
import { LoadFailure, SessionExpiredNotice } from "./auth/SignInNotices";
import type { ControlPanelServices } from "./controlPanelServices";
import { EmptyState } from "../kit";
import { QuitDialog } from "./quit/QuitDialog";
import { quitAfterEndingSessions, quitAfterExitingHosting, releaseEachOwner } from "./quit/quitCommands";
import { useQuitFlow } from "./quit/useQuitFlow";
import { ReportsView } from "./reports/ReportsView";
import type { CreatedSessionRef } from "./sessionForm/SessionForm";
import { HostedSessionList } from "./sessions/HostedSessionList";
import { NewSessionDialog } from "./sessions/NewSessionDialog";
import { selectedSessionStatus, selectionMode } from "./sessions/sessionSelection";
import { SettingsView } from "./settings/SettingsView";
import { TakeoverDialog } from "./share/TakeoverDialog";
import { AppShell, type ViewId } from "./shell/AppShell";
import { HostViewerWorkspace } from "./workspace/HostViewerWorkspace";
import { hostsAnotherSession, protectingControllers } from "./workspace/lifecycle";
import { SessionWorkspace, type TakeoverKind } from "./workspace/SessionWorkspace";
import { currentHostScope, sessionNameOf } from "./workspace/sessionLookup";
import "./panel.css";

/** The profile store's own text for a load that brought no profile. */
const PROFILE_MISSING = "Failed to fetch profile";
/** The overlay server's address in the status strip before the store knows it. */
const DEFAULT_OBS_SERVER_URL = "http://127.0.0.1:4984";

export interface ControlPanelProps {
  services: ControlPanelServices;
}

export const ControlPanel = observer(function ControlPanel({ services }: ControlPanelProps) {
  const { t } = useTranslation("common");
  const { auth, profile, host, regions, alerts, selection, obsServer, wakeLock, windowApi, heartbeat, lifecycles } = services;
  const [activeView, setActiveView] = useState<ViewId>("sessions");
  const [newSessionOpen, setNewSessionOpen] = useState(false);
  const [venueLoadError, setVenueLoadError] = useState("");
  const [profileMissing, setProfileMissing] = useState(false);
  const [takeoverWaiting, setTakeoverWaiting] = useState(false);
  const [takeoverWaitSeconds, setTakeoverWaitSeconds] = useState<number | null>(null);
  const [takeoverOutcome, setTakeoverOutcome] = useState<TakeoverKind | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const autoResumeClaimed = useRef(new Set<string>());
  const signedIn = auth.isAuthenticated;

  const selected = selection.selectedSession;
  const hostViewerMode = selected ? selectionMode(selected) === "host-viewer" : false;
  // Read when asked: a controller made after the last render may own a session by now.
  const owners = () => [...new Set(lifecycles.owning())];
  const hostsAnother = (sessionId?: string | null) => hostsAnotherSession(owners(), sessionId);
  const controller = selected && !hostViewerMode ? lifecycles.get(selected.sessionId) : null;
  const lifecycleActive = !!controller && controller.status.phase !== "idle" && controller.status.phase !== "ended";
  const scope = currentHostScope(services);

  useEffect(() => {
    if (!signedIn) return;
    let current = true;
    setVenueLoadError("");
    setProfileMissing(false);
    // A load that answers no profile and no error would otherwise leave "Checking session…" up for good.
    void profile.fetchProfile().then(() => {
      if (current) setProfileMissing(!profile.profile && !profile.error);
    });
    void host.fetchMyVenues().then(() => {
      if (current) setVenueLoadError(host.venues.length === 0 ? host.error : "");
    });
    return () => {
      current = false;
    };
  }, [signedIn, profile, host]);

  useEffect(() => services.onSettingsRequested(() => setActiveView("settings")), [services]);

  useEffect(() => {
    void obsServer.refresh?.();
  }, [obsServer]);

  useEffect(() => {
    // Caption windows left from an earlier load of the page close; the session starts without overlays.
    if (!selection.selectedSession) void services.workspace.overlays.hydrate();
  }, [services, selection]);

  useEffect(() => services.startSessionBinding(), [services]);

  useEffect(() => {
    if (hostViewerMode && services.hostViewer.disconnected) selection.clear();
  }, [hostViewerMode, services.hostViewer.disconnected, selection]);

  const endEach = releaseEachOwner(owners, (owner) => owner.endSession());
  const exitEach = releaseEachOwner(owners, (owner) => owner.exitSession());
  const quit = useQuitFlow({
    ...services.quit,
    liveSessionCount: () => {
      const shown = selection.selectedSession;
      const shownController = shown && selectionMode(shown) === "host" ? lifecycles.get(shown.sessionId) : null;
      return protectingControllers(owners(), shownController).length;
    },
    endAllAndQuit: (invoke) => quitAfterEndingSessions(endEach, invoke),
    exitHostingAndQuit: (invoke) => quitAfterExitingHosting(exitEach, invoke),
  });

  const signOut = async () => {
    await auth.signOut();
    profile.reset();
    host.reset();
    selection.reset();
    setVenueLoadError("");
    setProfileMissing(false);
  };

  const profileLoading =
    profile.isLoading || host.bootstrapLoading || (!profile.profile && !profile.error && !profileMissing);
  const checking = !auth.hasChecked || (signedIn && profileLoading);
  const gate = hostGateReason(profile.profile, host.venues.length, regions.environment);
  // A failed venue load matters only where the venues decide: a host who would otherwise have none.
  const loadError = profile.error || (profileMissing ? PROFILE_MISSING : "") || (gate === "no-venues" ? venueLoadError : "");
  const ready = auth.hasChecked && signedIn && !auth.sessionExpired && !loadError && gate === "ok" && !profileLoading;

  const loadCaptionLanguages = () => {
    if (host.transcribeLanguages.length === 0) void host.fetchTranscribeLanguages();
  };

  const open = useCallback(
    (sessionId: string, outcome: TakeoverKind | null = null) => {
      if (host.transcribeLanguages.length === 0) void host.fetchTranscribeLanguages();
      const listed = host.hostedSessions.find((session) => session.sessionId === sessionId);
      const created = host.createdSession?.sessionId === sessionId ? host.createdSession : null;
      autoResumeClaimed.current.delete(sessionId);
      selection.select({
        sessionId,
        sessionName: listed?.sessionName || created?.sessionName || sessionId,
        venueId: listed?.venueId ?? created?.venueId ?? undefined,
      });
      setTakeoverOutcome(outcome);
      setNotice(null);
      setTakeoverWaiting(false);
    },
    [host, selection],
  );

  useEffect(() => services.recoverHosting?.((sessionId) => open(sessionId)), [services, open]);

  const joinAsHostViewer = async (sessionId: string) => {
    if (!regions.capabilities.hostMonitorOutputs) return;
    if (hostsAnother(sessionId)) {
      setNotice(t("session.anotherSessionRunning"));
      return;
    }
    loadCaptionLanguages();
    const joined = await services.hostViewer.join(sessionId, host.transcribeLanguages[0]?.code ?? "en");
    if (!joined) return;
    const listed = host.hostedSessions.find((session) => session.sessionId === sessionId);
    selection.select({ sessionId, sessionName: listed?.sessionName || sessionId, venueId: listed?.venueId ?? undefined, mode: "host-viewer" });
    setTakeoverOutcome(null);
    setNotice(null);
    setTakeoverWaiting(false);
  };

  // The force-disconnect subscription of the take-over in progress, undone when it ends without a claim.
  const takeoverRelease = useRef<(() => void) | null>(null);
  const releaseTakeover = () => {
    const release = takeoverRelease.current;
    takeoverRelease.current = null;
    release?.();
  };

  const takeOver = async (sessionId: string) => {
    if (hostsAnother(sessionId)) {
      setNotice(t("session.anotherSessionRunning"));
      return;
    }
    setTakeoverWaiting(true);
    setTakeoverWaitSeconds(null);
    setNotice(null);
    releaseTakeover();
    const connectionId = heartbeat.initConnectionId();
    const release = services.bindForceDisconnect(sessionId, connectionId);
    takeoverRelease.current = release;
    const settled = (keepSubscription: boolean) => {
      if (takeoverRelease.current !== release) return;
      if (keepSubscription) takeoverRelease.current = null;
      else releaseTakeover();
    };
    // A failed take-over (a refused claim among them) ends the wait with its message and opens nothing.
    const failed = (failure: unknown) => {
      if (takeoverRelease.current !== release) return;
      settled(false);
      logger.warn("takeover: wait failed", { sessionId, error: errorText(failure) });
      setTakeoverWaiting(false);
      setNotice(errorText(failure));
    };
    let result: TakeoverOutcome;
    try {
      result = await heartbeat.waitForTakeover(sessionId, connectionId);
    } catch (failure) {
      failed(failure);
      return;
    }
    setTakeoverOutcome(result.kind);
    if (result.kind === "claimed") {
      settled(true);
      open(sessionId, "claimed");
    } else if (result.kind === "not-found" || result.kind === "cancelled") {
      settled(false);
      setTakeoverWaiting(false);
      setNotice(result.kind === "not-found" ? "Takeover result: not found" : "Takeover result: cancelled");
    } else {
      // The other host was asked again and has not let go: the dialog keeps waiting, with no retry of its
      // own, until that host confirms or this host cancels (which undoes the subscription).
      setTakeoverWaitSeconds(result.waitSeconds);
      let later: TakeoverOutcome;
      try {
        later = await heartbeat.awaitTakeoverConfirmation(sessionId, connectionId, result.waitSeconds);
      } catch (failure) {
        failed(failure);
        return;
      }
      if (later.kind !== "claimed" || takeoverRelease.current !== release) return;
      setTakeoverOutcome(later.kind);
      settled(true);
      open(sessionId, "claimed");
    }
  };

  const cancelTakeover = () => {
    heartbeat.cancelTakeover();
    releaseTakeover();
    setTakeoverWaiting(false);
    setNotice("Takeover result: cancelled");
  };

  const claimAutoResume = useCallback((sessionId: string) => {
    if (autoResumeClaimed.current.has(sessionId)) return false;
    autoResumeClaimed.current.add(sessionId);
    return true;
  }, []);

  const created = (session: CreatedSessionRef) => {
    setNewSessionOpen(false);
    open(session.sessionId);
  };

  const { SchedulesView, DeadlineWarning, AutoTurnOff, AlarmGroups } = services.schedules ?? {};
  const dialogs = (
    <>
      {quit.open ? (
        <QuitDialog
          liveSessionCount={quit.liveSessionCount}
          onMinimizeToTray={() => void quit.minimizeToTray()}
          onExitHostingAndQuit={() => void quit.exitHostingAndQuit()}
          onEndSessionsAndQuit={() => void quit.endSessionsAndQuit()}
          onCancel={quit.cancel}
        />
      ) : null}
      {DeadlineWarning ? <DeadlineWarning /> : null}
      {takeoverWaiting && !selected ? <TakeoverDialog waitSeconds={heartbeat.takeoverWaitSeconds ?? takeoverWaitSeconds} onCancel={cancelTakeover} /> : null}
      {scope && AlarmGroups ? (
        <AlarmGroups
          scope={scope}
          host={host}
          hasLocalSession={() => !!selection.selectedSession || hostsAnother()}
          lifecycles={owners}
          connectionId={() => heartbeat.connectionId ?? heartbeat.initConnectionId()}
          openSession={(session) => {
            setActiveView("sessions");
            open(session.sessionId);
          }}
        />
      ) : null}
    </>
  );

  if (!ready) {
    let page;
    if (auth.sessionExpired) page = <SessionExpiredNotice onSignInAgain={() => void signOut()} />;
    else if (checking) page = <p className="control-panel-waiting">{t("app.checkingSession")}</p>;
    else if (signedIn && loadError) page = <LoadFailure message={loadError} onSignOut={() => void signOut()} windowApi={windowApi} />;
    else if (signedIn && gate !== "ok")
      page = (
        <HostGate
          reason={gate}
          frontendUrl={regions.currentRegion.frontendUrl}
          onSignOut={() => void signOut()}
          windowApi={windowApi}
        />
      );
    else if (signedIn) page = <p className="control-panel-waiting">{t("app.checkingSession")}</p>;
    else page = <AuthScreen auth={auth} regions={regions} windowApi={windowApi} />;
    return (
      <div className="control-panel">
        {dialogs}
        <main className="control-panel-content control-panel-content--fullscreen" aria-busy={checking || undefined}>
          {page}
        </main>
      </div>
    );
  }

  const backToSessions = () => setActiveView("sessions");
  const captionLanguages = host.transcribeLanguages.map((language) => ({ code: language.code, name: language.name || language.code }));
  const displacedId = heartbeat.isDisplaced ? heartbeat.displacedSessionId : null;
  let content;
  if (activeView === "settings") {
    content = (
      <SettingsView obsServer={obsServer} alerts={alerts} wakeLock={wakeLock} getVersion={services.getVersion} onBack={backToSessions} />
    );
  } else if (activeView === "reports") {
    content = <ReportsView host={host} frontendUrl={regions.currentRegion.frontendUrl} />;
  } else if (activeView === "schedules") {
    content = SchedulesView ? (
      <SchedulesView
        host={host}
        environment={regions.environment}
        region={regions.currentRegionCode}
        userId={profile.profile?.cognitoUsername ?? ""}
        hostsAnother={hostsAnother}
        onBack={backToSessions}
        onSessionCreated={(session) => {
          setActiveView("sessions");
          open(session.sessionId);
        }}
      />
    ) : (
      <EmptyState icon="schedules" title={t("shell.nav.schedules")} body={t("shell.nav.comingSoon")} />
    );
  } else if (selected && hostViewerMode) {
    content = (
      <div className="control-panel-content">
        <HostViewerWorkspace
          host={host}
          sessionId={selected.sessionId}
          services={services.workspace}
          availableLanguages={captionLanguages}
          orchestrator={services.orchestrator()}
          onBack={() => {
            void services.hostViewer.leave();
            selection.clear();
          }}
        />
      </div>
    );
  } else if (selected) {
    const sessionId = selected.sessionId;
    content = (
      <div className="control-panel-content">
        <SessionWorkspace
          key={sessionId}
          host={host}
          session={heartbeat}
          sessionId={sessionId}
          takeoverOutcome={takeoverOutcome}
          lifecycle={controller}
          services={services.workspace}
          live={services.live}
          availableLanguages={captionLanguages}
          orchestrator={services.orchestrator()}
          forceDisconnectUser={(user) => services.forceDisconnectUser(sessionId, user)}
          generateQr={services.generateQr}
          claimAutoResume={claimAutoResume}
          autoTurnOff={
            AutoTurnOff ? <AutoTurnOff sessionId={sessionId} sessionName={sessionNameOf(host, sessionId)} scope={scope ?? null} /> : null
          }
          onBack={() => {
            void services.orchestrator().teardownSession(sessionId);
            selection.clear();
            setTakeoverOutcome(null);
          }}
        />
      </div>
    );
  } else {
    content = (
      <div className="sessions-workspace">
        {notice ? (
          <p className="sessions-workspace-notice" role="status">
            {notice}
          </p>
        ) : null}
        <HostedSessionList
          host={host}
          welcomeName={profile.profile?.name}
          onOpen={(sessionId) => open(sessionId)}
          onTakeOver={(sessionId) => void takeOver(sessionId)}
          onJoinAsHostViewer={(sessionId) => void joinAsHostViewer(sessionId)}
          hostViewerAvailable={regions.capabilities.hostMonitorOutputs}
          onCreateSession={() => setNewSessionOpen(true)}
          displacedSessionName={displacedId ? sessionNameOf(host, displacedId) : null}
          onTakeBack={displacedId ? () => void takeOver(displacedId) : undefined}
        />
        <NewSessionDialog host={host} open={newSessionOpen} onClose={() => setNewSessionOpen(false)} onCreated={created} />
      </div>
    );
  }

  const hostViewerLost = hostViewerMode && services.hostViewer.disconnected;
  return (
    <div className="control-panel">
      {dialogs}
      <AppShell
        activeView={activeView}
        onViewChange={setActiveView}
        environment={regions.environment}
        obsServerUrl={obsServer.localUrl || DEFAULT_OBS_SERVER_URL}
        alertsCount={alerts.count}
        messages={alerts.items}
        onDismissMessage={alerts.dismiss}
        sessionStatus={selectedSessionStatus(selected, lifecycleActive, hostViewerLost)}
        onOpenSession={backToSessions}
        windowApi={windowApi}
      >
        {content}
      </AppShell>
    </div>
  );
});
