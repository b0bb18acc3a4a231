// Changes to a running session: Wi-Fi, source language, endpoint delay and transcription context, each sent as
// one edit.
import { useState, type ChangeEvent, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { CUSTOM_CONTEXT_NAME, getContextField, setContextField, type ContextMode } from "../../live/host/sessionDraft";
import type { SessionEdit, SessionEditResult } from "../../live/host/sessionEdits";
import type { SessionContext } from "../../service/graphqlTypes";
import {
  Button,
  Field,
  Fieldset,
  Input,
  LanguageOptions,
  PasswordInput,
  Select,
  Switch,
  Toolbar,
  useSubmitOnEnter,
} from "../../kit";
import { TextDraftInput } from "../overlays/DraftInputs";
import {
  CONTEXT_DOCUMENT_ACCEPT,
  readContextDocument,
  type ProcessContextDocument,
} from "../../sessionFields/contextDocument";
import {
  CONTEXT_GENERAL_FIELDS,
  ContextModeOptions,
  ContextTemplateField,
  splitTerms,
} from "../../sessionFields/contextModeFields";

export const ENDPOINT_DELAY_CHOICES = [500, 1000, 1500, 2000, 2500, 3000];

export interface ContextTemplate {
  contextId: string;
  name?: string | null;
}

export interface SessionEditPanelProps {
  wifiNetworkName: string;
  wifiPassword: string;
  shareWifi: boolean;
  inputLanguage: string;
  endpointDelayMs: number;
  languages: { code: string; name: string }[];
  busy: boolean;
  onApply: (edit: SessionEdit) => Promise<SessionEditResult>;
  sessionContextTemplateId?: string | null;
  sessionContextDefaultId?: string | null;
  venueContextTemplates?: ContextTemplate[];
  defaultContextTemplates?: ContextTemplate[];
  contextProcessing?: boolean;
  processContextDocument?: ProcessContextDocument;
}

const EDIT_ERROR_KEYS: Record<string, string> = {
  busy: "workspace.editSaveBusy",
  terminated: "workspace.editSaveTerminated",
};

/** The context edit of a mode: which fields it sends and which it clears. */
export function contextEdit(
  mode: ContextMode,
  templateId: string,
  defaultId: string,
  custom: SessionContext | null,
): Extract<SessionEdit, { kind: "context" }> {
  switch (mode) {
    case "template":
      return { kind: "context", sessionContextTemplateId: templateId || null, sessionContextDefaultId: null };
    case "default":
      return { kind: "context", sessionContextTemplateId: null, sessionContextDefaultId: defaultId || null };
    case "custom":
      return {
        kind: "context",
        ...(custom ? { sessionContext: custom } : {}),
        sessionContextName: CUSTOM_CONTEXT_NAME,
        sessionContextTemplateId: null,
        sessionContextDefaultId: null,
      };
    default:
      return {
        kind: "context",
        sessionContextName: null,
        sessionContextTemplateId: null,
        sessionContextDefaultId: null,
      };
  }
}

interface EditFormProps {
  busy: boolean;
  actionsLabel: string;
  saveLabel: string;
  onSave: () => void;
  children: ReactNode;
}

function EditForm({ busy, actionsLabel, saveLabel, onSave, children }: EditFormProps) {
  const onKeyDown = useSubmitOnEnter();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!busy) onSave();
  };
  return (
    <form className="session-edit-form" onSubmit={submit} onKeyDown={onKeyDown} noValidate>
      {children}
      <Toolbar label={actionsLabel}>
        <Button type="submit" variant="secondary" size="md" disabled={busy}>
          {saveLabel}
        </Button>
      </Toolbar>
    </form>
  );
}

export function SessionEditPanel(props: SessionEditPanelProps) {
  const {
    languages,
    busy,
    onApply,
    venueContextTemplates = [],
    defaultContextTemplates = [],
    contextProcessing = false,
    processContextDocument,
  } = props;
  const { t } = useTranslation("common");
  const [wifiNetworkName, setWifiNetworkName] = useState(props.wifiNetworkName);
  const [wifiPassword, setWifiPassword] = useState(props.wifiPassword);
  const [shareWifi, setShareWifi] = useState(props.shareWifi);
  const [inputLanguage, setInputLanguage] = useState(props.inputLanguage);
  const [endpointDelayMs, setEndpointDelayMs] = useState(props.endpointDelayMs);
  const [editError, setEditError] = useState<string | null>(null);
  const [mode, setMode] = useState<ContextMode>(
    props.sessionContextTemplateId ? "template" : props.sessionContextDefaultId ? "default" : "none",
  );
  const [templateId, setTemplateId] = useState(props.sessionContextTemplateId ?? "");
  const [defaultId, setDefaultId] = useState(props.sessionContextDefaultId ?? "");
  const [custom, setCustom] = useState<SessionContext | null>(null);
  const [uploadError, setUploadError] = useState<string | null>(null);

  const apply = async (edit: SessionEdit) => {
    setEditError(null);
    try {
      const result = await onApply(edit);
      if (!result.ok) setEditError(result.reason);
    } catch {
      setEditError("failed");
    }
  };

  const chooseDocument = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file || !processContextDocument) return;
    const read = await readContextDocument(file, (base64, name, mediaType) =>
      processContextDocument(base64, name, mediaType).catch(() => null),
    );
    if ("problem" in read) {
      setUploadError(read.problem);
      return;
    }
    setUploadError(null);
    setCustom(read.context);
  };

  return (
    <Fieldset legend={t("workspace.editSession")} columns={1} className="session-edit-panel">
      {editError ? (
        <p className="session-edit-panel-error" role="alert">
          {t(EDIT_ERROR_KEYS[editError] ?? "workspace.editSaveFailed")}
        </p>
      ) : null}
      <EditForm
        busy={busy}
        actionsLabel={t("workspace.editWifiActions")}
        saveLabel={t("workspace.saveWifi")}
        onSave={() => void apply({ kind: "wifi", wifiNetworkName, wifiPassword, shareWifi })}
      >
        <Switch label={t("session.shareWifi")} checked={shareWifi} onCheckedChange={setShareWifi} />
        <Field label={t("session.wifiName")}>
          <Input value={wifiNetworkName} onChange={(event) => setWifiNetworkName(event.target.value)} />
        </Field>
        <Field label={t("session.wifiPassword")}>
          <PasswordInput
            value={wifiPassword}
            revealLabel={t("session.showWifiPassword")}
            hideLabel={t("session.hideWifiPassword")}
            onChange={(event) => setWifiPassword(event.target.value)}
          />
        </Field>
      </EditForm>
      <EditForm
        busy={busy}
        actionsLabel={t("workspace.editLanguageActions")}
        saveLabel={t("workspace.saveLanguage")}
        onSave={() => void apply({ kind: "language", inputLanguage })}
      >
        <Field label={t("session.language")}>
          <Select value={inputLanguage} onChange={(event) => setInputLanguage(event.target.value)}>
            <LanguageOptions languages={languages} />
          </Select>
        </Field>
      </EditForm>
      <EditForm
        busy={busy}
        actionsLabel={t("workspace.editDelayActions")}
        saveLabel={t("workspace.saveDelay")}
        onSave={() => void apply({ kind: "delay", endpointDelayMs })}
      >
        <Field label={t("session.endpointDelay")} info={t("helpers.endpointDelay")}>
          <Select value={String(endpointDelayMs)} onChange={(event) => setEndpointDelayMs(Number(event.target.value))}>
            {ENDPOINT_DELAY_CHOICES.map((delay) => (
              <option key={delay} value={delay}>
                {delay} ms
              </option>
            ))}
          </Select>
        </Field>
      </EditForm>
      <EditForm
        busy={busy}
        actionsLabel={t("workspace.saveContext")}
        saveLabel={t("workspace.saveContext")}
        onSave={() => void apply(contextEdit(mode, templateId, defaultId, custom))}
      >
        <Field label={t("session.contextMode")} info={t("helpers.contextMode")}>
          <Select value={mode} onChange={(event) => setMode(event.target.value as ContextMode)}>
            <ContextModeOptions />
          </Select>
        </Field>
        {mode === "template" ? (
          <ContextTemplateField
            label={t("session.contextTemplate")}
            value={templateId}
            templates={venueContextTemplates}
            onChange={setTemplateId}
          />
        ) : null}
        {mode === "default" ? (
          <ContextTemplateField
            label={t("session.contextDefault")}
            value={defaultId}
            templates={defaultContextTemplates}
            onChange={setDefaultId}
          />
        ) : null}
        {mode === "custom" ? (
          <>
            <Field
              label={t("session.contextUpload")}
              caption={t("session.contextUploadHint")}
              error={uploadError ? t(uploadError) : undefined}
            >
              <Input
                type="file"
                accept={CONTEXT_DOCUMENT_ACCEPT}
                disabled={contextProcessing || !processContextDocument}
                onChange={(event) => void chooseDocument(event)}
              />
            </Field>
            {contextProcessing ? (
              <p className="session-edit-panel-processing">{t("session.contextProcessing")}</p>
            ) : null}
            {CONTEXT_GENERAL_FIELDS.map(({ key, label }) => (
              <Field key={key} label={t(label)}>
                <TextDraftInput
                  value={getContextField(custom, key)}
                  onTextChange={(text) => setCustom((current) => setContextField(current, key, text))}
                />
              </Field>
            ))}
            <Field label={t("session.contextTerms")}>
              <TextDraftInput
                value={(custom?.terms ?? []).join(", ")}
                onTextChange={(text) => setCustom((current) => ({ ...current, terms: splitTerms(text) }))}
              />
            </Field>
          </>
        ) : null}
      </EditForm>
    </Fieldset>
  );
}
