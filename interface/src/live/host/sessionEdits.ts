// Edits of a running session: one at a time per session, the audio stopped around the edits that need it and
// brought back after, and an ended session reported as such. The root makes the page's one `SessionEdits`.
import type { SessionContext, SessionInfo } from "../../service/graphqlTypes";
import { DEFAULT_ENDPOINT_DELAY_MS } from "./sessionDraft";

export type SessionEdit =
  | { kind: "wifi"; wifiNetworkName: string; wifiPassword: string; shareWifi: boolean }
  | { kind: "schedule"; expectedStartAt: number | null; expectedEndAt: number | null }
  | { kind: "language"; inputLanguage: string }
  | {
      kind: "context";
      sessionContext?: SessionContext | null;
      sessionContextName?: string | null;
      sessionContextTemplateId?: string | null;
      sessionContextDefaultId?: string | null;
    }
  | { kind: "delay"; endpointDelayMs: number };

export interface SessionEditContext {
  sessionId: string;
  connectionId: string;
  sessionStatus: string;
  wasRecording: boolean;
  inputLanguage: string;
  endpointDelayMs: number;
  wifiNetworkName?: string;
  wifiPassword?: string;
  shareWifi?: boolean;
  expectedStartAt?: number | null;
  expectedEndAt?: number | null;
  sessionContextTemplateId?: string | null;
  sessionContextDefaultId?: string | null;
}

export type SessionEditResult = { ok: true } | { ok: false; reason: "busy" | "terminated" | "failed" };

export interface SessionContextUpdate {
  sessionId: string;
  sessionContext?: SessionContext | null;
  sessionContextName?: string | null;
  sessionContextTemplateId?: string | null;
  sessionContextDefaultId?: string | null;
}

/** The service's calls an edit is sent with. */
export interface SessionEditCalls {
  updateSessionWifi(input: {
    sessionId: string;
    wifiNetworkName: string;
    wifiPassword: string;
    shareWifi: boolean;
  }): Promise<unknown>;
  updateSessionSchedule(input: {
    sessionId: string;
    expectedStartAt: number | null;
    expectedEndAt: number | null;
  }): Promise<unknown>;
  updateHostSessionLanguage(sessionId: string, connectionId: string, inputLanguage: string): Promise<unknown>;
  updateSessionContext(update: SessionContextUpdate): Promise<unknown>;
  updateSessionEndpointDelay(sessionId: string, endpointDelayMs: number): Promise<unknown>;
}

export interface SessionEditDeps extends SessionEditCalls {
  fetchSessionInfo(sessionId: string): Promise<SessionInfo | null>;
  getConnectionId(): string;
  wasRecording(sessionId: string): boolean;
  stopAudio(sessionId: string): Promise<unknown>;
  restartAudio(sessionId: string): Promise<boolean>;
  /** Asks the session's overlays for their languages anew, after the spoken language changed. */
  resyncViewerDemand(sessionId: string): Promise<unknown>;
}

/** What one edit runs over; `runSessionEdit` builds it from the edits' dependencies. */
export interface SessionEditOperations {
  stopAudio(sessionId: string): Promise<unknown>;
  restartAudio(sessionId: string): Promise<boolean>;
  sendEdit(context: SessionEditContext, edit: SessionEdit): Promise<unknown>;
  fetchSessionStatus(sessionId: string): Promise<string>;
}

const AUDIO_EDITS = new Set<SessionEdit["kind"]>(["language", "context", "delay"]);

function sendEdit(deps: SessionEditDeps, context: SessionEditContext, edit: SessionEdit): Promise<unknown> {
  const { sessionId } = context;
  switch (edit.kind) {
    case "wifi":
      return deps.updateSessionWifi({
        sessionId,
        wifiNetworkName: edit.wifiNetworkName,
        wifiPassword: edit.wifiPassword,
        shareWifi: edit.shareWifi,
      });
    case "schedule":
      return deps.updateSessionSchedule({
        sessionId,
        expectedStartAt: edit.expectedStartAt,
        expectedEndAt: edit.expectedEndAt,
      });
    case "language":
      return deps.updateHostSessionLanguage(sessionId, context.connectionId, edit.inputLanguage);
    case "context": {
      // A field given as none goes as null; a field not given is not sent.
      const { kind: _kind, ...fields } = edit;
      return deps.updateSessionContext({ sessionId, ...fields });
    }
    case "delay":
      return deps.updateSessionEndpointDelay(sessionId, edit.endpointDelayMs);
  }
}

function editContextOf(info: SessionInfo, connectionId: string, wasRecording: boolean): SessionEditContext {
  const number = (value: unknown) => (typeof value === "number" ? value : null);
  return {
    sessionId: info.sessionId,
    connectionId,
    sessionStatus: info.sessionStatus ?? "UNKNOWN",
    wasRecording,
    inputLanguage: info.inputLanguage ?? "",
    endpointDelayMs: number(info.endpointDelayMs) ?? DEFAULT_ENDPOINT_DELAY_MS,
    wifiNetworkName: info.wifiNetworkName ?? "",
    wifiPassword: info.wifiPassword ?? "",
    shareWifi: info.shareWifi === true,
    expectedStartAt: number(info.expectedStartAt),
    expectedEndAt: number(info.expectedEndAt),
    sessionContextTemplateId: info.sessionContextTemplateId ?? null,
    sessionContextDefaultId: info.sessionContextDefaultId ?? null,
  };
}

/** The running sessions' edits; made without its dependencies (no service to send to), every edit fails. */
export class SessionEdits {
  /** The sessions an edit runs for now: a second edit of one of them meanwhile answers busy. */
  private readonly inFlight = new Set<string>();

  constructor(private readonly deps: SessionEditDeps | null = null) {}

  /** The session's current values with this computer's connection and recording state; none when unknown. */
  async fetchSessionEditContext(sessionId: string): Promise<SessionEditContext | null> {
    const { deps } = this;
    if (!deps) return null;
    const info = await deps.fetchSessionInfo(sessionId);
    return info ? editContextOf(info, deps.getConnectionId(), deps.wasRecording(sessionId)) : null;
  }

  /** One edit over the given operations; every failure ends in a result. */
  private async executeSessionEdit(
    context: SessionEditContext,
    edit: SessionEdit,
    operations: SessionEditOperations,
  ): Promise<SessionEditResult> {
    const { sessionId } = context;
    if (this.inFlight.has(sessionId)) return { ok: false, reason: "busy" };
    this.inFlight.add(sessionId);
    let audioStopped = false;
    try {
      if (AUDIO_EDITS.has(edit.kind) && context.wasRecording) {
        await operations.stopAudio(sessionId);
        audioStopped = true;
      }
      await operations.sendEdit(context, edit);
      if ((await operations.fetchSessionStatus(sessionId)) === "TERMINATED") return { ok: false, reason: "terminated" };
      if (audioStopped) {
        audioStopped = false;
        if (!(await operations.restartAudio(sessionId))) return { ok: false, reason: "failed" };
      }
      return { ok: true };
    } catch {
      if (audioStopped) await operations.restartAudio(sessionId).catch(() => false);
      return { ok: false, reason: "failed" };
    } finally {
      this.inFlight.delete(sessionId);
    }
  }

  async runSessionEdit(context: SessionEditContext, edit: SessionEdit): Promise<SessionEditResult> {
    const { deps } = this;
    if (!deps) return { ok: false, reason: "failed" };
    const current = {
      ...context,
      connectionId: deps.getConnectionId(),
      wasRecording: deps.wasRecording(context.sessionId),
    };
    const result = await this.executeSessionEdit(current, edit, {
      stopAudio: (sessionId) => deps.stopAudio(sessionId),
      restartAudio: (sessionId) => deps.restartAudio(sessionId),
      sendEdit: (editContext, given) => sendEdit(deps, editContext, given),
      fetchSessionStatus: async (sessionId) => (await deps.fetchSessionInfo(sessionId))?.sessionStatus ?? "UNKNOWN",
    });
    if (result.ok && edit.kind === "language") {
      deps.resyncViewerDemand(context.sessionId).catch(() => undefined);
    }
    return result;
  }
}
