// Pieces of the transcription-context choice shared by the session form and the running session's edit panel.
import { useTranslation } from "react-i18next";
import type { ContextMode } from "../live/host/sessionDraft";
import { Field, Select } from "../kit";

export const CONTEXT_MODES: ReadonlyArray<{ mode: ContextMode; key: string }> = [
  { mode: "none", key: "session.contextNone" },
  { mode: "template", key: "session.contextTemplate" },
  { mode: "default", key: "session.contextDefault" },
  { mode: "custom", key: "session.contextCustom" },
];

export const CONTEXT_GENERAL_FIELDS = [
  { key: "domain", label: "session.contextDomain" },
  { key: "topic", label: "session.contextTopic" },
  { key: "setting", label: "session.contextSetting" },
  { key: "speakers", label: "session.contextSpeakers" },
] as const;

export const splitTerms = (text: string) =>
  text
    .split(",")
    .map((term) => term.trim())
    .filter(Boolean);

/** The options of the context-mode select. */
export function ContextModeOptions() {
  const { t } = useTranslation("common");
  return (
    <>
      {CONTEXT_MODES.map(({ mode, key }) => (
        <option key={mode} value={mode}>
          {t(key)}
        </option>
      ))}
    </>
  );
}

export interface ContextTemplateFieldProps {
  label: string;
  value: string;
  templates: ReadonlyArray<{ contextId: string; name?: string | null }>;
  onChange: (contextId: string) => void;
}

/** A choice of one stored context template, with an empty first choice. */
export function ContextTemplateField({ label, value, templates, onChange }: ContextTemplateFieldProps) {
  const { t } = useTranslation("common");
  return (
    <Field label={label}>
      <Select value={value} onChange={(event) => onChange(event.target.value)}>
        <option value="">{t("session.languagePlaceholder")}</option>
        {templates.map((template) => (
          <option key={template.contextId} value={template.contextId}>
            {template.name}
          </option>
        ))}
      </Select>
    </Field>
  );
}
