import { describe, expect, it, vi } from "vitest";
import { settle } from "../../../testing/fakeShellWindows";
import { createWindowMoveListener, createWindowReadyListener, type WindowMove } from "./captionWindowEvents";
import { waitForWindowCreated } from "./nativeWindowApi";

function fakeEvents(expected = "overlay-moved") {
  let handler: ((payload: unknown) => void) | undefined;
  const unlisten = vi.fn();
  let answer!: () => void;
  const listening = new Promise<void>((resolve) => (answer = resolve));
  return {
    unlisten,
    answer: () => answer(),
    send: (payload: unknown) => handler?.(payload),
    api: {
      listen: vi.fn(async (event: string, received: (payload: unknown) => void) => {
        expect(event).toBe(expected);
        handler = received;
        await listening;
        return unlisten;
      }),
    },
  };
}

describe("createWindowMoveListener", () => {
  it("hands on moves with a text id and numbers, and nothing else", async () => {
    const events = fakeEvents();
    const moves: WindowMove[] = [];
    const stop = createWindowMoveListener(events.api)((move) => moves.push(move));
    events.answer();
    await settle();
    for (const payload of [
      { overlayId: "o1", x: 10, y: 20 },
      { overlayId: 3, x: 1, y: 1 },
      { overlayId: "o1", x: "1", y: 2 },
      null,
      "o1",
    ]) {
      events.send(payload);
    }
    expect(moves).toEqual([{ overlayId: "o1", x: 10, y: 20 }]);
    stop();
    expect(events.unlisten).toHaveBeenCalledOnce();
  });

  it("stops listening also when stopped before the listening began", async () => {
    const events = fakeEvents();
    const moves: WindowMove[] = [];
    const stop = createWindowMoveListener(events.api)((move) => moves.push(move));
    stop();
    events.answer();
    await settle();
    events.send({ overlayId: "o1", x: 1, y: 2 });
    expect(moves).toEqual([]);
    expect(events.unlisten).toHaveBeenCalledOnce();
  });

  it("ignores a failure to listen", async () => {
    const stop = createWindowMoveListener({ listen: () => Promise.reject(new Error("no shell")) })(() => undefined);
    await settle();
    expect(stop).not.toThrow();
  });
});

describe("createWindowReadyListener", () => {
  it("hands on the text ids of the windows that listen now, and nothing else", async () => {
    const events = fakeEvents("overlay-ready");
    const ready: string[] = [];
    createWindowReadyListener(events.api)((overlayId) => ready.push(overlayId));
    events.answer();
    await settle();
    for (const payload of [{ overlayId: "o1" }, { overlayId: 2 }, null, "o1"]) events.send(payload);
    expect(ready).toEqual(["o1"]);
  });
});

describe("waitForWindowCreated", () => {
  it("settles with the creation answer", async () => {
    await expect(waitForWindowCreated(Promise.resolve(null))).resolves.toBeUndefined();
    const failure = new Error("mine");
    await expect(waitForWindowCreated(Promise.reject(failure))).rejects.toBe(failure);
  });
});
