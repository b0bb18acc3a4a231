// What each road to the service learns of the connection, shared with the others. A venue's network rarely
// fails every connection at once where the application can see it: a reset reaches the end that sends next, so
// the road that sends (the audio, the beats) hears of it while another (the real-time connection, which only
// listens) keeps a socket that looks healthy. A road that sees the service fail tells the others (`lost`), so
// they can test their own connection at once; a road that hears the service answer again tells them too
// (`answered`), so that one waiting out a back-off can try now.
//
// A loss says how it came. A connection answered with a reset or an error ("refused") shows a network that
// carries packets and a connection that died: testing another at once finds out whether it died too. A request
// left unanswered past its time limit ("silent") may be a network that holds every packet for minutes: a test
// sent then is held as well, and only the first answer after it (`onBack`) tells that testing is worth it.

import { TimedOutError } from "../kernel/timers";

/** The roads that report what they see. */
export type ServiceRoad = "audio" | "beat" | "realtime" | "network" | "request";

export type LossKind = "refused" | "silent";

export type ConnectionSignListener = (road: ServiceRoad) => void;
export type LossListener = (road: ServiceRoad, kind: LossKind) => void;

/** How a failed request to the service came: unanswered past its time limit, or answered with an error. */
export function lossKindOf(failure: unknown): LossKind {
  return failure instanceof TimedOutError ? "silent" : "refused";
}

export class ConnectionSigns {
  private readonly lostListeners = new Set<LossListener>();
  private readonly backListeners = new Set<ConnectionSignListener>();
  /** Whether a road reported a loss that no answer has followed yet. */
  private troubled = false;

  /** A road saw its connection to the service break: a drop, a failed or timed-out request. */
  lost(road: ServiceRoad, kind: LossKind = "refused"): void {
    this.troubled = true;
    for (const listener of [...this.lostListeners]) listener(road, kind);
  }

  /** Whether a road reported a loss that no answer has followed yet. */
  get isTroubled(): boolean {
    return this.troubled;
  }

  /** A road heard the service answer. The listeners of `onBack` hear of the first answer after a loss. */
  answered(road: ServiceRoad): void {
    if (!this.troubled) return;
    this.troubled = false;
    for (const listener of [...this.backListeners]) listener(road);
  }

  /** Calls the listener at each loss any road reports; returns the function that stops it. */
  onLost(listener: LossListener): () => void {
    this.lostListeners.add(listener);
    return () => this.lostListeners.delete(listener);
  }

  /** Calls the listener when a road hears the service answer after a loss; returns the function that stops it. */
  onBack(listener: ConnectionSignListener): () => void {
    this.backListeners.add(listener);
    return () => this.backListeners.delete(listener);
  }
}
