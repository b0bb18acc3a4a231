// The selected session's binding: it binds the live-session store in the selection's mode, winds the session
// down when the service ends it or takes it away, tells the overlay output when it becomes active, and keeps
// the statistics on the session's overlays current.
import { comparer, reaction } from "mobx";
import type { SessionUser } from "../records/sessionRecords";

export interface LanguageStat {
  code: string;
  flag: string | null;
  count: number;
}

export interface OverlayStats {
  viewerCount: number;
  sessionName: string;
  joinUrl: string;
  qrDataUrl: string | null;
  languages: LanguageStat[];
}

export interface SelectedSession {
  sessionId: string;
  mode?: string | null;
}

/** What the binding needs of the host lifecycle controller in charge of a session. */
export interface SessionLifecycle {
  status: { sessionId: string | null };
  hasHostOwnership: boolean;
  handleRemoteTermination(): Promise<unknown>;
}

export interface SessionBindingDeps {
  selection(): SelectedSession | null | undefined;
  bindHostSession(sessionId: string): () => void;
  bindAudience(sessionId: string): () => void;
  live: { isSessionTerminated: boolean; requiresTeardown: boolean; audienceUsers: SessionUser[] };
  /** The service refused this computer's heartbeat for that session. */
  heartbeatRejected(sessionId: string): boolean;
  /** Another computer took that session's hosting from this one. */
  isDisplaced(sessionId: string): boolean;
  sessionActive(sessionId: string): boolean;
  onSessionActive(sessionId: string): unknown;
  lifecycleFor(sessionId: string): SessionLifecycle | null | undefined;
  teardownSession(sessionId: string): Promise<unknown>;
  sessionName(sessionId: string): string;
  joinUrl(sessionId: string): string;
  generateQr(text: string): Promise<string | null | undefined>;
  overlays: {
    listForSession(sessionId: string): { overlayId: string }[];
    update(overlayId: string, config: { stats: OverlayStats }): Promise<unknown>;
  };
}

/** The heartbeat store's refusal and displacement, each counted only for the session they concern. */
export function displacementOf(store: {
  isHeartbeatRejected: boolean;
  isDisplaced: boolean;
  displacedSessionId: string | null;
}) {
  return {
    heartbeatRejected: (sessionId: string) => store.isHeartbeatRejected && store.displacedSessionId === sessionId,
    isDisplaced: (sessionId: string) => store.isDisplaced && store.displacedSessionId === sessionId,
  };
}

/** One entry per selected language, in order of first appearance, with the first flag any of its users has. */
export function audienceLanguageStats(users: SessionUser[]): LanguageStat[] {
  const byCode = new Map<string, LanguageStat>();
  for (const user of users) {
    const code = user.selectedLanguage ?? "";
    const flag = user.selectedLanguageFlag || null;
    const entry = byCode.get(code);
    if (!entry) byCode.set(code, { code, flag, count: 1 });
    else {
      entry.count += 1;
      entry.flag ??= flag;
    }
  }
  return [...byCode.values()];
}

const isHostViewer = (selection: SelectedSession) => selection.mode === "host-viewer";

export function bindSessionSelection(deps: SessionBindingDeps): () => void {
  let current: { sessionId: string; hostViewer: boolean; release: () => void } | null = null;
  let statsGeneration = 0;

  const releaseCurrent = () => {
    if (!current) return;
    const { sessionId, hostViewer, release } = current;
    current = null;
    release();
    if (hostViewer) void deps.teardownSession(sessionId);
  };

  const stopBinding = reaction(
    () => {
      const selection = deps.selection();
      return selection ? { sessionId: selection.sessionId, hostViewer: isHostViewer(selection) } : null;
    },
    (selected) => {
      releaseCurrent();
      if (!selected) return;
      const { sessionId, hostViewer } = selected;
      const release = hostViewer ? deps.bindAudience(sessionId) : deps.bindHostSession(sessionId);
      current = { sessionId, hostViewer, release };
    },
    { fireImmediately: true, equals: comparer.structural },
  );

  const stopTermination = reaction(
    () => {
      const selection = deps.selection();
      if (!selection || isHostViewer(selection)) return null;
      const { sessionId } = selection;
      const { isSessionTerminated, requiresTeardown } = deps.live;
      const ended =
        isSessionTerminated || requiresTeardown || deps.heartbeatRejected(sessionId) || deps.isDisplaced(sessionId);
      return ended ? sessionId : null;
    },
    (sessionId) => {
      if (!sessionId) return;
      const windDown = async () => {
        try {
          const lifecycle = deps.lifecycleFor(sessionId);
          if (lifecycle && lifecycle.status.sessionId === sessionId && lifecycle.hasHostOwnership) {
            await lifecycle.handleRemoteTermination();
          }
        } finally {
          await deps.teardownSession(sessionId);
        }
      };
      // Both calls report their own failures; nothing is left for the binding to do with one.
      windDown().catch(() => undefined);
    },
    { fireImmediately: true },
  );

  const stopActivation = reaction(
    () => {
      const selection = deps.selection();
      return selection && deps.sessionActive(selection.sessionId) ? selection.sessionId : null;
    },
    (sessionId) => {
      if (sessionId) deps.onSessionActive(sessionId);
    },
    { fireImmediately: true },
  );

  const stopStats = reaction(
    () => {
      const selection = deps.selection();
      if (!selection) return null;
      const { sessionId } = selection;
      const audience = deps.live.audienceUsers;
      return {
        sessionId,
        sessionName: deps.sessionName(sessionId),
        joinUrl: deps.joinUrl(sessionId),
        overlayIds: deps.overlays.listForSession(sessionId).map((overlay) => overlay.overlayId),
        viewerCount: audience.length,
        languages: audienceLanguageStats(audience),
      };
    },
    (value) => {
      const generation = ++statsGeneration;
      if (!value || value.overlayIds.length === 0) return;
      const { sessionName, joinUrl, overlayIds, viewerCount, languages } = value;
      const qr = joinUrl ? deps.generateQr(joinUrl) : Promise.resolve(null);
      void qr.then((qrDataUrl) => {
        if (generation !== statsGeneration) return;
        const stats: OverlayStats = { viewerCount, sessionName, joinUrl, qrDataUrl: qrDataUrl ?? null, languages };
        for (const overlayId of overlayIds) void deps.overlays.update(overlayId, { stats });
      });
    },
    { fireImmediately: true, equals: comparer.structural },
  );

  return () => {
    stopStats();
    stopActivation();
    stopTermination();
    stopBinding();
    statsGeneration += 1;
    releaseCurrent();
  };
}
