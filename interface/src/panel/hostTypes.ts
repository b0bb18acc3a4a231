// What the sessions page and the reports read of the host store.
import type { HostedSessionItem, HostStore } from "../live/host/hostStore";

export type HostedSession = HostedSessionItem;

export type HostedSessionsSource = Pick<
  HostStore,
  "hostedSessions" | "hostedSessionsHasMore" | "error" | "fetchMyHostedSessions" | "loadMoreHostedSessions"
>;
