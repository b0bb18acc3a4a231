// The control window's root: the waiting line, the sign-in screen, the host gate or the application frame, and
// what crosses screens: the open session, take-overs, the notice line and the protected quit.
import { observer } from "mobx-react-lite";
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { AuthScreen } from "./auth/AuthScreen";
import { HostGate } from "./auth/HostGate";
import {
  CaptionsPausedNotice,
  CheckingSession,
  HostingStillLiveNotice,
  LoadFailure,
  SessionExpiredNotice,
} from "./auth/SignInNotices";
import { useSignInGate } from "./auth/useSignInGate";
import type { ControlPanelServices } from "./controlPanelServices";
import { EmptyState } from "../kit";
import { quitAfterEndingSessions, quitAfterExitingHosting, releaseEachOwner } from "./quit/quitCommands";
import { QuitPrompt } from "./quit/QuitPrompt";
import { ReportsView } from "./reports/ReportsView";
import type { CreatedSessionRef } from "./sessionForm/SessionForm";
import { HostedSessionList } from "./sessions/HostedSessionList";
import { NewSessionDialog } from "./sessions/NewSessionDialog";
import { selectedSessionStatus, selectionMode } from "./sessions/sessionSelection";
import { SettingsView } from "./settings/SettingsView";
import { TakeoverDialog } from "./share/TakeoverDialog";
import { useTakeover } from "./share/useTakeover";
import { AppShell } from "./shell/AppShell";
import { usePanelBindings } from "./usePanelBindings";
import { usePanelNavigation } from "./usePanelNavigation";
import { HostViewerWorkspace } from "./workspace/HostViewerWorkspace";
import { hostsAnotherSession, protectingControllers } from "./workspace/lifecycle";
import { SessionWorkspace, type TakeoverKind } from "./workspace/SessionWorkspace";
import { currentHostScope, sessionNameOf } from "./workspace/sessionLookup";
import "./panel.css";

/** The overlay server's address in the status strip before the store knows it. */
const DEFAULT_OBS_SERVER_URL = "http://127.0.0.1:4984";

export interface ControlPanelProps {
  services: ControlPanelServices;
}

export const ControlPanel = observer(function ControlPanel({ services }: ControlPanelProps) {
  const { t } = useTranslation("common");
  const { auth, profile, host, regions, alerts, selection, obsServer, wakeLock, windowApi, heartbeat, lifecycles } =
    services;
  const [newSessionOpen, setNewSessionOpen] = useState(false);
  const [takeoverOutcome, setTakeoverOutcome] = useState<TakeoverKind | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  const selected = selection.selectedSession;
  const hostViewerMode = selected ? selectionMode(selected) === "host-viewer" : false;
  // Read when asked: a controller made after the last render may own a session by now.
  const owners = () => [...new Set(lifecycles.owning())];
  const hostsAnother = (sessionId?: string | null) => hostsAnotherSession(owners(), sessionId);
  const controller = selected && !hostViewerMode ? lifecycles.get(selected.sessionId) : null;
  const lifecycleActive = !!controller && controller.status.phase !== "idle" && controller.status.phase !== "ended";
  const scope = currentHostScope(services);

  const { signedIn, checking, gate, loadError, ready, signOut, hosting, signInAgain } = useSignInGate(
    services,
    useCallback(
      (sessionNames: string[]) =>
        setNotice(t("auth.anotherAccountStoppedHosting", { sessions: sessionNames.join(", ") })),
      [t],
    ),
  );
  usePanelBindings(services, hostViewerMode);
  const takeover = useTakeover({
    services,
    hostsAnother,
    setNotice,
    setOutcome: setTakeoverOutcome,
    onClaimed: (sessionId) => navigation.open(sessionId, "claimed"),
  });
  const navigation = usePanelNavigation({
    services,
    hostsAnother,
    setNotice,
    setTakeoverOutcome,
    setTakeoverWaiting: takeover.setWaiting,
  });
  const { activeView, setActiveView, open } = navigation;

  const endEach = releaseEachOwner(owners, (owner) => owner.endSession());
  const exitEach = releaseEachOwner(owners, (owner) => owner.exitSession());
  // The session this computer hosts, or hosted before the page was loaded anew, named as best the page can.
  const recordedName = () => {
    const recorded = services.recordedHosting?.();
    return recorded ? recorded.sessionName || sessionNameOf(host, recorded.sessionId) : null;
  };
  const notTakenUp = () => {
    const recorded = services.recordedHosting?.();
    const held = recorded && owners().some((owner) => owner.status.sessionId === recorded.sessionId);
    return held ? null : recordedName();
  };
  const liveSessionCount = () => {
    const shown = selection.selectedSession;
    const shownController = shown && selectionMode(shown) === "host" ? lifecycles.get(shown.sessionId) : null;
    return protectingControllers(owners(), shownController).length;
  };

  const created = (session: CreatedSessionRef) => {
    setNewSessionOpen(false);
    open(session.sessionId);
  };

  const { SchedulesView, DeadlineWarning, AutoTurnOff, AlarmGroups } = services.schedules ?? {};
  const dialogs = (
    <>
      <QuitPrompt
        {...services.quit}
        liveSessionCount={liveSessionCount}
        notTakenUp={notTakenUp}
        endAllAndQuit={(invoke) => quitAfterEndingSessions(endEach, invoke)}
        exitHostingAndQuit={(invoke) => quitAfterExitingHosting(exitEach, invoke)}
      />
      {DeadlineWarning ? <DeadlineWarning /> : null}
      {takeover.waiting && !selected ? (
        <TakeoverDialog waitSeconds={takeover.waitSeconds} onCancel={takeover.cancel} />
      ) : null}
      {scope && AlarmGroups ? (
        <AlarmGroups
          scope={scope}
          host={host}
          hasLocalSession={() => !!selection.selectedSession || hostsAnother()}
          lifecycles={owners}
          connectionId={() => heartbeat.connectionId ?? heartbeat.initConnectionId()}
          openSession={(session) => navigation.openFromView(session.sessionId)}
        />
      ) : null}
    </>
  );

  if (!ready) {
    // Where the host must act before the workspace can open, a session still live is named with what to do.
    const stillLive = recordedName();
    let page;
    if (auth.sessionExpired)
      page = (
        <SessionExpiredNotice
          hosting={hosting}
          hostedSessionName={stillLive}
          onSignInAgain={() => void signInAgain()}
          windowApi={windowApi}
        />
      );
    else if (checking) page = <CheckingSession windowApi={windowApi} />;
    else if (signedIn && loadError)
      page = (
        <LoadFailure
          message={loadError}
          onSignOut={() => void signOut()}
          hostingStillLive={!!stillLive}
          windowApi={windowApi}
        />
      );
    else if (signedIn && gate !== "ok")
      page = (
        <HostGate
          reason={gate}
          frontendUrl={regions.currentRegion.frontendUrl}
          onSignOut={() => void signOut()}
          windowApi={windowApi}
        />
      );
    else if (signedIn) page = <CheckingSession windowApi={windowApi} />;
    else page = <AuthScreen auth={auth} regions={regions} windowApi={windowApi} />;
    // The expiry notice names the session itself.
    const notice = stillLive && !auth.sessionExpired && !checking ? stillLive : null;
    const captionsPaused = services.captionsPaused?.() ?? false;
    return (
      <div className="control-panel">
        {dialogs}
        <main
          className={`control-panel-content control-panel-content--fullscreen${notice || captionsPaused ? " control-panel-content--notice" : ""}`}
          aria-busy={checking || undefined}
        >
          {notice ? <HostingStillLiveNotice sessionName={notice} signedIn={signedIn} /> : null}
          {captionsPaused ? <CaptionsPausedNotice /> : null}
          {page}
        </main>
      </div>
    );
  }

  const backToSessions = () => setActiveView("sessions");
  const captionLanguages = host.transcribeLanguages.map((language) => ({
    code: language.code,
    name: language.name || language.code,
  }));
  const displacedId = heartbeat.isDisplaced ? heartbeat.displacedSessionId : null;
  let content;
  if (activeView === "settings") {
    content = (
      <SettingsView
        obsServer={obsServer}
        alerts={alerts}
        wakeLock={wakeLock}
        getVersion={services.getVersion}
        onBack={backToSessions}
      />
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
        onSessionCreated={(session) => navigation.openFromView(session.sessionId)}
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
          claimAutoResume={navigation.claimAutoResume}
          autoTurnOff={
            AutoTurnOff ? (
              <AutoTurnOff sessionId={sessionId} sessionName={sessionNameOf(host, sessionId)} scope={scope ?? null} />
            ) : null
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
          onTakeOver={(sessionId) => void takeover.takeOver(sessionId)}
          onJoinAsHostViewer={(sessionId) => void navigation.joinAsHostViewer(sessionId)}
          hostViewerAvailable={regions.capabilities.hostMonitorOutputs}
          onCreateSession={() => setNewSessionOpen(true)}
          displacedSessionName={displacedId ? sessionNameOf(host, displacedId) : null}
          onTakeBack={displacedId ? () => void takeover.takeOver(displacedId) : undefined}
        />
        <NewSessionDialog
          host={host}
          presets={services.presets}
          clock={services.clock}
          open={newSessionOpen}
          onClose={() => setNewSessionOpen(false)}
          onCreated={created}
        />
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
