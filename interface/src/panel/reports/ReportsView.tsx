import { observer } from "mobx-react-lite";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import type { HostedSessionsSource } from "../hostTypes";
import { Badge, Button, EmptyState, Panel } from "../../kit";
import { openExternal, type ExternalOpener } from "./externalUrl";
import { formatDuration, reportStatusBadge, reportUrl } from "./reportFormat";

export const REPORTS_PAGE_SIZE = 20;

export interface ReportsViewProps {
  host: HostedSessionsSource;
  frontendUrl?: string;
  onBack?: () => void;
  openReport?: ExternalOpener;
}

/** The host's sessions past "CREATED", each with its report status and a link to its report. */
export const ReportsView = observer(function ReportsView({
  host,
  frontendUrl,
  onBack,
  openReport = openExternal,
}: ReportsViewProps) {
  const { t } = useTranslation("common");

  useEffect(() => {
    void host.fetchMyHostedSessions(undefined, "ALL_TIME", REPORTS_PAGE_SIZE);
  }, [host]);

  const rows = host.hostedSessions.filter((session) => session.sessionStatus !== "CREATED");
  const actions = onBack ? (
    <Button variant="secondary" onClick={onBack}>
      {t("settings.backToSessions")}
    </Button>
  ) : undefined;

  let body;
  if (rows.length > 0) {
    body = (
      <ul className="ui-list">
        {rows.map((session) => {
          const duration = formatDuration(session.duration);
          const badge = reportStatusBadge(session.reportStatus);
          const participants = t("reports.participants", { count: session.participantCount ?? 0 });
          return (
            <li key={session.sessionId} className="ui-list-row">
              <div className="ui-list-title">
                <span>{session.sessionName}</span>
                {session.venueName ? <span className="ui-list-subtitle">{session.venueName}</span> : null}
              </div>
              <span className="ui-list-meta">
                {duration ? `${participants} · ${t("reports.duration", { duration })}` : participants}
              </span>
              <div className="ui-list-actions">
                <Badge tone={badge.tone}>{t(badge.key)}</Badge>
                <Button size="sm" onClick={() => void openReport(reportUrl(frontendUrl, session.sessionId))}>
                  {t("reports.viewReport")}
                </Button>
              </div>
            </li>
          );
        })}
      </ul>
    );
  } else if (host.error) {
    body = (
      <p className="reports-error" role="alert">
        {host.error}
      </p>
    );
  } else {
    body = <EmptyState icon="reports" title={t("reports.empty")} body={t("reports.emptyHint")} />;
  }

  return (
    <Panel title={t("reports.title")} subtitle={t("reports.subtitle")} actions={actions} className="reports-view">
      {body}
      {host.hostedSessionsHasMore ? (
        <Button onClick={() => void host.loadMoreHostedSessions()}>{t("sessions.loadMore")}</Button>
      ) : null}
    </Panel>
  );
});
