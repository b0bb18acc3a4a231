// The schedules as the control panel root plugs them in: the view, the deadline warning, the workspace's
// automatic end time and the two alarm groups.
import type { HostStore } from "../live/hostStore";
import { DeadlineWarning } from "./DeadlineDialog";
import type { OwningLifecycle } from "./scheduleAlarmGroups";
import { SchedulesView } from "./SchedulesView";
import { SessionAutoTurnOff } from "./SessionAutoTurnOff";
import type { DeadlineScope } from "./sessionDeadline";
import { useScheduleAlarmGroups } from "./useScheduleAlarmGroups";

export interface RootSchedulesViewProps {
  host: HostStore;
  environment: string;
  region: string;
  userId: string;
  hostsAnother: (sessionId?: string | null) => boolean;
  onSessionCreated: (session: { sessionId: string }) => void;
  onBack?: () => void;
}

function RootSchedulesView({ hostsAnother, onSessionCreated, ...props }: RootSchedulesViewProps) {
  return <SchedulesView {...props} hostsAnotherSession={() => hostsAnother()} onCreated={onSessionCreated} />;
}

export interface RootAlarmGroupsProps {
  scope: DeadlineScope;
  host: HostStore;
  hasLocalSession: () => boolean;
  lifecycles: () => OwningLifecycle[];
  connectionId: () => string;
  openSession: (session: { sessionId: string }) => void;
}

/** Runs the two alarm groups while it is shown; draws nothing. */
function RootAlarmGroups(props: RootAlarmGroupsProps) {
  useScheduleAlarmGroups(props);
  return null;
}

export const schedulesSeams = {
  SchedulesView: RootSchedulesView,
  DeadlineWarning: () => <DeadlineWarning />,
  AutoTurnOff: SessionAutoTurnOff,
  AlarmGroups: RootAlarmGroups,
};
