import { describe, expect, it } from "vitest";
import { AlertsStore } from "./alertsStore";

describe("alerts", () => {
  it("puts the newest first, answers its id, counts them and dismisses by id once", () => {
    const alerts = new AlertsStore();
    const before = Date.now();
    alerts.push("Live updates disrupted — reconnecting…");
    const pushed = alerts.push("Live updates disrupted — reconnecting…");
    expect(alerts.count).toBe(2);
    const [newest, oldest] = alerts.items;
    expect(newest.id).toBe(pushed);
    expect(newest.id).not.toBe(oldest.id);
    expect(newest.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(newest.createdAt).toBeGreaterThanOrEqual(before);
    alerts.dismiss(oldest.id);
    alerts.dismiss(oldest.id);
    alerts.dismiss("unknown");
    expect(alerts.items).toEqual([newest]);
    alerts.clear();
    expect(alerts.count).toBe(0);
  });
});
