import { describe, expect, it, vi } from "vitest";
import { fakeLog } from "../../../testing/fakeShellWindows";
import type { GraphqlAnswer, GraphqlRequest } from "../../service/graphqlClient";
import { createHostMonitorApi } from "./hostMonitorApi";

const scope = { sessionId: "s1", instanceId: "i1", monitorSetId: "s1", connectionId: "c1" };

function api(answer: GraphqlAnswer) {
  const requests: GraphqlRequest[] = [];
  const log = fakeLog();
  const request = vi.fn(async (sent: GraphqlRequest) => {
    requests.push(sent);
    return answer;
  });
  return { monitor: createHostMonitorApi(request, log), requests, log };
}

describe("hostMonitorApi", () => {
  it("joins or updates with every entry for overlays, and leaves with the scope alone", async () => {
    const { monitor, requests } = api({ data: {} });
    await expect(monitor.sync(scope, [{ outputId: "de", language: "de" }], true)).resolves.toBe(true);
    await monitor.sync(scope, [], false);
    await expect(monitor.leave({ ...scope, entries: [] } as never)).resolves.toBe(true);
    expect(requests.map(({ query }) => query.match(/^mutation (\w+)/)![1])).toEqual([
      "JoinHostMonitor",
      "UpdateHostMonitor",
      "LeaveHostMonitor",
    ]);
    expect(requests[0].variables).toEqual({
      input: { ...scope, entries: [{ outputId: "de", language: "de", purposes: ["OVERLAY"] }] },
    });
    expect(requests[2].variables).toEqual({ input: scope });
  });

  it.each([
    [
      { data: { hostMonitorHeartbeat: { success: true, status: "OK", refreshedCount: 1, expectedCount: 1 } } },
      { success: true, status: "OK" },
    ],
    [{ data: { hostMonitorHeartbeat: null } }, { success: false, status: undefined }],
    [
      { data: null, errors: [{ message: "Session not found" }] },
      { success: false, status: "GRAPHQL_ERROR" },
    ],
  ])("reads the heartbeat answer %j", async (answer, beat) => {
    await expect(api(answer).monitor.heartbeat(scope, [])).resolves.toEqual(beat);
  });

  it("answers false for errors and logs the first one", async () => {
    const { monitor, log } = api({ data: null, errors: [{ message: "Not allowed" }, { message: "second" }] });
    await expect(monitor.sync(scope, [], true)).resolves.toBe(false);
    await expect(monitor.leave(scope)).resolves.toBe(false);
    expect(log.lines[0]).toEqual([
      "error",
      "hostMonitor: graphql operation returned errors",
      { message: "Not allowed" },
    ]);
  });
});

describe("hostMonitorApi over a client that rejects answers with errors", () => {
  it("reads the rejection as the answer, and passes other failures on", async () => {
    const log = fakeLog();
    const rejected = createHostMonitorApi(
      () => Promise.reject({ data: null, errors: [{ message: "Session not found" }] }),
      log,
    );
    await expect(rejected.heartbeat(scope, [])).resolves.toEqual({ success: false, status: "GRAPHQL_ERROR" });
    expect(log.lines).toEqual([
      ["error", "hostMonitor: graphql operation returned errors", { message: "Session not found" }],
    ]);
    const offline = createHostMonitorApi(() => Promise.reject(new TypeError("fetch failed")), log);
    await expect(offline.sync(scope, [], true)).rejects.toThrow("fetch failed");
  });
});
