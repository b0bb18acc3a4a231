// The schedules as the control panel root plugs them in: the view, the deadline warning, the workspace's
// automatic end time and the two alarm groups.
import type { AlarmGroupsProps, SchedulesSeams, SchedulesViewProps } from "../panel/schedulesSeams";
import { DeadlineWarning } from "../schedules/DeadlineDialog";
import { SchedulesView } from "../schedules/SchedulesView";
import { SessionAutoTurnOff } from "../schedules/SessionAutoTurnOff";
import { useScheduleAlarmGroups } from "../schedules/useScheduleAlarmGroups";

function RootSchedulesView({ hostsAnother, onSessionCreated, ...props }: SchedulesViewProps) {
  return <SchedulesView {...props} hostsAnotherSession={() => hostsAnother()} onCreated={onSessionCreated} />;
}

/** Runs the two alarm groups while it is shown; draws nothing. */
function RootAlarmGroups(props: AlarmGroupsProps) {
  useScheduleAlarmGroups(props);
  return null;
}

export const schedulesSeams = {
  SchedulesView: RootSchedulesView,
  DeadlineWarning: () => <DeadlineWarning />,
  AutoTurnOff: SessionAutoTurnOff,
  AlarmGroups: RootAlarmGroups,
} satisfies SchedulesSeams;
