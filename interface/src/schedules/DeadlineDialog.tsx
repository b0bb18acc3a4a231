// The warning before a session deadline, with time to add.
import { observer } from "mobx-react-lite";
import { useTranslation } from "react-i18next";
import { ownDirection } from "../kernel/bidi";
import type { AlertsStore } from "../service/alertsStore";
import { Button, Dialog, useNow } from "../kit";
import { formatTime } from "../clock/clockFormat";
import type { ClockFormatStore } from "../clock/clockFormatStore";
import { ExtendPicker } from "./DeadlineControls";
import { minutesRemaining, type SessionDeadline } from "./sessionDeadline";
import type { SessionDeadlineStore } from "./sessionDeadlineStore";

export interface DeadlineDialogProps {
  deadline: SessionDeadline;
  clock: ClockFormatStore;
  onExtend: (minutes: number) => void;
  onDismiss: () => void;
}

export function DeadlineDialog({ deadline, clock, onExtend, onDismiss }: DeadlineDialogProps) {
  const { t } = useTranslation("common");
  const now = useNow(1000);
  const time = ownDirection(formatTime(deadline.endsAt, clock));
  return (
    <Dialog
      title={t("deadline.dialogTitle")}
      onClose={onDismiss}
      actions={
        <Button variant="secondary" onClick={onDismiss}>
          {t("deadline.keepEndTime", { time })}
        </Button>
      }
    >
      <p>{t("deadline.dialogBody", { name: deadline.sessionName, time })}</p>
      <p>
        <strong>{t("deadline.remaining", { minutes: minutesRemaining(deadline, now) })}</strong>
      </p>
      <ExtendPicker onExtend={onExtend} />
    </Dialog>
  );
}

/** The root's wiring of the dialog: an accepted extension is announced with the new end time. */
export interface DeadlineWarningStore {
  extend(sessionId: string, minutes: number): boolean;
  dismissWarning(sessionId: string): void;
  get(sessionId: string): SessionDeadline | undefined;
}

export function deadlineDialogActions(
  store: DeadlineWarningStore,
  deadline: SessionDeadline,
  announce: (message: string) => void,
  t: (key: string, values?: Record<string, unknown>) => string,
  clock: ClockFormatStore,
): Pick<DeadlineDialogProps, "onExtend" | "onDismiss"> {
  return {
    onExtend: (minutes) => {
      if (!store.extend(deadline.sessionId, minutes)) return;
      const endsAt = store.get(deadline.sessionId)?.endsAt ?? deadline.endsAt;
      announce(t("deadline.extended", { name: deadline.sessionName, time: ownDirection(formatTime(endsAt, clock)) }));
    },
    onDismiss: () => store.dismissWarning(deadline.sessionId),
  };
}

export interface DeadlineWarningProps {
  deadlines: SessionDeadlineStore;
  alerts: AlertsStore;
  clock: ClockFormatStore;
}

/** The root's dialog for the deadline whose warning is open, if any. */
export const DeadlineWarning = observer(function DeadlineWarning({ deadlines, alerts, clock }: DeadlineWarningProps) {
  const { t } = useTranslation("common");
  const deadline = deadlines.warning;
  if (!deadline) return null;
  return (
    <DeadlineDialog
      deadline={deadline}
      clock={clock}
      {...deadlineDialogActions(deadlines, deadline, alerts.push, t, clock)}
    />
  );
});
