// The control window's root: the waiting line, the sign-in screen, the host gate or the application frame.
import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { AuthScreen } from "./auth/AuthScreen";
import { HostGate } from "./auth/HostGate";
import { hostGateReason } from "./auth/hostGate";
import { LoadFailure, SessionExpiredNotice } from "./auth/SignInNotices";
import { controlPanelServices, type ControlPanelServices } from "./controlPanelServices";
import { EmptyState } from "./kit";
import { ReportsView } from "./reports/ReportsView";
import type { CreatedSessionRef } from "./sessionForm/SessionForm";
import { HostedSessionList } from "./sessions/HostedSessionList";
import { NewSessionDialog } from "./sessions/NewSessionDialog";
import { selectedSessionStatus } from "./sessions/sessionSelection";
import { SettingsView } from "./settings/SettingsView";
import { AppShell, type ViewId } from "./shell/AppShell";
import "./panel.css";

/** The profile store's own text for a load that brought no profile. */
const PROFILE_MISSING = "Failed to fetch profile";

export interface ControlPanelProps {
  services?: ControlPanelServices;
}

export const ControlPanel = observer(function ControlPanel({ services = controlPanelServices() }: ControlPanelProps) {
  const { t } = useTranslation("common");
  const { auth, profile, host, regions, alerts, selection, obsServer, wakeLock, windowApi } = services;
  const [activeView, setActiveView] = useState<ViewId>("sessions");
  const [newSessionOpen, setNewSessionOpen] = useState(false);
  const [venueLoadError, setVenueLoadError] = useState("");
  const [profileMissing, setProfileMissing] = useState(false);
  const signedIn = auth.isAuthenticated;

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

  const open = (sessionId: string) => {
    const listed = host.hostedSessions.find((session) => session.sessionId === sessionId);
    const created = host.createdSession?.sessionId === sessionId ? host.createdSession : null;
    selection.select({
      sessionId,
      sessionName: listed?.sessionName || created?.sessionName || sessionId,
      venueId: listed?.venueId ?? created?.venueId ?? undefined,
    });
  };

  const created = (session: CreatedSessionRef) => {
    setNewSessionOpen(false);
    selection.select({ sessionId: session.sessionId, sessionName: session.sessionName || session.sessionId, venueId: session.venueId });
  };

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
        <main className="control-panel-content control-panel-content--fullscreen" aria-busy={checking || undefined}>
          {page}
        </main>
      </div>
    );
  }

  const backToSessions = () => setActiveView("sessions");
  let content;
  if (activeView === "settings") {
    content = (
      <SettingsView obsServer={obsServer} alerts={alerts} wakeLock={wakeLock} getVersion={services.getVersion} onBack={backToSessions} />
    );
  } else if (activeView === "reports") {
    content = <ReportsView host={host} frontendUrl={regions.currentRegion.frontendUrl} />;
  } else if (activeView === "schedules") {
    content = <EmptyState icon="schedules" title={t("shell.nav.schedules")} body={t("shell.nav.comingSoon")} />;
  } else {
    content = (
      <div className="sessions-workspace">
        <HostedSessionList
          host={host}
          welcomeName={profile.profile?.name}
          onOpen={open}
          onCreateSession={() => setNewSessionOpen(true)}
        />
        <NewSessionDialog host={host} open={newSessionOpen} onClose={() => setNewSessionOpen(false)} onCreated={created} />
      </div>
    );
  }

  return (
    <div className="control-panel">
      <AppShell
        activeView={activeView}
        onViewChange={setActiveView}
        environment={regions.environment}
        obsServerUrl={obsServer.localUrl || "—"}
        alertsCount={alerts.count}
        messages={alerts.items}
        onDismissMessage={alerts.dismiss}
        sessionStatus={selectedSessionStatus(selection.selectedSession, false, false)}
        onOpenSession={backToSessions}
        windowApi={windowApi}
      >
        {content}
      </AppShell>
    </div>
  );
});
