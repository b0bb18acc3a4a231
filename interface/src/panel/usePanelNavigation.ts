// Where the control panel is: the view shown, and the session opened, by hand, by a claimed take-over, by a
// recovered hosting or as a host who watches.
import { reaction } from "mobx";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { ControlPanelServices } from "./controlPanelServices";
import type { ViewId } from "./shell/AppShell";
import type { TakeoverKind } from "./workspace/SessionWorkspace";
import { sessionNameOf } from "./workspace/sessionLookup";

export interface PanelNavigationOptions {
  services: ControlPanelServices;
  hostsAnother: (sessionId?: string | null) => boolean;
  setNotice: (notice: string | null) => void;
  setTakeoverOutcome: (outcome: TakeoverKind | null) => void;
  setTakeoverWaiting: (waiting: boolean) => void;
}

export function usePanelNavigation({
  services,
  hostsAnother,
  setNotice,
  setTakeoverOutcome,
  setTakeoverWaiting,
}: PanelNavigationOptions) {
  const { t } = useTranslation("common");
  const { host, selection, regions } = services;
  const [activeView, setActiveView] = useState<ViewId>("sessions");
  const autoResumeClaimed = useRef(new Set<string>());

  useEffect(() => services.onSettingsRequested(() => setActiveView("settings")), [services]);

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
    [host, selection, setTakeoverOutcome, setNotice, setTakeoverWaiting],
  );

  useEffect(
    () =>
      services.recoverHosting?.(
        (sessionId) => open(sessionId),
        (sessionName) => setNotice(t("auth.anotherAccountStoppedHosting", { sessions: sessionName })),
      ),
    [services, open, setNotice, t],
  );

  // A session opened before any list named it (a hosting taken up again after a reload) is selected under its
  // id; it takes its name once the host store learns it.
  useEffect(
    () =>
      reaction(
        () => {
          const shown = selection.selectedSession;
          if (!shown || shown.sessionName !== shown.sessionId) return null;
          const name = sessionNameOf(host, shown.sessionId);
          return name === shown.sessionId ? null : name;
        },
        (name) => {
          const shown = selection.selectedSession;
          if (name && shown) selection.select({ ...shown, sessionName: name });
        },
        { fireImmediately: true },
      ),
    [host, selection],
  );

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
    selection.select({
      sessionId,
      sessionName: listed?.sessionName || sessionId,
      venueId: listed?.venueId ?? undefined,
      mode: "host-viewer",
    });
    setTakeoverOutcome(null);
    setNotice(null);
    setTakeoverWaiting(false);
  };

  /** True the first time a session asks to resume on its own since it was opened. */
  const claimAutoResume = useCallback((sessionId: string) => {
    if (autoResumeClaimed.current.has(sessionId)) return false;
    autoResumeClaimed.current.add(sessionId);
    return true;
  }, []);

  /** Opens a session from another view: the session lists come back with it. */
  const openFromView = (sessionId: string) => {
    setActiveView("sessions");
    open(sessionId);
  };

  return { activeView, setActiveView, open, openFromView, joinAsHostViewer, claimAutoResume };
}
