// The schedules as the control panel root plugs them in: the view, the deadline warning, the workspace's
// automatic end time and the two alarm groups, each over the root's own stores; a saved overlay layout opens
// through the root's orchestration.
import type { AlarmGroupsProps, AutoTurnOffProps, SchedulesSeams, SchedulesViewProps } from "../panel/schedulesSeams";
import { DeadlineWarning } from "../schedules/DeadlineDialog";
import { savedOverlayLayoutApplier } from "../schedules/fireSchedule";
import { SchedulesView } from "../schedules/SchedulesView";
import { SessionAutoTurnOff } from "../schedules/SessionAutoTurnOff";
import { useScheduleAlarmGroups } from "../schedules/useScheduleAlarmGroups";
import type { RootStore } from "./rootStore";

export type SchedulesStores = Pick<
  RootStore,
  "schedules" | "deadlines" | "alerts" | "heartbeat" | "clock" | "layouts" | "orchestration"
>;

export function createSchedulesSeams(stores: SchedulesStores): Required<SchedulesSeams> {
  const { schedules, deadlines, alerts, heartbeat, clock, layouts, orchestration } = stores;
  const applyOverlayLayout = savedOverlayLayoutApplier(layouts, () => orchestration.current);
  const closesInFlight = new Set<string>();

  function RootSchedulesView({ hostsAnother, onSessionCreated, ...props }: SchedulesViewProps) {
    return (
      <SchedulesView
        {...props}
        schedules={schedules}
        layouts={layouts}
        clock={clock}
        applyOverlayLayout={applyOverlayLayout}
        hostsAnotherSession={() => hostsAnother()}
        onCreated={onSessionCreated}
      />
    );
  }

  /** Runs the two alarm groups while it is shown; draws nothing. */
  function RootAlarmGroups(props: AlarmGroupsProps) {
    useScheduleAlarmGroups({
      ...props,
      schedules,
      deadlines,
      alerts,
      heartbeat,
      clock,
      applyOverlayLayout,
      closesInFlight,
    });
    return null;
  }

  return {
    SchedulesView: RootSchedulesView,
    DeadlineWarning: () => <DeadlineWarning deadlines={deadlines} alerts={alerts} clock={clock} />,
    AutoTurnOff: (props: AutoTurnOffProps) => <SessionAutoTurnOff {...props} deadlines={deadlines} clock={clock} />,
    AlarmGroups: RootAlarmGroups,
  };
}
