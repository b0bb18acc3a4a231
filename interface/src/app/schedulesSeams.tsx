// The schedules as the control panel root plugs them in: the view, the deadline warning, the workspace's
// automatic end time and the two alarm groups, the saved overlay layouts of the root opened through its
// orchestration.
import type { AlarmGroupsProps, SchedulesSeams, SchedulesViewProps } from "../panel/schedulesSeams";
import { DeadlineWarning } from "../schedules/DeadlineDialog";
import { savedOverlayLayoutApplier } from "../schedules/fireSchedule";
import { SchedulesView } from "../schedules/SchedulesView";
import { SessionAutoTurnOff } from "../schedules/SessionAutoTurnOff";
import { useScheduleAlarmGroups } from "../schedules/useScheduleAlarmGroups";
import type { RootStore } from "./rootStore";

export type SchedulesStores = Pick<RootStore, "layouts" | "orchestration">;

export function createSchedulesSeams({ layouts, orchestration }: SchedulesStores) {
  const applyOverlayLayout = savedOverlayLayoutApplier(layouts, () => orchestration.current);

  function RootSchedulesView({ hostsAnother, onSessionCreated, ...props }: SchedulesViewProps) {
    return (
      <SchedulesView
        {...props}
        layouts={layouts}
        applyOverlayLayout={applyOverlayLayout}
        hostsAnotherSession={() => hostsAnother()}
        onCreated={onSessionCreated}
      />
    );
  }

  /** Runs the two alarm groups while it is shown; draws nothing. */
  function RootAlarmGroups(props: AlarmGroupsProps) {
    useScheduleAlarmGroups({ ...props, applyOverlayLayout });
    return null;
  }

  return {
    SchedulesView: RootSchedulesView,
    DeadlineWarning: () => <DeadlineWarning />,
    AutoTurnOff: SessionAutoTurnOff,
    AlarmGroups: RootAlarmGroups,
  } satisfies SchedulesSeams;
}
