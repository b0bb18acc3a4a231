import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { leftToRight } from "../../kernel/bidi";
import { Chip, Icon, LanguageSwitcher, StatusDot, type IconName, type WindowApiLoader } from "../../kit";
import { TitleBar } from "./TitleBar";

export type ViewId = "sessions" | "schedules" | "reports" | "settings";

export const RAIL_ITEMS: ReadonlyArray<{ id: ViewId; icon: IconName; labelKey: string }> = [
  { id: "sessions", icon: "sessions", labelKey: "shell.nav.sessions" },
  { id: "schedules", icon: "schedules", labelKey: "shell.nav.schedules" },
  { id: "reports", icon: "reports", labelKey: "shell.nav.reports" },
  { id: "settings", icon: "settings", labelKey: "shell.nav.settings" },
];

export const RAIL_VERSION = "0.1.0";

export interface SessionStatus {
  name: string;
  live: boolean;
}

export interface ShellMessage {
  id: string;
  message: string;
}

export interface AppShellProps {
  activeView: ViewId;
  onViewChange: (id: ViewId) => void;
  environment: string;
  obsServerUrl: string;
  alertsCount: number;
  messages?: readonly ShellMessage[];
  onDismissMessage?: (id: string) => void;
  sessionStatus?: SessionStatus | null;
  onOpenSession: () => void;
  windowApi?: WindowApiLoader;
  children?: ReactNode;
}

export function AppShell({
  activeView,
  onViewChange,
  environment,
  obsServerUrl,
  alertsCount,
  messages = [],
  onDismissMessage,
  sessionStatus,
  onOpenSession,
  windowApi,
  children,
}: AppShellProps) {
  const { t } = useTranslation("common");
  const [messagesOpen, setMessagesOpen] = useState(false);

  const sessionChip = sessionStatus ? (
    <Chip className="app-shell-session-chip" tone={sessionStatus.live ? "live" : "info"} onClick={onOpenSession}>
      <StatusDot
        state={sessionStatus.live ? "live" : "idle"}
        label={t(sessionStatus.live ? "shell.sessionRunning" : "shell.sessionLoaded", { name: sessionStatus.name })}
      />
    </Chip>
  ) : null;

  const end = (
    <>
      <LanguageSwitcher compact />
      <div className="app-shell-messages">
        <button
          type="button"
          className="app-shell-bell"
          aria-label={t("shell.titleBarMessages", { count: alertsCount })}
          aria-expanded={messagesOpen}
          onClick={() => setMessagesOpen((open) => !open)}
        >
          <Icon name="bell" />
          <span className="app-shell-bell-count">{alertsCount}</span>
        </button>
        {messagesOpen ? (
          <div className="app-shell-messages-panel" role="dialog" aria-label={t("messages.title")}>
            {messages.length === 0 ? (
              <p className="app-shell-messages-empty">{t("messages.empty")}</p>
            ) : (
              <ul className="app-shell-messages-list">
                {messages.map((item) => (
                  <li key={item.id} className="app-shell-messages-item">
                    <span>{item.message}</span>
                    {onDismissMessage ? (
                      <button
                        type="button"
                        className="app-shell-messages-dismiss"
                        onClick={() => onDismissMessage(item.id)}
                      >
                        {t("messages.dismiss")}
                      </button>
                    ) : null}
                  </li>
                ))}
              </ul>
            )}
          </div>
        ) : null}
      </div>
    </>
  );

  return (
    <div className="app-shell">
      <header className="app-shell-header" role="banner">
        <TitleBar environment={environment} centerSlot={sessionChip} endSlot={end} windowApi={windowApi} />
      </header>
      <div className="app-shell-body">
        <nav className="app-shell-rail" aria-label={t("shell.primarySections")}>
          <ul className="app-shell-rail-list">
            {RAIL_ITEMS.map((item) => {
              const label = t(item.labelKey);
              return (
                <li key={item.id}>
                  <button
                    type="button"
                    className="app-shell-rail-button"
                    aria-label={label}
                    title={label}
                    aria-current={item.id === activeView ? "page" : undefined}
                    onClick={() => onViewChange(item.id)}
                  >
                    <Icon name={item.icon} />
                    <span className="app-shell-rail-label">{label}</span>
                  </button>
                </li>
              );
            })}
          </ul>
          <div className="app-shell-rail-footer">
            {t("shell.rail.build", { env: environment, version: RAIL_VERSION })}
          </div>
        </nav>
        <main className="app-shell-content">
          <div className="app-shell-content-inner">{children}</div>
        </main>
      </div>
      <footer className="app-shell-status" role="contentinfo" aria-label={t("shell.status.ariaLabel")}>
        <span className="app-shell-status-obs">{t("shell.status.obsServer", { url: leftToRight(obsServerUrl) })}</span>
        <span className="app-shell-status-alerts" aria-live="polite">
          {t("shell.status.alerts", { count: alertsCount })}
        </span>
      </footer>
    </div>
  );
}
