// Setting, showing and extending a session deadline: the minute pickers, the "Auto turn off" section of the
// session workspace and the panel of a deadline that is set.
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { ownDirection } from "../kernel/bidi";
import { Button, Field, Fieldset, Input, useNow, useSubmitOnEnter } from "../kit";
import { formatTime } from "../clock/clockFormat";
import type { ClockFormatStore } from "../clock/clockFormatStore";
import { nextLocalTimeAfter, webViewTimeZone } from "./localTime";
import {
  EXTEND_PRESETS,
  isValidExtendMinutes,
  MAX_EXTEND_MINUTES,
  MIN_EXTEND_MINUTES,
  minutesRemaining,
  type SessionDeadline,
} from "./sessionDeadline";
import "./schedules.css";

const MINUTE_MS = 60_000;

export interface MinutesPickerProps {
  onPick: (minutes: number) => void;
  presetLabel: (minutes: number) => string;
  submitLabel: string;
}

export function MinutesPicker({ onPick, presetLabel, submitLabel }: MinutesPickerProps) {
  const { t } = useTranslation("common");
  const onEnter = useSubmitOnEnter();
  const [text, setText] = useState("");
  const valid = text.trim() !== "" && isValidExtendMinutes(Number(text));
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!valid) return;
    onPick(Number(text));
    setText("");
  };
  return (
    <div className="minutes-picker">
      <div className="minutes-picker__presets">
        {EXTEND_PRESETS.map((minutes) => (
          <Button key={minutes} size="sm" variant="secondary" onClick={() => onPick(minutes)}>
            {presetLabel(minutes)}
          </Button>
        ))}
      </div>
      <form onSubmit={submit} onKeyDown={onEnter}>
        <Field label={t("deadline.customMinutes")}>
          <div className="ui-field-control-row">
            <Input
              type="number"
              inputMode="numeric"
              min={MIN_EXTEND_MINUTES}
              max={MAX_EXTEND_MINUTES}
              step={1}
              value={text}
              onChange={(event) => setText(event.target.value)}
            />
            <Button type="submit" variant="secondary" disabled={!valid}>
              {submitLabel}
            </Button>
          </div>
        </Field>
      </form>
    </div>
  );
}

export function ExtendPicker({ onExtend }: { onExtend: (minutes: number) => void }) {
  const { t } = useTranslation("common");
  return (
    <MinutesPicker
      onPick={onExtend}
      presetLabel={(minutes) => t("deadline.addMinutes", { minutes })}
      submitLabel={t("deadline.addTime")}
    />
  );
}

export interface TurnOffPickerProps {
  onSet: (endsAt: number) => void;
  now?: () => number;
  timeZone?: () => string;
}

export function TurnOffPicker({ onSet, now = Date.now, timeZone = webViewTimeZone }: TurnOffPickerProps) {
  const { t } = useTranslation("common");
  const onEnter = useSubmitOnEnter();
  const [time, setTime] = useState("");
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const [hour, minute] = time.split(":").map(Number);
    if (!Number.isInteger(hour) || !Number.isInteger(minute)) return;
    onSet(nextLocalTimeAfter(now(), hour, minute, timeZone()));
    setTime("");
  };
  return (
    <div className="minutes-picker">
      <MinutesPicker
        onPick={(minutes) => onSet(now() + minutes * MINUTE_MS)}
        presetLabel={(minutes) => t("deadline.inMinutes", { minutes })}
        submitLabel={t("deadline.turnOffIn")}
      />
      <form onSubmit={submit} onKeyDown={onEnter}>
        <Field label={t("deadline.atTime")}>
          <div className="ui-field-control-row">
            <Input type="time" value={time} onChange={(event) => setTime(event.target.value)} />
            <Button type="submit" variant="secondary" disabled={time === ""}>
              {t("deadline.turnOffAt")}
            </Button>
          </div>
        </Field>
      </form>
    </div>
  );
}

export interface DeadlinePanelProps {
  deadline: SessionDeadline;
  clock: ClockFormatStore;
  onExtend: (minutes: number) => void;
  onCancel: () => void;
}

export function DeadlinePanel({ deadline, clock, onExtend, onCancel }: DeadlinePanelProps) {
  const { t } = useTranslation("common");
  const now = useNow(1000);
  return (
    <Fieldset legend={t(deadline.scheduleId ? "deadline.panelTitle" : "deadline.autoTurnOffTitle")} columns={1}>
      {deadline.startsAt !== undefined ? (
        <p>{t("deadline.startedAt", { time: ownDirection(formatTime(deadline.startsAt, clock)) })}</p>
      ) : null}
      <p>
        {t("deadline.closesAt", { time: ownDirection(formatTime(deadline.endsAt, clock)) })}
        {" · "}
        {t("deadline.remaining", { minutes: minutesRemaining(deadline, now) })}
      </p>
      <p>{t("deadline.needMoreTime")}</p>
      <ExtendPicker onExtend={onExtend} />
      <div>
        <Button size="sm" variant="ghost" onClick={onCancel}>
          {t("deadline.cancelAutoTurnOff")}
        </Button>
      </div>
    </Fieldset>
  );
}

export interface AutoTurnOffPanelProps {
  deadline?: SessionDeadline | null;
  clock: ClockFormatStore;
  onSet: (endsAt: number) => void;
  onExtend: (minutes: number) => void;
  onCancel: () => void;
}

export function AutoTurnOffPanel({ deadline, clock, onSet, onExtend, onCancel }: AutoTurnOffPanelProps) {
  const { t } = useTranslation("common");
  if (deadline) return <DeadlinePanel deadline={deadline} clock={clock} onExtend={onExtend} onCancel={onCancel} />;
  return (
    <Fieldset legend={t("deadline.autoTurnOffTitle")} columns={1}>
      <p>{t("deadline.autoTurnOffHelp")}</p>
      <TurnOffPicker onSet={onSet} />
    </Fieldset>
  );
}
