// Runs the two alarm groups while the host's user name is known, starting them anew when the environment,
// the region, the user name or the interface language changes.
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { startScheduleAlarmGroups, type ScheduleAlarmGroupsDeps } from "./scheduleAlarmGroups";
import type { DeadlineScope } from "./sessionDeadline";

export type ScheduleAlarmGroupsOptions = Omit<ScheduleAlarmGroupsDeps, "scope" | "t"> & { scope: DeadlineScope | null };

export function useScheduleAlarmGroups(options: ScheduleAlarmGroupsOptions): void {
  const { t, i18n } = useTranslation("common");
  const latest = useRef(options);
  latest.current = options;
  const { environment = "", region = "", userId = "" } = options.scope ?? {};
  useEffect(() => {
    if (!userId) return undefined;
    return startScheduleAlarmGroups({
      ...latest.current,
      scope: { environment, region, userId },
      t: (key, values) => t(key, values),
      hasLocalSession: () => latest.current.hasLocalSession(),
      openSession: (session) => latest.current.openSession(session),
    });
  }, [environment, region, userId, i18n.language, t]);
}
