// Where the schedules plug into the control panel: their view, the deadline warning, the workspace's
// automatic end time and the two alarm groups. Each is optional; without it the place stays empty.
import type { ComponentType } from "react";
import type { HostStore } from "../live/host/hostStore";
import type { LayoutScope } from "./overlays/overlayPorts";
import type { HostLifecycleController } from "./workspace/lifecycle";

export interface SchedulesViewProps {
  host: HostStore;
  environment: string;
  region: string;
  userId: string;
  hostsAnother: (sessionId?: string | null) => boolean;
  /** A session the view created: the root switches to the lists and opens it. */
  onSessionCreated: (session: { sessionId: string }) => void;
  /** Back to the session lists. */
  onBack?: () => void;
}

export interface AutoTurnOffProps {
  sessionId: string;
  sessionName: string;
  scope: LayoutScope | null;
}

export interface AlarmGroupsProps {
  scope: LayoutScope;
  host: HostStore;
  /** True while a session is selected or this computer hosts one. */
  hasLocalSession: () => boolean;
  /** The controllers that can end a session: the owners. */
  lifecycles: () => HostLifecycleController[];
  /** This computer's connection id, made when there is none yet. */
  connectionId: () => string;
  /** Opens a session a schedule started automatically. */
  openSession: (session: { sessionId: string }) => void;
}

export interface SchedulesSeams {
  SchedulesView?: ComponentType<SchedulesViewProps>;
  /** Shows the deadline dialog while the deadline store holds a warning; nothing otherwise. */
  DeadlineWarning?: ComponentType<Record<string, never>>;
  AutoTurnOff?: ComponentType<AutoTurnOffProps>;
  /** Runs the two alarm groups while it is shown; draws nothing. */
  AlarmGroups?: ComponentType<AlarmGroupsProps>;
}
