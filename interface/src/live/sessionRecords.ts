// The service's records of a running session, as the live stores read them.
import type { SessionContext } from "./sessionDraft";

export interface SessionUser {
  cognitoUsername: string;
  name?: string | null;
  selectedLanguage?: string | null;
  selectedLanguageName?: string | null;
  selectedLanguageFlag?: string | null;
  selectedVoice?: string | null;
  connectionStatus?: string | null;
  connectedAt?: number;
  lastActiveAt?: number;
  latencyMs?: number | null;
  isHost?: boolean | null;
  participantType?: string | null;
}

export interface SessionUsersUpdate {
  sessionId: string;
  user: SessionUser;
}

export interface SessionStatusEvent {
  sessionId?: string | null;
  type?: string | null;
  hostConnectionStatus?: string | null;
  sessionStatus?: string | null;
  audioStreamActive?: boolean | null;
  inputLanguage?: string | null;
  inputLanguageName?: string | null;
  hostLatencyMs?: number | null;
  expectedStartAt?: number | string | null;
  expectedEndAt?: number | string | null;
  timestamp?: number | string | null;
}

/** The session information of `GetSessionInfo`, as far as the live stores and the edits read it. */
export interface SessionInfo {
  sessionId: string;
  sessionName?: string | null;
  sessionStatus?: string | null;
  terminationReason?: string | null;
  startedAt?: number | null;
  inputLanguage?: string | null;
  endpointDelayMs?: number | null;
  wifiNetworkName?: string | null;
  wifiPassword?: string | null;
  shareWifi?: boolean | null;
  expectedStartAt?: number | null;
  expectedEndAt?: number | null;
  sessionContext?: SessionContext | null;
  sessionContextName?: string | null;
  sessionContextTemplateId?: string | null;
  sessionContextDefaultId?: string | null;
}

export interface ForceDisconnectEvent {
  sessionId: string;
  type: string;
  targetConnectionId?: string | null;
  requestingConnectionId?: string | null;
}

export type UserType = "HOST" | "VIEWER";

export interface HeartbeatInput {
  sessionId: string;
  connectionId: string;
  userType: UserType;
}

export interface HeartbeatReply {
  success: boolean;
  serverReceivedAt: number;
  serverRespondedAt: number;
  status?: string | null;
}

export interface LatencyReport {
  sessionId: string;
  totalRttMs: number;
  serverProcessingMs: number;
  userType: UserType;
}

/** What a heartbeat needs of the connection gateway. */
export interface HeartbeatGateway {
  heartbeat(input: HeartbeatInput): Promise<HeartbeatReply>;
  reportLatency(report: LatencyReport): Promise<unknown>;
}
