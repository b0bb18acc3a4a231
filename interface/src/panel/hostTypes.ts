// What the control panel's screens read of the host store; the live engine's store fills these shapes.

export interface HostedSession {
  sessionId: string;
  sessionName: string;
  sessionStatus: string;
  venueId?: string | null;
  venueName?: string | null;
  reportStatus?: string | null;
  participantCount?: number | null;
  startedAt?: string | number | null;
  endedAt?: string | number | null;
  duration?: number | null;
}

export interface HostedSessionsSource {
  readonly hostedSessions: readonly HostedSession[];
  readonly hostedSessionsHasMore: boolean;
  /** The text of the host store's last failure, empty when none. */
  readonly error: string;
  fetchMyHostedSessions(status: string | undefined, timeFilter: string, limit?: number): Promise<unknown>;
  loadMoreHostedSessions(): Promise<unknown>;
}
