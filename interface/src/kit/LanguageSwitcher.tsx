import { useTranslation } from "react-i18next";
import { SUPPORTED_LANGUAGES } from "../kernel/translationInstance";
import { Field } from "./Field";
import { Select } from "./Input";
import { NO_DRAG } from "./dragRegion";

export interface LanguageSwitcherProps {
  compact?: boolean;
}

/** The interface language; a region part of the active language ("pt-BR") selects its language ("pt"). */
export function LanguageSwitcher({ compact = false }: LanguageSwitcherProps) {
  const { t, i18n } = useTranslation("common");
  const active = (i18n.resolvedLanguage || i18n.language || "en").split("-")[0];
  const select = (
    <Select
      controlSize={compact ? "sm" : "md"}
      value={active}
      aria-label={compact ? t("language.label") : undefined}
      onChange={(event) => void i18n.changeLanguage(event.target.value)}
    >
      {SUPPORTED_LANGUAGES.map(({ code }) => (
        <option key={code} value={code}>
          {t(`languages.${code}`)}
        </option>
      ))}
    </Select>
  );
  if (compact) {
    return (
      <div className="language-picker language-picker--compact" {...NO_DRAG}>
        {select}
      </div>
    );
  }
  return (
    <Field label={t("language.label")} className="language-picker">
      {select}
    </Field>
  );
}
