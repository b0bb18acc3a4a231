// Where the live engine reaches the overlay output: the orchestration once the control window's start-up has
// configured it, and until then one that does nothing.
import type { SubscriptionRegistry } from "../service/subscriptionRegistry";

export interface OverlayOrchestration {
  /** Removes every caption output of the session; never fails. */
  teardownSession(sessionId: string): Promise<void>;
  /** Reconciles the session's translation demand now. */
  sessionActivated(sessionId: string): Promise<void>;
  /** Releases and re-establishes the viewer demand of each caption language of the session. */
  resyncViewerDemand(sessionId: string): Promise<void>;
}

const inertOrchestration: OverlayOrchestration = {
  teardownSession: async () => undefined,
  sessionActivated: async () => undefined,
  resyncViewerDemand: async () => undefined,
};

let configured: OverlayOrchestration | null = null;

export function getOverlayOrchestration(): OverlayOrchestration {
  return configured ?? inertOrchestration;
}

/** Installs the orchestration that the overlay output built, replacing an earlier one; none goes back to inert. */
export function setOverlayOrchestration(orchestration: OverlayOrchestration | null): void {
  configured = orchestration;
}

/**
 * Configures the orchestration of the control window over the subscription registry, discarding an earlier
 * one. The caption outputs fill it in; until then the inert orchestration stays.
 */
export function configureOverlayOrchestration(_registry: SubscriptionRegistry): void {
  setOverlayOrchestration(null);
}
