import { describe, expect, it } from "vitest";
import { refusedDuplicateId, stopRefusedDuplicateStarts, stoppingRefusedDuplicates } from "./duplicateStartStop";

const refusal = (id: unknown, errorType = "DuplicatedOperationError") =>
  JSON.stringify({
    id,
    type: "error",
    payload: { errors: [{ errorType, message: `Duplicated operation with id ${id}` }] },
  });

/** A socket that is open at once, keeps what is sent, and is handed messages by the test. */
class FakeSocket extends EventTarget {
  static readonly OPEN = 1;
  readyState = 1;
  readonly sent: string[] = [];
  constructor(
    readonly url: string | URL,
    readonly protocols?: string | string[],
  ) {
    super();
  }
  send(data: string) {
    this.sent.push(data);
  }
  receive(data: unknown) {
    this.dispatchEvent(new MessageEvent("message", { data }));
  }
}

const Socket = stoppingRefusedDuplicates(FakeSocket as unknown as typeof WebSocket) as unknown as new (
  url: string,
  protocols?: string | string[],
) => FakeSocket;

describe("refused duplicate starts", () => {
  it.each([
    ["a duplicate start's refusal", refusal("s-1"), "s-1"],
    ["another refusal", refusal("s-1", "UnauthorizedException"), undefined],
    ["a refusal with no id", refusal(undefined), undefined],
    ["a message that is not JSON", "DuplicatedOperationError {", undefined],
    [
      "data",
      JSON.stringify({ id: "s-1", type: "data", payload: { data: { x: "DuplicatedOperationError" } } }),
      undefined,
    ],
    ["a binary message", new ArrayBuffer(4), undefined],
  ])("reads the id of %s", (_, data, id) => {
    expect(refusedDuplicateId(data)).toBe(id);
  });

  it("stops at the service the subscription a real-time connection's duplicate start was refused for, and nothing else", () => {
    const realtime = new Socket("wss://realtime.example/graphql", ["graphql-ws", "header-abc"]);
    realtime.receive(refusal("s-1"));
    realtime.receive(refusal("s-2", "UnauthorizedException"));
    realtime.receive(JSON.stringify({ type: "ka" }));
    expect(realtime.sent.map((data) => JSON.parse(data))).toEqual([{ id: "s-1", type: "stop" }]);
    realtime.readyState = 3;
    realtime.receive(refusal("s-3"));
    expect(realtime.sent).toHaveLength(1);
  });

  it("leaves the page's other sockets alone", () => {
    const other = new Socket("ws://127.0.0.1:8080/ws", "overlay");
    other.receive(refusal("s-1"));
    expect(other.sent).toEqual([]);
  });

  it("wraps the page's class once, however often the start-up runs", () => {
    const scope = { WebSocket: FakeSocket as unknown as typeof WebSocket };
    stopRefusedDuplicateStarts(scope);
    stopRefusedDuplicateStarts(scope);
    const realtime = new (scope.WebSocket as unknown as new (url: string, protocols: string[]) => FakeSocket)(
      "wss://r",
      ["graphql-ws"],
    );
    realtime.receive(refusal("s-1"));
    expect(realtime.sent).toHaveLength(1);
  });
});
