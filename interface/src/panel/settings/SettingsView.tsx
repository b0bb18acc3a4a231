import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { leftToRight } from "../../kernel/bidi";
import { Button, Fieldset, Panel, Switch } from "../../kit";
import { ObsServerError } from "../overlays/ObsServerError";
import { getAppVersion } from "./appVersion";

export interface ObsServerSettings {
  readonly lanMode: boolean;
  readonly localUrl: string;
  readonly lanUrl?: string | null;
  /** The last failure of the overlay server store, empty when none. */
  readonly error: string | null;
  setLanMode(enabled: boolean): Promise<unknown>;
}

export interface AlertList {
  readonly items: ReadonlyArray<{ id: string; message: string; createdAt: number }>;
  dismiss(id: string): void;
}

export type KeepScreenOnStatus = "active" | "inactive" | "disabled" | "unsupported" | "error";

export interface KeepScreenOn {
  readonly isEnabled: boolean;
  readonly status: KeepScreenOnStatus;
  readonly errorMessage: string;
  toggleEnabled(): Promise<unknown> | void;
}

export const KEEP_SCREEN_ON_STATUS_KEYS: Record<KeepScreenOnStatus, string> = {
  active: "settings.keepScreenOnActive",
  inactive: "settings.keepScreenOnInactive",
  disabled: "settings.keepScreenOnDisabled",
  unsupported: "settings.keepScreenOnUnsupported",
  error: "settings.keepScreenOnError",
};

export interface SettingsViewProps {
  obsServer: ObsServerSettings;
  alerts: AlertList;
  wakeLock: KeepScreenOn;
  getVersion?: () => Promise<string>;
  onBack?: () => void;
}

function useAppVersion(getVersion: () => Promise<string>): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let shown = true;
    getVersion().then(
      (text) => {
        if (shown) setVersion(text);
      },
      () => undefined,
    );
    return () => {
      shown = false;
    };
  }, [getVersion]);
  return version;
}

export const SettingsView = observer(function SettingsView({
  obsServer,
  alerts,
  wakeLock,
  getVersion = getAppVersion,
  onBack,
}: SettingsViewProps) {
  const { t } = useTranslation("common");
  const version = useAppVersion(getVersion);
  const serverUrl = obsServer.localUrl || obsServer.lanUrl || "—";
  const actions = onBack ? (
    <Button variant="secondary" onClick={onBack}>
      {t("settings.backToSessions")}
    </Button>
  ) : undefined;

  return (
    <section className="settings-view">
      <Panel title={t("settings.title")} subtitle={t("settings.subtitle")} actions={actions}>
        <Fieldset legend={t("settings.obsTitle")} columns={1}>
          <Switch
            label={t("obs.lanModeLabel")}
            caption={t("obs.lanSecurityWarning")}
            checked={obsServer.lanMode}
            onCheckedChange={(enabled) => void obsServer.setLanMode(enabled)}
          />
          <ObsServerError error={obsServer.error} className="settings-error" />
          <p className="settings-line">{t("shell.status.obsServer", { url: leftToRight(serverUrl) })}</p>
        </Fieldset>
        <Fieldset legend={t("settings.nameTokens")} columns={1}>
          <p className="settings-line">{t("session.nameHelp")}</p>
        </Fieldset>
        <Fieldset legend={t("settings.audioNote")} columns={1}>
          <p className="settings-line">{t("mic.grantHint")}</p>
        </Fieldset>
        <Fieldset legend={t("settings.alertsNote")} columns={1}>
          {alerts.items.length === 0 ? (
            <p className="settings-line">{t("messages.empty")}</p>
          ) : (
            <ul className="settings-alerts-list">
              {alerts.items.map((alert) => (
                <li key={alert.id}>
                  <span>{alert.message}</span>
                  <Button variant="ghost" size="sm" onClick={() => alerts.dismiss(alert.id)}>
                    {t("messages.dismiss")}
                  </Button>
                </li>
              ))}
            </ul>
          )}
        </Fieldset>
        <Fieldset legend={t("settings.keepScreenOnTitle")} columns={1}>
          <Switch
            label={t("settings.keepScreenOnLabel")}
            checked={wakeLock.isEnabled}
            disabled={wakeLock.status === "unsupported"}
            caption={t(KEEP_SCREEN_ON_STATUS_KEYS[wakeLock.status], { message: wakeLock.errorMessage })}
            onCheckedChange={() => void wakeLock.toggleEnabled()}
          />
        </Fieldset>
        {version ? (
          <Fieldset legend={t("settings.aboutTitle")} columns={1}>
            <p className="settings-line">{t("settings.version", { version })}</p>
          </Fieldset>
        ) : null}
      </Panel>
    </section>
  );
});
