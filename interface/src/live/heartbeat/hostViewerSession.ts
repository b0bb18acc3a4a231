// This computer joined to a session hosted elsewhere, as a viewer, kept alive by a viewer heartbeat.
import { action, makeObservable, observable } from "mobx";
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import {
  connectionHeartbeat,
  type ConnectionHeartbeatHandle,
  type ConnectionHeartbeatOptions,
} from "./connectionHeartbeat";
import { unboundGateway } from "../records/gatewayFailure";
import type { StoreLog } from "../records/storeLog";
import type { HeartbeatGateway } from "../records/sessionRecords";

export interface ViewerGateway {
  join(sessionId: string, connectionId: string, selectedLanguage: string): Promise<boolean>;
  leave(sessionId: string, connectionId: string): Promise<unknown>;
}

export interface HostViewerSessionOptions {
  api?: ViewerGateway;
  heartbeatDeps?: ConnectionHeartbeatOptions;
  /** What the viewer's beats tell the other roads to the service. */
  signs?: ConnectionHeartbeatOptions["signs"];
  makeConnectionId?: () => string;
  log?: StoreLog;
}

export class HostViewerSession {
  api: ViewerGateway;
  heartbeatDeps: ConnectionHeartbeatOptions;
  sessionId: string | null = null;
  connectionId: string | null = null;
  disconnected = false;
  heartbeat: ConnectionHeartbeatHandle | null = null;
  private readonly makeConnectionId: () => string;
  private readonly log: StoreLog;

  constructor(options: HostViewerSessionOptions = {}) {
    this.api = options.api ?? unboundGateway<ViewerGateway>(["join", "leave"]);
    this.heartbeatDeps = {
      api: unboundGateway<HeartbeatGateway>(["heartbeat", "reportLatency"]),
      signs: options.signs,
      ...options.heartbeatDeps,
    };
    this.makeConnectionId = options.makeConnectionId ?? (() => crypto.randomUUID());
    this.log = options.log ?? logger;
    makeObservable<HostViewerSession, "joined" | "endLocally" | "clear" | "dropHeartbeat">(this, {
      sessionId: observable,
      connectionId: observable,
      disconnected: observable,
      heartbeat: observable.ref,
      joined: action,
      endLocally: action,
      clear: action,
      dropHeartbeat: action,
    });
    this.join = this.join.bind(this);
    this.leave = this.leave.bind(this);
  }

  async join(sessionId: string, language: string): Promise<boolean> {
    this.dropHeartbeat();
    const connectionId = this.makeConnectionId();
    this.log.info("hostViewerSession: joining", { sessionId, connectionId, language });
    try {
      if (!(await this.api.join(sessionId, connectionId, language))) {
        this.log.warn("hostViewerSession: join returned false", { sessionId, connectionId });
        return false;
      }
    } catch (reason) {
      this.log.warn("hostViewerSession: join failed", { sessionId, connectionId, error: errorText(reason) });
      return false;
    }
    this.joined(sessionId, connectionId);
    return true;
  }

  async leave(): Promise<void> {
    const { sessionId, connectionId } = this;
    if (!sessionId || !connectionId) return;
    this.dropHeartbeat();
    this.clear(false);
    try {
      await this.api.leave(sessionId, connectionId);
      this.log.info("hostViewerSession: left", { sessionId, connectionId });
    } catch (reason) {
      this.log.warn("hostViewerSession: leave failed", { sessionId, connectionId, error: errorText(reason) });
    }
  }

  private joined(sessionId: string, connectionId: string): void {
    this.sessionId = sessionId;
    this.connectionId = connectionId;
    this.disconnected = false;
    this.heartbeat = connectionHeartbeat(
      sessionId,
      connectionId,
      "VIEWER",
      (status) => this.endLocally(sessionId, connectionId, status),
      this.heartbeatDeps,
    );
  }

  /** The service refused the viewer's heartbeat: the join ends here, with no leave sent. */
  private endLocally(sessionId: string, connectionId: string, status: string | null): void {
    this.log.warn("hostViewerSession: heartbeat rejected, ending locally", {
      sessionId,
      connectionId,
      status: status ?? undefined,
    });
    this.heartbeat = null;
    this.clear(true);
  }

  private clear(disconnected: boolean): void {
    this.sessionId = null;
    this.connectionId = null;
    this.disconnected = disconnected;
  }

  private dropHeartbeat(): void {
    this.heartbeat?.stop();
    this.heartbeat = null;
  }
}
