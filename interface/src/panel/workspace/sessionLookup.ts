// What the workspace reads of the host store and the signed-in host for one session.
import type { HostStore } from "../../live/host/hostStore";
import type { LayoutScope } from "../overlays/overlayPorts";
import { MICROPHONE_FALLBACK_MESSAGE, MICROPHONE_LOST_MESSAGE } from "../../live/audio/microphoneFallback";
import { ANOTHER_SESSION_MESSAGE, START_UNREACHABLE_MESSAGE, type LifecyclePhase } from "./lifecycle";

export type SessionsSource = Pick<HostStore, "hostedSessions" | "createdSession">;

export function findHostedSession(host: SessionsSource, sessionId: string) {
  return (
    host.hostedSessions.find((session) => session.sessionId === sessionId) ??
    (host.createdSession?.sessionId === sessionId ? host.createdSession : undefined)
  );
}

export function sessionNameOf(host: SessionsSource, sessionId: string): string {
  return findHostedSession(host, sessionId)?.sessionName || sessionId;
}

export function sessionStatusOf(host: SessionsSource, sessionId: string): string {
  return findHostedSession(host, sessionId)?.sessionStatus ?? "UNKNOWN";
}

export function sessionVenueIdOf(host: SessionsSource, sessionId: string): string | undefined {
  const listed = host.hostedSessions.find((session) => session.sessionId === sessionId)?.venueId;
  if (listed) return listed;
  return host.createdSession?.sessionId === sessionId ? host.createdSession.venueId || undefined : undefined;
}

export interface ScopeSources {
  regions: { environment: string; currentRegionCode: string };
  profile: { profile?: { cognitoUsername?: string | null } | null };
}

/** The signed-in host's layout scope; none while no profile user name is known. */
export function currentHostScope({ regions, profile }: ScopeSources): LayoutScope | undefined {
  const userId = profile.profile?.cognitoUsername;
  if (!userId) return undefined;
  return { environment: regions.environment, region: regions.currentRegionCode, userId };
}

export const WORKSPACE_STATUS_KEYS: Record<LifecyclePhase, string> = {
  idle: "workspace.status.idle",
  starting: "workspace.status.starting",
  "worker-starting": "workspace.status.starting",
  "connecting-audio": "workspace.status.connectingAudio",
  live: "workspace.status.live",
  "audio-failed": "workspace.status.audioFailed",
  "release-unconfirmed": "workspace.status.releaseUnconfirmed",
  ending: "workspace.status.ending",
  ended: "workspace.status.ended",
};

/** The phases in which the lifecycle waits for the service's answer (each within a request's time limit). */
export const WAITS_FOR_SERVICE: ReadonlySet<LifecyclePhase> = new Set(["starting", "ending"]);

/** The lifecycle's details that the workspace shows in the host's language, by their translation keys. */
export const TRANSLATED_DETAILS = new Map([
  [ANOTHER_SESSION_MESSAGE, "session.anotherSessionRunning"],
  [START_UNREACHABLE_MESSAGE, "workspace.startUnreachable"],
  [MICROPHONE_FALLBACK_MESSAGE, "workspace.microphoneFallback"],
  [MICROPHONE_LOST_MESSAGE, "workspace.microphoneLost"],
]);

export const ENDED_RETURN_DELAY_MS = 3000;
