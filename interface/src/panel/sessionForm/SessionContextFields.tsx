import { observer } from "mobx-react-lite";
import { useEffect, useState, type ChangeEvent } from "react";
import { useTranslation } from "react-i18next";
import type { HostStore } from "../../live/hostStore";
import { getContextField, setContextField, type ContextMode } from "../../live/sessionDraft";
import { Field, Fieldset, Input, Select, Textarea } from "../kit";
import { bytesToBase64, CONTEXT_DOCUMENT_EXTENSIONS, contextDocumentProblem } from "./contextDocument";
import type { DraftEditorProps } from "./SessionReportsFields";

export type ContextHost = Pick<
  HostStore,
  "venueContextTemplates" | "defaultContextTemplates" | "contextProcessing" | "processContextDocument"
>;

export interface SessionContextFieldsProps extends DraftEditorProps {
  host: ContextHost;
  onError: (message: string) => void;
}

const MODES: ReadonlyArray<{ mode: ContextMode; key: string }> = [
  { mode: "none", key: "session.contextNone" },
  { mode: "template", key: "session.contextTemplate" },
  { mode: "default", key: "session.contextDefault" },
  { mode: "custom", key: "session.contextCustom" },
];

const GENERAL_FIELDS = [
  { key: "domain", label: "session.contextDomain" },
  { key: "topic", label: "session.contextTopic" },
  { key: "setting", label: "session.contextSetting" },
  { key: "speakers", label: "session.contextSpeakers" },
] as const;

const ACCEPT = CONTEXT_DOCUMENT_EXTENSIONS.map((extension) => `.${extension}`).join(",");

const splitTerms = (text: string) =>
  text
    .split(",")
    .map((term) => term.trim())
    .filter(Boolean);

/**
 * A box whose stored value is a normalised form of the text (trimmed, or split into terms): it keeps what is
 * typed, a trailing blank or comma included, as long as that still normalises to the stored value.
 */
function TypedTextInput({ value, normalise, onType }: { value: string; normalise: (text: string) => string; onType: (text: string) => void }) {
  const [text, setText] = useState(value);
  useEffect(() => {
    setText((typed) => (normalise(typed) === value ? typed : value));
  }, [value, normalise]);
  return (
    <Input
      value={text}
      onChange={(event) => {
        setText(event.target.value);
        onType(event.target.value);
      }}
    />
  );
}

const trimText = (text: string) => text.trim();
const normaliseTerms = (text: string) => splitTerms(text).join(", ");

export const SessionContextFields = observer(function SessionContextFields({ host, draft, update, onError }: SessionContextFieldsProps) {
  const { t } = useTranslation("common");
  const context = draft.customContext;

  const chooseDocument = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    const problem = contextDocumentProblem(file);
    if (problem) {
      onError(t(problem));
      return;
    }
    const base64 = bytesToBase64(new Uint8Array(await file.arrayBuffer()));
    const result = await host.processContextDocument(base64, file.name, file.type || "application/octet-stream");
    if (!result) {
      onError(t("session.contextDocumentError"));
      return;
    }
    onError("");
    update({ customContext: result.context });
  };

  return (
    <Fieldset legend={t("session.sectionContext")} columns={2}>
      <Field label={t("session.contextMode")}>
        <Select value={draft.contextMode} onChange={(event) => update({ contextMode: event.target.value as ContextMode })}>
          {MODES.map(({ mode, key }) => (
            <option key={mode} value={mode}>
              {t(key)}
            </option>
          ))}
        </Select>
      </Field>
      {draft.contextMode === "template" ? (
        <Field label={t("session.contextTemplate")}>
          <Select
            value={draft.sessionContextTemplateId ?? ""}
            onChange={(event) => update({ sessionContextTemplateId: event.target.value })}
          >
            <option value="">{t("session.languagePlaceholder")}</option>
            {host.venueContextTemplates.map((template) => (
              <option key={template.contextId} value={template.contextId}>
                {template.name}
              </option>
            ))}
          </Select>
        </Field>
      ) : null}
      {draft.contextMode === "default" ? (
        <Field label={t("session.contextDefault")}>
          <Select
            value={draft.sessionContextDefaultId ?? ""}
            onChange={(event) => update({ sessionContextDefaultId: event.target.value })}
          >
            <option value="">{t("session.languagePlaceholder")}</option>
            {host.defaultContextTemplates.map((template) => (
              <option key={template.contextId} value={template.contextId}>
                {template.name}
              </option>
            ))}
          </Select>
        </Field>
      ) : null}
      {draft.contextMode === "custom" ? (
        <>
          <Field label={t("session.contextUpload")} caption={t("session.contextUploadHint")} className="ui-span-full">
            <Input type="file" accept={ACCEPT} disabled={host.contextProcessing} onChange={(event) => void chooseDocument(event)} />
          </Field>
          {host.contextProcessing ? <p className="session-form-processing ui-span-full">{t("session.contextProcessing")}</p> : null}
          {GENERAL_FIELDS.map(({ key, label }) => (
            <Field key={key} label={t(label)}>
              <TypedTextInput
                value={getContextField(context, key)}
                normalise={trimText}
                onType={(text) => update({ customContext: setContextField(context, key, text) })}
              />
            </Field>
          ))}
          <Field label={t("session.contextTerms")}>
            <TypedTextInput
              value={(context?.terms ?? []).join(", ")}
              normalise={normaliseTerms}
              onType={(text) => update({ customContext: { ...context, terms: splitTerms(text) } })}
            />
          </Field>
          <Field label={t("session.contextText")} className="ui-span-full">
            <Textarea value={context?.text ?? ""} onChange={(event) => update({ customContext: { ...context, text: event.target.value } })} />
          </Field>
        </>
      ) : null}
    </Fieldset>
  );
});
