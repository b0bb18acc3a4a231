// The control panel's root. Until its screens land it shows the waiting state.
import { useTranslation } from "react-i18next";
// The keep-screen-on controller is made when the control panel's code loads.
import "../live/wakeLock";

export function ControlPanel() {
  const { t } = useTranslation("common");
  return (
    <main className="control-panel" aria-busy="true">
      <p className="control-panel__waiting">{t("app.checkingSession")}</p>
    </main>
  );
}
