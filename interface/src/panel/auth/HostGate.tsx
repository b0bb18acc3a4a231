import { useTranslation } from "react-i18next";
import { leftToRight } from "../../kernel/bidi";
import appConfig from "../../../../config/app.json";
import { AuthDragStrip, Button, Panel, type WindowApiLoader } from "../../kit";
import type { HostGateReason } from "./hostGate";

/** Where viewers go when the caller names no region frontend. */
export const DEFAULT_VIEWER_APP_URL = `https://app.${appConfig.domains.product}`;

export interface HostGateProps {
  reason: HostGateReason;
  frontendUrl?: string;
  onSignOut: () => void;
  windowApi?: WindowApiLoader;
}

export function HostGate({ reason, frontendUrl, onSignOut, windowApi }: HostGateProps) {
  const { t } = useTranslation("common");
  if (reason === "ok") return null;
  return (
    <section className="host-gate">
      <AuthDragStrip windowApi={windowApi} />
      <Panel title={t("hostGate.title")}>
        {reason === "beta" ? <p>{t("hostGate.betaRequired")}</p> : null}
        {reason === "no-venues" ? (
          <>
            <p>{t("hostGate.noVenuesBody")}</p>
            <p>{t("hostGate.noVenuesContact")}</p>
          </>
        ) : null}
        {reason === "not-host" ? (
          <p>{t("hostGate.body", { frontendUrl: leftToRight(frontendUrl || DEFAULT_VIEWER_APP_URL) })}</p>
        ) : null}
        <Button variant="primary" onClick={onSignOut}>
          {t("auth.signOut")}
        </Button>
      </Panel>
    </section>
  );
}
