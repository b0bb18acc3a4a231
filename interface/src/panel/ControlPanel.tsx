// The control panel's root. Until its screens land it shows the waiting state.
import { useTranslation } from "react-i18next";

export function ControlPanel() {
  const { t } = useTranslation("common");
  return (
    <main className="control-panel" aria-busy="true">
      <p className="control-panel__waiting">{t("app.checkingSession")}</p>
    </main>
  );
}
