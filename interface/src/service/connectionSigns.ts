// What each road to the service learns of the connection, shared with the others. A venue's network rarely
// fails every connection at once where the application can see it: a reset reaches the end that sends next, so
// the road that sends (the audio, the beats) hears of it while another (the real-time connection, which only
// listens) keeps a socket that looks healthy. A road that sees the service fail tells the others (`lost`), so
// they can test their own connection at once; a road that hears the service answer again tells them too
// (`answered`), so that one waiting out a back-off can try now.

/** The roads that report what they see. */
export type ServiceRoad = "audio" | "beat" | "realtime" | "network" | "request";

export type ConnectionSignListener = (road: ServiceRoad) => void;

export class ConnectionSigns {
  private readonly lostListeners = new Set<ConnectionSignListener>();
  private readonly backListeners = new Set<ConnectionSignListener>();
  /** Whether a road reported a loss that no answer has followed yet. */
  private troubled = false;

  /** A road saw its connection to the service break: a drop, a failed or timed-out request. */
  lost(road: ServiceRoad): void {
    this.troubled = true;
    for (const listener of [...this.lostListeners]) listener(road);
  }

  /** A road heard the service answer. The listeners of `onBack` hear of the first answer after a loss. */
  answered(road: ServiceRoad): void {
    if (!this.troubled) return;
    this.troubled = false;
    for (const listener of [...this.backListeners]) listener(road);
  }

  /** Calls the listener at each loss any road reports; returns the function that stops it. */
  onLost(listener: ConnectionSignListener): () => void {
    this.lostListeners.add(listener);
    return () => this.lostListeners.delete(listener);
  }

  /** Calls the listener when a road hears the service answer after a loss; returns the function that stops it. */
  onBack(listener: ConnectionSignListener): () => void {
    this.backListeners.add(listener);
    return () => this.backListeners.delete(listener);
  }
}
