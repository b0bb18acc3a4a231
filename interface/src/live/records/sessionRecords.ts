// The service's records of a running session as the live stores read them, over the records of the service.
import type {
  HeartbeatInput,
  HeartbeatResult,
  ReportLatencyInput,
  SessionUser as ServiceSessionUser,
} from "../../service/graphqlTypes";

export type UserType = HeartbeatInput["userType"];

/** A participant as the live gateway hands it on: its times only when they are numbers. */
export interface SessionUser extends Omit<ServiceSessionUser, "connectedAt" | "lastActiveAt"> {
  connectedAt?: number;
  lastActiveAt?: number;
  participantType?: string | null;
}

export interface SessionUsersUpdate {
  sessionId: string;
  user: SessionUser;
}

/** What a heartbeat needs of the connection gateway. */
export interface HeartbeatGateway {
  heartbeat(input: HeartbeatInput): Promise<HeartbeatResult>;
  reportLatency(report: ReportLatencyInput): Promise<unknown>;
}

/** The service's processing time of a heartbeat: its answer time minus its arrival time, both on its clock. */
export function serverProcessingMs({ serverReceivedAt, serverRespondedAt }: HeartbeatResult): number {
  return typeof serverReceivedAt === "number" && typeof serverRespondedAt === "number"
    ? serverRespondedAt - serverReceivedAt
    : 0;
}
