// The session workspace's automatic end: shown when the session has a deadline or the host's scope is known.
import { observer } from "mobx-react-lite";
import { AutoTurnOffPanel } from "./DeadlineControls";
import { createSessionDeadline, type DeadlineScope } from "./sessionDeadline";
import type { ClockFormatStore } from "../clock/clockFormatStore";
import type { SessionDeadlineStore } from "./sessionDeadlineStore";

export interface SessionAutoTurnOffProps {
  sessionId: string;
  sessionName: string;
  /** The signed-in host's scope; none while no profile is loaded. */
  scope: DeadlineScope | null | undefined;
  deadlines: SessionDeadlineStore;
  clock: ClockFormatStore;
}

export const SessionAutoTurnOff = observer(function SessionAutoTurnOff({
  sessionId,
  sessionName,
  scope,
  deadlines,
  clock,
}: SessionAutoTurnOffProps) {
  const deadline = deadlines.get(sessionId);
  if (!deadline && !scope) return null;
  return (
    <AutoTurnOffPanel
      deadline={deadline}
      clock={clock}
      onSet={(endsAt) => {
        if (scope) deadlines.track(createSessionDeadline({ sessionId, sessionName }, scope, endsAt));
      }}
      onExtend={(minutes) => deadlines.extend(sessionId, minutes)}
      onCancel={() => deadlines.forget(sessionId)}
    />
  );
});
