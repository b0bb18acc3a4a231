import { observer } from "mobx-react-lite";
import { useEffect, useState, type ChangeEvent } from "react";
import { useTranslation } from "react-i18next";
import type { HostStore } from "../live/host/hostStore";
import { getContextField, setContextField, type ContextMode } from "../live/host/sessionDraft";
import { Field, Fieldset, Input, Select, Textarea } from "../kit";
import { CONTEXT_DOCUMENT_ACCEPT, readContextDocument } from "./contextDocument";
import { CONTEXT_GENERAL_FIELDS, ContextModeOptions, ContextTemplateField, splitTerms } from "./contextModeFields";
import type { DraftEditorProps } from "./SessionReportsFields";

export type ContextHost = Pick<
  HostStore,
  "venueContextTemplates" | "defaultContextTemplates" | "contextProcessing" | "processContextDocument"
>;

export interface SessionContextFieldsProps extends DraftEditorProps {
  host: ContextHost;
  onError: (message: string) => void;
}

/**
 * A box whose stored value is a normalised form of the text (trimmed, or split into terms): it keeps what is
 * typed, a trailing blank or comma included, as long as that still normalises to the stored value.
 */
function TypedTextInput({
  value,
  normalise,
  onType,
}: {
  value: string;
  normalise: (text: string) => string;
  onType: (text: string) => void;
}) {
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

export const SessionContextFields = observer(function SessionContextFields({
  host,
  draft,
  update,
  onError,
}: SessionContextFieldsProps) {
  const { t } = useTranslation("common");
  const context = draft.customContext;

  const chooseDocument = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    const read = await readContextDocument(file, (base64, name, mediaType) =>
      host.processContextDocument(base64, name, mediaType),
    );
    if ("problem" in read) {
      onError(t(read.problem));
      return;
    }
    onError("");
    update({ customContext: read.context });
  };

  return (
    <Fieldset legend={t("session.sectionContext")} columns={2}>
      <Field label={t("session.contextMode")}>
        <Select
          value={draft.contextMode}
          onChange={(event) => update({ contextMode: event.target.value as ContextMode })}
        >
          <ContextModeOptions />
        </Select>
      </Field>
      {draft.contextMode === "template" ? (
        <ContextTemplateField
          label={t("session.contextTemplate")}
          value={draft.sessionContextTemplateId ?? ""}
          templates={host.venueContextTemplates}
          onChange={(sessionContextTemplateId) => update({ sessionContextTemplateId })}
        />
      ) : null}
      {draft.contextMode === "default" ? (
        <ContextTemplateField
          label={t("session.contextDefault")}
          value={draft.sessionContextDefaultId ?? ""}
          templates={host.defaultContextTemplates}
          onChange={(sessionContextDefaultId) => update({ sessionContextDefaultId })}
        />
      ) : null}
      {draft.contextMode === "custom" ? (
        <>
          <Field label={t("session.contextUpload")} caption={t("session.contextUploadHint")} className="ui-span-full">
            <Input
              type="file"
              accept={CONTEXT_DOCUMENT_ACCEPT}
              disabled={host.contextProcessing}
              onChange={(event) => void chooseDocument(event)}
            />
          </Field>
          {host.contextProcessing ? (
            <p className="session-form-processing ui-span-full">{t("session.contextProcessing")}</p>
          ) : null}
          {CONTEXT_GENERAL_FIELDS.map(({ key, label }) => (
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
            <Textarea
              value={context?.text ?? ""}
              onChange={(event) => update({ customContext: { ...context, text: event.target.value } })}
            />
          </Field>
        </>
      ) : null}
    </Fieldset>
  );
});
