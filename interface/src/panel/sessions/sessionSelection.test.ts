import { describe, expect, it } from "vitest";
import { hostGateReason } from "../auth/hostGate";
import { selectedSessionStatus, SessionSelectionStore } from "./sessionSelection";

describe("SessionSelectionStore", () => {
  it("clears only the session named, or any without a name", () => {
    const store = new SessionSelectionStore();
    store.select({ sessionId: "s1", sessionName: "Morning" });
    store.clear("s2");
    expect(store.selectedSession?.sessionId).toBe("s1");
    store.clear();
    expect(store.selectedSession).toBeNull();
  });
});

describe("selectedSessionStatus", () => {
  it.each([
    [null, true, false, null],
    [{ sessionId: "s1", sessionName: "A" }, true, true, { name: "A", live: true }],
    [{ sessionId: "s1", sessionName: "A" }, false, false, { name: "A", live: false }],
    [{ sessionId: "s1", sessionName: "A", mode: "host-viewer" as const }, false, false, { name: "A", live: true }],
    [{ sessionId: "s1", sessionName: "A", mode: "host-viewer" as const }, true, true, { name: "A", live: false }],
  ])("%j live=%s disconnected=%s", (selection, live, disconnected, status) => {
    expect(selectedSessionStatus(selection, live, disconnected)).toEqual(status);
  });
});

describe("hostGateReason", () => {
  it.each([
    [{ canHost: true, betaAccess: false }, 2, "beta", "beta"],
    [{ canHost: true }, 2, "beta", "beta"],
    [{ canHost: true, betaAccess: true }, 2, "beta", "ok"],
    [{ canHost: true, betaAccess: false }, 2, "prod", "ok"],
    [{ betaAccess: true }, 2, "prod", "not-host"],
    [{ canHost: false }, 2, "dev", "not-host"],
    [null, 0, "prod", "not-host"],
    [{ canHost: true }, 0, "prod", "no-venues"],
    [{ canHost: true, betaAccess: true }, 0, "beta", "no-venues"],
  ])("%j with %i venues in %s → %s", (flags, venues, environment, reason) => {
    expect(hostGateReason(flags, venues, environment)).toBe(reason);
  });
});
