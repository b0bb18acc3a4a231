import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { HostedSession, HostedSessionsSource } from "../hostTypes";
import { Button, EmptyState, Panel, Toolbar } from "../../kit";
import {
  SESSION_PERIODS,
  SESSION_STATUSES,
  SESSIONS_PAGE_SIZE,
  statusLabelKey,
  type SessionPeriod,
  type SessionStatusFilter,
} from "./sessionFilters";
import { SessionStatusBadge } from "./SessionStatusBadge";

export interface HostedSessionListProps {
  host: HostedSessionsSource;
  welcomeName?: string | null;
  onOpen?: (sessionId: string) => void;
  onTakeOver?: (sessionId: string) => void;
  onJoinAsHostViewer?: (sessionId: string) => void;
  hostViewerAvailable?: boolean;
  onCreateSession?: () => void;
  displacedSessionName?: string | null;
  onTakeBack?: () => void;
}

function FilterButton({ pressed, label, onClick }: { pressed: boolean; label: string; onClick: () => void }) {
  return (
    <Button size="sm" variant={pressed ? "primary" : "secondary"} aria-pressed={pressed} onClick={onClick}>
      {label}
    </Button>
  );
}

export const HostedSessionList = observer(function HostedSessionList({
  host,
  welcomeName,
  onOpen,
  onTakeOver,
  onJoinAsHostViewer,
  hostViewerAvailable = true,
  onCreateSession,
  displacedSessionName,
  onTakeBack,
}: HostedSessionListProps) {
  const { t } = useTranslation("common");
  const [status, setStatus] = useState<SessionStatusFilter>("ACTIVE");
  const [period, setPeriod] = useState<SessionPeriod>("THIS_WEEK");

  useEffect(() => {
    void host.fetchMyHostedSessions(status === "all" ? undefined : status, period, SESSIONS_PAGE_SIZE);
  }, [host, status, period]);

  const rowActions = (session: HostedSession) => {
    const { sessionId, sessionName, sessionStatus } = session;
    if (sessionStatus === "TERMINATED") return null;
    if (sessionStatus === "ACTIVE" && onTakeOver) {
      const noteId = `host-viewer-unavailable-${sessionId}`;
      return (
        <>
          <Button
            size="sm"
            aria-label={`${t("sessions.takeOver")} ${sessionName}`}
            onClick={() => onTakeOver(sessionId)}
          >
            {t("sessions.takeOver")}
          </Button>
          {onJoinAsHostViewer ? (
            <>
              <Button
                variant="ghost"
                size="sm"
                aria-label={`${t("sessions.joinAsHostViewer")} ${sessionName}`}
                disabled={!hostViewerAvailable}
                aria-describedby={hostViewerAvailable ? undefined : noteId}
                onClick={() => onJoinAsHostViewer(sessionId)}
              >
                {t("sessions.joinAsHostViewer")}
              </Button>
              {hostViewerAvailable ? null : (
                <span className="ui-list-meta" id={noteId}>
                  {t("sessions.hostViewerUnavailable")}
                </span>
              )}
            </>
          ) : null}
        </>
      );
    }
    return (
      <Button size="sm" aria-label={`${t("sessions.open")} ${sessionName}`} onClick={() => onOpen?.(sessionId)}>
        {t("sessions.open")}
      </Button>
    );
  };

  let rows;
  if (host.hostedSessions.length > 0) {
    rows = (
      <ul className="ui-list">
        {host.hostedSessions.map((session) => (
          <li key={session.sessionId} className="ui-list-row">
            <div className="ui-list-title">
              <span>{session.sessionName}</span>
              {session.venueName ? <span className="ui-list-subtitle">{session.venueName}</span> : null}
            </div>
            <SessionStatusBadge status={session.sessionStatus} />
            <div className="ui-list-actions">{rowActions(session)}</div>
          </li>
        ))}
      </ul>
    );
  } else if (host.error) {
    rows = (
      <p className="hosted-session-list-error" role="alert">
        {host.error}
      </p>
    );
  } else {
    rows = <EmptyState icon="sessions" title={t("sessions.empty")} body={t("sessions.emptyHint")} />;
  }

  return (
    <section className="hosted-session-list">
      <div className="hosted-session-list-welcome">
        <h1>{welcomeName ? t("sessions.welcomeBack", { name: welcomeName }) : t("sessions.welcomeBackGeneric")}</h1>
        {onCreateSession ? (
          <Button variant="primary" icon="plus" onClick={onCreateSession}>
            {t("session.create")}
          </Button>
        ) : null}
      </div>
      <Panel title={t("sessions.title")}>
        {displacedSessionName ? (
          <p className="hosted-session-list-status" role="status">
            {t("sessions.takenOver", { name: displacedSessionName })}
            {onTakeBack ? (
              <Button size="sm" onClick={onTakeBack}>
                {t("sessions.takeBack")}
              </Button>
            ) : null}
          </p>
        ) : null}
        <Toolbar label={t("sessions.filtersToolbar")} className="hosted-session-filters">
          <div className="filter-segment">
            <FilterButton pressed={status === "all"} label={t("sessions.filterAll")} onClick={() => setStatus("all")} />
            {SESSION_STATUSES.map((entry) => (
              <FilterButton
                key={entry.status}
                pressed={status === entry.status}
                label={t(statusLabelKey(entry.status))}
                onClick={() => setStatus(entry.status)}
              />
            ))}
          </div>
          <div className="filter-segment">
            {SESSION_PERIODS.map((entry) => (
              <FilterButton
                key={entry.period}
                pressed={period === entry.period}
                label={t(entry.labelKey)}
                onClick={() => setPeriod(entry.period)}
              />
            ))}
          </div>
        </Toolbar>
        {rows}
        {host.hostedSessionsHasMore ? (
          <Button onClick={() => void host.loadMoreHostedSessions()}>{t("sessions.loadMore")}</Button>
        ) : null}
      </Panel>
    </section>
  );
});
