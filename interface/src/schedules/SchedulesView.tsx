// The schedules screen: a form that saves a weekly schedule for a venue, and the host's schedules with their
// switches, an immediate firing and the run history.
import { observer } from "mobx-react-lite";
import { useCallback, useEffect, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import type { HostStore } from "../live/host/hostStore";
import { listInputDevices, enumerateMediaDevices, type MediaDeviceRecord } from "../live/audio/micDevices";
import { createDefaultDraft, validateDraft, type SessionDraft } from "../live/host/sessionDraft";
import type { Venue } from "../service/graphqlTypes";
import { errorText } from "../kernel/errorText";
import {
  Badge,
  Button,
  EmptyState,
  Field,
  Fieldset,
  Icon,
  Input,
  LanguageOptions,
  Panel,
  Select,
  Switch,
  Toolbar,
  useSubmitOnEnter,
  type Tone,
} from "../kit";
import { expandNameTemplate } from "../clock/expandNameTemplate";
import { InputDevicePicker } from "../sessionFields/InputDevicePicker";
import { SessionContextFields } from "../sessionFields/SessionContextFields";
import { SessionReportsFields } from "../sessionFields/SessionReportsFields";
import { formatDateTime, weekdayName } from "../clock/clockFormat";
import { ANOTHER_SESSION_MESSAGE, createScheduleFireDeps, fireSchedule } from "./fireSchedule";
import { WEEKDAY_CODES, webViewTimeZone, type WeekdayCode } from "./localTime";
import {
  DEFAULT_SCHEDULE_NAME,
  isAutoStart,
  venueLabel,
  type Schedule,
  type ScheduleFireResult,
  type ScheduleOutcome,
  type ScheduleRun,
  type StartedScheduleSession,
} from "./schedule";
import { scheduleStore as defaultSchedules, type ScheduleStore } from "./scheduleStore";
import { TemplateTextInput } from "./TemplateTextInput";
import "./schedules.css";

/** The saved overlay layouts the form offers. */
export interface ScheduleLayoutChoices {
  hydrate(): void | Promise<void>;
  list(
    venueId: string,
    scope?: { environment: string; region: string; userId: string },
  ): Array<{ id: string; name: string }>;
}

export interface SchedulesViewProps {
  host: HostStore;
  environment: string;
  region: string;
  userId: string;
  onBack?: () => void;
  onCreated?: (session: StartedScheduleSession) => void;
  enumerateDevices?: () => Promise<MediaDeviceRecord[]>;
  hostsAnotherSession?: () => boolean;
  schedules?: ScheduleStore;
  layouts: ScheduleLayoutChoices;
  applyOverlayLayout?: (layoutId: string, sessionId: string) => Promise<void>;
}

const OUTCOME_TONES: Record<ScheduleOutcome, Tone> = { started: "success", skipped: "warn", error: "danger" };

function OutcomeBadge({ outcome }: { outcome: ScheduleOutcome }) {
  const { t } = useTranslation("common");
  return <Badge tone={OUTCOME_TONES[outcome]}>{t(`schedules.outcome.${outcome}`)}</Badge>;
}

const pickerLabel = (venue: Venue) => venue.displayName || venue.venueName || venue.venueId;

function splitTime(text: string): [number, number] | undefined {
  const [hour, minute] = text.split(":").map((part) => Number.parseInt(part, 10));
  return Number.isNaN(hour) || Number.isNaN(minute) || hour === undefined || minute === undefined
    ? undefined
    : [hour, minute];
}

function chosenVenueOf(host: HostStore, current: string): string {
  if (host.venues.some((venue) => venue.venueId === current)) return current;
  return host.selectedVenue?.venueId ?? host.venues[0]?.venueId ?? "";
}

export const SchedulesView = observer(function SchedulesView({
  host,
  environment,
  region,
  userId,
  onBack,
  onCreated,
  enumerateDevices = enumerateMediaDevices,
  hostsAnotherSession = () => false,
  schedules = defaultSchedules,
  layouts,
  applyOverlayLayout,
}: SchedulesViewProps) {
  const { t, i18n } = useTranslation("common");
  const onEnter = useSubmitOnEnter();
  const [nameTemplate, setNameTemplate] = useState("{day} {date}");
  const [weekday, setWeekday] = useState<WeekdayCode>("SUN");
  const [time, setTime] = useState("10:00");
  const [endTime, setEndTime] = useState("");
  const [venueId, setVenueId] = useState(() => chosenVenueOf(host, ""));
  const [draft, setDraft] = useState<SessionDraft>(() =>
    createDefaultDraft(host.venues.find((v) => v.venueId === venueId)),
  );
  const [overlayLayoutId, setOverlayLayoutId] = useState("");
  const [autoStart, setAutoStart] = useState(true);
  const [message, setMessage] = useState("");
  const [openHistory, setOpenHistory] = useState<string | null>(null);
  const venue = host.venues.find((entry) => entry.venueId === venueId);
  const scope = { environment, region, userId };
  const loadDevices = useCallback(() => listInputDevices(enumerateDevices), [enumerateDevices]);

  useEffect(() => {
    if (host.transcribeLanguages.length === 0) void host.fetchTranscribeLanguages();
    void layouts.hydrate();
  }, [host, layouts]);

  const venueIds = host.venues.map((entry) => entry.venueId).join("\n");
  useEffect(() => {
    setVenueId((current) => chosenVenueOf(host, current));
  }, [host, venueIds]);

  useEffect(() => {
    setDraft(createDefaultDraft(host.venues.find((entry) => entry.venueId === venueId)));
    setOverlayLayoutId("");
    if (venueId) void host.fetchContextTemplates(venueId);
  }, [host, venueId]);

  const update = (change: Partial<SessionDraft>) => setDraft((current) => ({ ...current, ...change }));

  const save = (event: FormEvent) => {
    event.preventDefault();
    const start = splitTime(time);
    if (!userId || !venue || !start) return;
    const checked = validateDraft(
      { ...draft, sessionName: expandNameTemplate(nameTemplate, new Date(), { venueName: venueLabel(venue) }) },
      venue,
    );
    if ("error" in checked) {
      setMessage(checked.error);
      return;
    }
    const end = endTime ? splitTime(endTime) : undefined;
    schedules.upsert({
      id: crypto.randomUUID(),
      ...scope,
      name: nameTemplate.trim() || DEFAULT_SCHEDULE_NAME,
      nameTemplate,
      venueId: venue.venueId,
      weekday,
      hour: start[0],
      minute: start[1],
      ...(end ? { endHour: end[0], endMinute: end[1] } : {}),
      timeZone: webViewTimeZone(),
      draft,
      enabled: true,
      autoStart,
      ...(overlayLayoutId ? { overlayLayoutId } : {}),
    });
    setMessage("");
  };

  const createNow = async (schedule: Schedule) => {
    const deps = createScheduleFireDeps({
      host,
      hasLocalSession: hostsAnotherSession,
      enumerateDevices,
      applyOverlayLayout,
    });
    const result = await fireSchedule(schedule, deps, new Date()).catch((error: unknown): ScheduleFireResult => ({
      outcome: "error",
      reason: errorText(error),
    }));
    const run: ScheduleRun = { firedAt: Date.now(), outcome: result.outcome };
    if (result.reason !== undefined) run.reason = result.reason;
    if (result.session) run.sessionId = result.session.sessionId;
    schedules.recordRun(schedule.id, run);
    if (!result.session) {
      setMessage(
        result.reason === ANOTHER_SESSION_MESSAGE
          ? t("session.anotherSessionRunning")
          : result.reason || t("session.createFailed"),
      );
      return;
    }
    setMessage("");
    if (isAutoStart(schedule)) onCreated?.(result.session);
  };

  const mine = schedules.list(environment, region, userId);
  return (
    <section data-testid="schedules-view" className="schedules-view">
      <Panel
        title={t("schedules.title")}
        subtitle={t("schedules.subtitle")}
        actions={
          onBack ? (
            <Button variant="secondary" onClick={onBack}>
              {t("settings.backToSessions")}
            </Button>
          ) : undefined
        }
      >
        <p>{t("schedules.help")}</p>
        <form className="session-form-body" onSubmit={save} onKeyDown={onEnter}>
          <Fieldset legend={t("schedules.sectionWhen")} columns={1}>
            <Field label={t("schedules.name")} caption={t("session.nameCaption")}>
              <TemplateTextInput value={nameTemplate} onChange={setNameTemplate} />
            </Field>
            <div className="ui-fieldset-body" data-columns={3}>
              <Field label={t("schedules.weekday")}>
                <Select value={weekday} onChange={(event) => setWeekday(event.target.value as WeekdayCode)}>
                  {WEEKDAY_CODES.map((code, index) => (
                    <option key={code} value={code}>
                      {weekdayName(index, i18n.language)}
                    </option>
                  ))}
                </Select>
              </Field>
              <Field label={t("schedules.time")}>
                <Input type="time" required value={time} onChange={(event) => setTime(event.target.value)} />
              </Field>
              <Field label={t("schedules.endTime")} caption={t("schedules.endTimeCaption")}>
                <Input type="time" value={endTime} onChange={(event) => setEndTime(event.target.value)} />
              </Field>
            </div>
            <Field label={t("schedules.venue")}>
              <Select required value={venueId} onChange={(event) => setVenueId(event.target.value)}>
                {host.venues.map((entry) => (
                  <option key={entry.venueId} value={entry.venueId}>
                    {pickerLabel(entry)}
                  </option>
                ))}
              </Select>
            </Field>
          </Fieldset>
          <Fieldset legend={t("session.sectionDetails")} columns={1}>
            <Field label={t("session.language")}>
              <Select value={draft.inputLanguage} onChange={(event) => update({ inputLanguage: event.target.value })}>
                <option value="">{t("session.languagePlaceholder")}</option>
                <LanguageOptions languages={host.transcribeLanguages} />
              </Select>
            </Field>
            <InputDevicePicker
              value={draft.inputDeviceId}
              onChange={(inputDeviceId) => update({ inputDeviceId })}
              fallback={{
                enabled: draft.inputDeviceFallback !== false,
                onChange: (inputDeviceFallback) => update({ inputDeviceFallback }),
              }}
              loadDevices={loadDevices}
            />
          </Fieldset>
          <SessionContextFields host={host} draft={draft} update={update} onError={setMessage} />
          <SessionReportsFields draft={draft} update={update} />
          <Fieldset legend={t("schedules.sectionOnStart")} columns={1}>
            <Field label={t("schedules.overlayLayout")} caption={t("schedules.overlayLayoutCaption")}>
              <Select value={overlayLayoutId} onChange={(event) => setOverlayLayoutId(event.target.value)}>
                <option value="">{t("overlay.layoutNone")}</option>
                {(venueId ? layouts.list(venueId, scope) : []).map((layout) => (
                  <option key={layout.id} value={layout.id}>
                    {layout.name}
                  </option>
                ))}
              </Select>
            </Field>
            <Switch
              label={t("schedules.autoStart")}
              caption={t("schedules.autoStartCaption")}
              checked={autoStart}
              onCheckedChange={setAutoStart}
            />
          </Fieldset>
          <Toolbar label={t("session.actions")}>
            <Button type="submit" variant="primary" disabled={!userId}>
              {t("schedules.save")}
            </Button>
          </Toolbar>
        </form>
        {message ? <p role="alert">{message}</p> : null}
        {mine.length === 0 ? (
          <EmptyState title={t("schedules.title")} body={t("schedules.empty")} icon="schedules" />
        ) : (
          <ul className="ui-list">
            {mine.map((schedule) => {
              const runs = schedule.runHistory ?? [];
              const latest = runs.at(-1);
              const open = openHistory === schedule.id;
              return (
                <li key={schedule.id} className="ui-list-row">
                  <button
                    type="button"
                    className="ui-list-toggle ui-list-title"
                    aria-expanded={open}
                    onClick={() => setOpenHistory(open ? null : schedule.id)}
                  >
                    <span>{schedule.name}</span>
                    <Icon name="chevronDown" />
                  </button>
                  {latest ? <OutcomeBadge outcome={latest.outcome} /> : null}
                  <div className="ui-list-actions">
                    <Switch
                      label={t("schedules.enabled")}
                      checked={schedule.enabled !== false}
                      onCheckedChange={(enabled) => schedules.upsert({ ...schedule, enabled })}
                    />
                    <Switch
                      label={t("schedules.autoStart")}
                      checked={isAutoStart(schedule)}
                      onCheckedChange={(value) => schedules.upsert({ ...schedule, autoStart: value })}
                    />
                    <Button size="sm" variant="secondary" onClick={() => void createNow(schedule)}>
                      {t("schedules.startNow")}
                    </Button>
                    <Button size="sm" variant="ghost" onClick={() => schedules.remove(schedule.id)}>
                      {t("schedules.remove")}
                    </Button>
                  </div>
                  {open ? (
                    runs.length === 0 ? (
                      <p className="schedules-view-history-empty">{t("schedules.noRuns")}</p>
                    ) : (
                      <ul className="schedules-view-history" data-testid={`schedule-history-${schedule.id}`}>
                        {[...runs].reverse().map((run, index) => (
                          <li key={`${run.firedAt}-${index}`}>
                            <OutcomeBadge outcome={run.outcome} />
                            <span>{formatDateTime(run.firedAt)}</span>
                            {run.reason ? <span>{run.reason}</span> : null}
                            {run.sessionId ? <span>{run.sessionId}</span> : null}
                          </li>
                        ))}
                      </ul>
                    )
                  ) : null}
                </li>
              );
            })}
          </ul>
        )}
      </Panel>
    </section>
  );
});
