import { observer } from "mobx-react-lite";
import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import type { ClockFormatStore } from "../../clock/clockFormatStore";
import type { HostStore } from "../../live/host/hostStore";
import { loadLastDraft, saveLastDraft } from "../../live/host/lastSessionDraft";
import { saveSelectedMic } from "../../live/audio/micDevices";
import {
  createDefaultDraft,
  DEFAULT_ENDPOINT_DELAY_MS,
  duplicateDraft,
  initialDraft,
  MAX_SESSION_NAME_LENGTH,
  validateDraft,
  type SessionDraft,
} from "../../live/host/sessionDraft";
import { Button, Field, Fieldset, Input, PasswordInput, Select, Switch, Toolbar, useSubmitOnEnter } from "../../kit";
import { expandNameTemplate } from "../../clock/expandNameTemplate";
import { InputDevicePicker, type InputDeviceLoader } from "../../sessionFields/InputDevicePicker";
import { SessionContextFields } from "../../sessionFields/SessionContextFields";
import type { SessionPresetStore } from "./sessionPresetStore";
import { SessionReportsFields } from "../../sessionFields/SessionReportsFields";

export const ENDPOINT_DELAY_OPTIONS = [500, 1000, 1500, 2000, 2500, 3000] as const;
/** The microphone choice the session's capture reads when its audio starts. */
const CAPTURE_MIC_SCOPE = "control";

export interface CreatedSessionRef {
  sessionId: string;
  sessionName: string;
  venueId: string;
}

export interface SessionFormProps {
  host: HostStore;
  onCreated: (session: CreatedSessionRef) => void;
  hostsAnotherSession?: () => boolean;
  presets: SessionPresetStore<SessionDraft>;
  /** The clock format the name's time and day tags follow. */
  clock: ClockFormatStore;
  now?: () => Date;
  loadDevices?: InputDeviceLoader;
}

function isPlainEnter(event: KeyboardEvent): boolean {
  return (
    event.key === "Enter" &&
    !event.shiftKey &&
    !event.altKey &&
    !event.ctrlKey &&
    !event.metaKey &&
    !event.nativeEvent.isComposing
  );
}

export const SessionForm = observer(function SessionForm({
  host,
  onCreated,
  hostsAnotherSession = () => false,
  presets,
  clock,
  now = () => new Date(),
  loadDevices,
}: SessionFormProps) {
  const { t } = useTranslation("common");
  const onEnter = useSubmitOnEnter();
  const venue = host.selectedVenue;
  const venueId = venue?.venueId;
  const [draft, setDraft] = useState<SessionDraft>(() => createDefaultDraft(venue));
  const [presetId, setPresetId] = useState("");
  const [presetName, setPresetName] = useState("");
  const [error, setError] = useState("");
  const [alsoUpdateVenueWifi, setAlsoUpdateVenueWifi] = useState(false);
  const [confirmedActive, setConfirmedActive] = useState(false);
  const [, setPresetsChanged] = useState(0);
  // A second Enter or click arrives before the button re-renders disabled; this holds it off.
  const creating = useRef(false);

  useEffect(() => {
    void host.fetchTranscribeLanguages();
  }, [host]);

  useEffect(() => {
    if (!venueId) return;
    void host.fetchContextTemplates(venueId);
    setDraft(createDefaultDraft(host.selectedVenue));
    setPresetId("");
    setError("");
    setConfirmedActive(false);
  }, [host, venueId]);

  if (!venue || !venueId) return null;

  const update = (change: Partial<SessionDraft>) => setDraft((current) => ({ ...current, ...change }));
  const venuePresets = presets.list(venueId);
  const lastDraft = loadLastDraft(venueId);
  const activeWarning = (venue.activeSessionsCount ?? 0) > 0 && !confirmedActive;

  const choosePreset = (id: string) => {
    setPresetId(id);
    const preset = venuePresets.find((entry) => entry.id === id);
    setDraft(preset ? initialDraft({ preset }) : createDefaultDraft(venue));
  };

  const deletePreset = () => {
    presets.remove(presetId);
    setPresetsChanged((count) => count + 1);
    setPresetId("");
    setDraft(createDefaultDraft(venue));
  };

  const duplicateLast = () => {
    if (!lastDraft) return;
    setPresetId("");
    setDraft(duplicateDraft(lastDraft));
  };

  const savePreset = () => {
    const name = presetName.trim();
    if (!name) return;
    presets.save({ name, venueId, draft });
    setPresetsChanged((count) => count + 1);
    setPresetName("");
  };

  const updatePreset = () => {
    presets.update(presetId, { draft });
    setPresetsChanged((count) => count + 1);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (activeWarning || creating.current) return;
    if (hostsAnotherSession()) {
      setError(t("session.anotherSessionRunning"));
      return;
    }
    const venueName = venue.venueName || venue.displayName || venue.venueId;
    const expanded = { ...draft, sessionName: expandNameTemplate(draft.sessionName, now(), clock, { venueName }) };
    const checked = validateDraft(expanded, venue);
    if ("error" in checked) {
      setError(checked.error);
      return;
    }
    creating.current = true;
    try {
      const created = await host.createSession(checked.input);
      if (!created) {
        setError(host.error || t("session.createFailed"));
        return;
      }
      if (alsoUpdateVenueWifi) void host.updateVenueWifi(venueId, draft.wifiNetworkName, draft.wifiPassword);
      saveLastDraft(venueId, expanded);
      // The capture takes this device, and the default microphone when it is empty or gone.
      saveSelectedMic(CAPTURE_MIC_SCOPE, draft.inputDeviceId);
      setError("");
      onCreated({
        sessionId: created.sessionId,
        sessionName: created.sessionName || expanded.sessionName,
        venueId: created.venueId || venueId,
      });
    } finally {
      creating.current = false;
    }
  };

  const onPresetNameKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (!isPlainEnter(event)) return;
    event.preventDefault();
    event.stopPropagation();
    savePreset();
  };

  return (
    <section className="session-form">
      {host.createdSession ? (
        <p className="session-form-created">
          {t("session.created")}: {host.createdSession.sessionName}
        </p>
      ) : null}
      {activeWarning ? (
        <div className="session-form-active-warning" role="alert">
          <p>{t("session.activeSessionWarning", { count: venue.activeSessionsCount ?? 0 })}</p>
          <Button onClick={() => setConfirmedActive(true)}>{t("session.activeSessionWarningConfirm")}</Button>
        </div>
      ) : null}
      <form className="session-form-body" onKeyDown={onEnter} onSubmit={(event) => void submit(event)}>
        <div className="session-form-section">
          <Field label={t("session.preset")} caption={t("session.presetCaption")}>
            <Select value={presetId} onChange={(event) => choosePreset(event.target.value)}>
              <option value="">{t("session.presetNone")}</option>
              {venuePresets.map((preset) => (
                <option key={preset.id} value={preset.id}>
                  {preset.name}
                </option>
              ))}
            </Select>
          </Field>
          {presetId || lastDraft ? (
            <Toolbar label={t("session.preset")}>
              {presetId ? (
                <Button variant="ghost" onClick={deletePreset}>
                  {t("session.deletePreset")}
                </Button>
              ) : null}
              {lastDraft ? <Button onClick={duplicateLast}>{t("session.duplicateLast")}</Button> : null}
            </Toolbar>
          ) : null}
        </div>
        <Fieldset legend={t("session.sectionDetails")} columns={2}>
          <Field label={t("session.name")} caption={t("session.nameCaption")} info={t("session.nameHelp")}>
            <Input
              value={draft.sessionName}
              maxLength={MAX_SESSION_NAME_LENGTH}
              onChange={(event) => update({ sessionName: event.target.value })}
            />
          </Field>
          <Field label={t("session.description")}>
            <Input
              value={draft.sessionDescription}
              onChange={(event) => update({ sessionDescription: event.target.value })}
            />
          </Field>
          <Field label={t("session.language")}>
            <Select value={draft.inputLanguage} onChange={(event) => update({ inputLanguage: event.target.value })}>
              <option value="">{t("session.languagePlaceholder")}</option>
              {host.transcribeLanguages.map((language) => (
                <option key={language.code} value={language.code}>
                  {language.rtl ? `${language.name} (RTL)` : language.name}
                </option>
              ))}
            </Select>
          </Field>
          <InputDevicePicker
            value={draft.inputDeviceId}
            onChange={(inputDeviceId) => update({ inputDeviceId })}
            loadDevices={loadDevices}
          />
        </Fieldset>
        <SessionContextFields host={host} draft={draft} update={update} onError={setError} />
        <Fieldset legend={t("session.sectionWifi")} columns={1}>
          <Switch
            label={t("session.shareWifi")}
            checked={draft.shareWifi}
            onCheckedChange={(shareWifi) => update({ shareWifi })}
          />
          <div className="ui-columns" data-columns="2">
            <Field label={t("session.wifiName")}>
              <Input
                value={draft.wifiNetworkName}
                onChange={(event) => update({ wifiNetworkName: event.target.value })}
              />
            </Field>
            <Field label={t("session.wifiPassword")}>
              <PasswordInput
                revealLabel={t("session.showWifiPassword")}
                hideLabel={t("session.hideWifiPassword")}
                value={draft.wifiPassword}
                onChange={(event) => update({ wifiPassword: event.target.value })}
              />
            </Field>
          </div>
          <Switch
            label={t("session.updateVenueWifi")}
            checked={alsoUpdateVenueWifi}
            onCheckedChange={setAlsoUpdateVenueWifi}
          />
        </Fieldset>
        <Fieldset legend={t("session.sectionCaptions")} columns={1}>
          <Field label={t("session.endpointDelay")} caption={t("helpers.endpointDelay")}>
            <Select
              value={String(draft.endpointDelayMs ?? DEFAULT_ENDPOINT_DELAY_MS)}
              onChange={(event) => update({ endpointDelayMs: Number(event.target.value) })}
            >
              {ENDPOINT_DELAY_OPTIONS.map((delay) => (
                <option key={delay} value={delay}>
                  {delay}
                </option>
              ))}
            </Select>
          </Field>
        </Fieldset>
        <SessionReportsFields draft={draft} update={update} />
        <div className="session-form-section">
          <Field label={t("session.savePresetName")} caption={t("session.presetCaption")}>
            <Input
              value={presetName}
              onChange={(event) => setPresetName(event.target.value)}
              onKeyDown={onPresetNameKeyDown}
            />
          </Field>
          <Toolbar label={t("session.actions")}>
            <Button onClick={savePreset}>{t("session.savePreset")}</Button>
            {presetId ? <Button onClick={updatePreset}>{t("session.updatePreset")}</Button> : null}
            <Button type="submit" variant="primary" disabled={host.createSessionLoading || activeWarning}>
              {t("session.submit")}
            </Button>
          </Toolbar>
        </div>
      </form>
      {error ? (
        <p className="session-form-error" role="alert">
          {error}
        </p>
      ) : null}
    </section>
  );
});
