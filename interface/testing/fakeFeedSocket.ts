// A WebSocket stand-in for the feed tests: the test delivers messages and closes it from the server's side.
import type { FeedSocket } from "../source/overlay/obsFeedClient";

export class FakeSocket implements FeedSocket {
  static opened: FakeSocket[] = [];
  onmessage: FeedSocket["onmessage"] = null;
  onclose: FeedSocket["onclose"] = null;
  closedByPage = false;

  constructor(readonly url: string) {
    FakeSocket.opened.push(this);
  }

  static create = (url: string): FeedSocket => new FakeSocket(url);

  static reset(): void {
    FakeSocket.opened = [];
  }

  static latest(): FakeSocket {
    return FakeSocket.opened[FakeSocket.opened.length - 1];
  }

  static live(): FakeSocket[] {
    return FakeSocket.opened.filter((socket) => !socket.closedByPage);
  }

  /** A text message; objects are sent as their JSON text. */
  receive(data: unknown): void {
    const text = typeof data === "string" ? data : JSON.stringify(data);
    this.onmessage?.call(this as unknown as WebSocket, { data: text } as MessageEvent);
  }

  /** The server closes the connection (a 1001 after a bind-mode switch, for example). */
  drop(code = 1001): void {
    this.onclose?.call(this as unknown as WebSocket, { code } as CloseEvent);
  }

  close(): void {
    this.closedByPage = true;
    this.drop(1005);
  }
}
