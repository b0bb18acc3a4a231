import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HostViewerSession, type ViewerGateway } from "./hostViewerSession";
import type { HeartbeatResult as HeartbeatReply } from "../../service/graphqlTypes";

function setup(viewer: Partial<ViewerGateway> = {}) {
  const ids = ["conn-1", "conn-2", "conn-3"];
  const log = { info: vi.fn(), warn: vi.fn() };
  const heartbeat = vi.fn(async (): Promise<HeartbeatReply> => ({
    success: true,
    serverReceivedAt: 1,
    serverRespondedAt: 1,
  }));
  const api: ViewerGateway = { join: vi.fn(async () => true), leave: vi.fn(async () => true), ...viewer };
  const session = new HostViewerSession({
    api,
    heartbeatDeps: {
      api: { heartbeat, reportLatency: vi.fn(async () => true) },
      onVisibilityRegained: () => () => undefined,
      log,
    },
    makeConnectionId: () => ids.shift()!,
    log,
  });
  return { session, api, heartbeat, log };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("hostViewerSession", () => {
  it("joins with a new connection and beats as a viewer; leaving stops it and tells the service", async () => {
    const { session, api, heartbeat, log } = setup();
    await expect(session.join("s1", "fr")).resolves.toBe(true);
    expect(api.join).toHaveBeenCalledWith("s1", "conn-1", "fr");
    expect(session).toMatchObject({ sessionId: "s1", connectionId: "conn-1", disconnected: false });
    expect(heartbeat).toHaveBeenCalledWith({ sessionId: "s1", connectionId: "conn-1", userType: "VIEWER" });
    expect(log.info).toHaveBeenCalledWith("hostViewerSession: joining", {
      sessionId: "s1",
      connectionId: "conn-1",
      language: "fr",
    });
    await session.leave();
    expect(api.leave).toHaveBeenCalledWith("s1", "conn-1");
    expect(session).toMatchObject({ sessionId: null, connectionId: null, heartbeat: null });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(heartbeat).toHaveBeenCalledTimes(1);
    await session.leave();
    expect(api.leave).toHaveBeenCalledTimes(1);
  });

  it.each([
    [
      "answered false",
      async () => false,
      ["hostViewerSession: join returned false", { sessionId: "s2", connectionId: "conn-2" }],
    ],
    [
      "failing",
      async () => Promise.reject(new Error("denied")),
      ["hostViewerSession: join failed", { sessionId: "s2", connectionId: "conn-2", error: "denied" }],
    ],
  ])("keeps the earlier join when a join is %s", async (_, second, warning) => {
    const { session, api, log } = setup();
    await session.join("s1", "fr");
    vi.mocked(api.join).mockImplementationOnce(second as ViewerGateway["join"]);
    await expect(session.join("s2", "de")).resolves.toBe(false);
    expect(log.warn).toHaveBeenCalledWith(...warning);
    expect(session).toMatchObject({ sessionId: "s1", connectionId: "conn-1" });
  });

  it("ends the join locally when the heartbeat is refused, sending no leave; a later join clears the mark", async () => {
    const { session, api, heartbeat, log } = setup();
    heartbeat.mockResolvedValueOnce({ success: false, status: "KICKED", serverReceivedAt: 1, serverRespondedAt: 1 });
    await session.join("s1", "fr");
    await vi.advanceTimersByTimeAsync(0);
    expect(session).toMatchObject({ sessionId: null, connectionId: null, disconnected: true, heartbeat: null });
    expect(log.warn).toHaveBeenCalledWith("hostViewerSession: heartbeat rejected, ending locally", {
      sessionId: "s1",
      connectionId: "conn-1",
      status: "KICKED",
    });
    expect(api.leave).not.toHaveBeenCalled();
    vi.mocked(api.join).mockResolvedValueOnce(false);
    await session.join("s1", "fr");
    expect(session.disconnected).toBe(true);
    await session.join("s1", "fr");
    expect(session.disconnected).toBe(false);
  });

  it("clears its state even when the leave fails", async () => {
    const { session, log } = setup({ leave: vi.fn(async () => Promise.reject(new Error("offline"))) });
    await session.join("s1", "fr");
    await session.leave();
    expect(session.sessionId).toBeNull();
    expect(log.warn).toHaveBeenCalledWith("hostViewerSession: leave failed", {
      sessionId: "s1",
      connectionId: "conn-1",
      error: "offline",
    });
  });
});
