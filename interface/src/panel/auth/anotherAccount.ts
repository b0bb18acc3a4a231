// A sign-in by another account after the sign-in ended while this computer hosted sessions of the account
// before: those sessions are not the new account's to see or drive, so this computer lets them go first.
import type { SignedInUser } from "../../service/identity";
import type { ControlPanelServices } from "../controlPanelServices";
import { sessionNameOf } from "../workspace/sessionLookup";

/** Who signed in, by the pool's stable id of the account. */
export const accountOf = (user: SignedInUser | null): string | null => user?.userId || null;

type AccountScope = Pick<ControlPanelServices, "lifecycles" | "selection" | "orchestrator" | "profile" | "host">;

/**
 * Ends this computer's part in the sessions it hosts (audio, heartbeat, ownership and quit protection), closes
 * their outputs, the service not called for any of it, and drops the selection, profile and sessions of the account
 * before; answers the names of the sessions let go.
 */
export function leaveAccountBefore({ lifecycles, selection, orchestrator, profile, host }: AccountScope): string[] {
  const owners = [...new Set(lifecycles.owning())];
  const hosted = owners.flatMap((owner) => (owner.status.sessionId ? [owner.status.sessionId] : []));
  const shown = selection.selectedSession?.sessionId;
  const withOutputs = [...new Set(shown ? [...hosted, shown] : hosted)];
  const names = hosted.map((sessionId) => sessionNameOf(host, sessionId));
  selection.reset();
  profile.reset();
  host.reset();
  for (const owner of owners) void owner.leaveForAnotherAccount();
  for (const sessionId of withOutputs) void orchestrator().teardownSession(sessionId, { atService: false });
  return names;
}
