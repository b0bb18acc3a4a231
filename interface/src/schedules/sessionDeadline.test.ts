import { afterEach, describe, expect, it, vi } from "vitest";
import { logger } from "../kernel/logger";
import {
  buildDeadlineAlarms,
  createSessionDeadline,
  minutesRemaining,
  shouldOpenWarning,
  withCloseFailure,
  type SessionDeadline,
} from "./sessionDeadline";
import { SESSION_DEADLINES_STORAGE_KEY, SessionDeadlineStore } from "./sessionDeadlineStore";

const NOW = Date.UTC(2025, 5, 1, 10, 0);
const MIN = 60_000;
const scope = { environment: "prod", region: "eu", userId: "host-1" };
const deadline = (sessionId: string, endsAt: number, extra: Partial<SessionDeadline> = {}): SessionDeadline => ({
  ...createSessionDeadline({ sessionId, sessionName: `Session ${sessionId}` }, scope, endsAt),
  ...extra,
});
const texts = (d: SessionDeadline, kind: string) => ({ title: kind, body: d.sessionName });

function memoryStorage(initial?: string): Storage {
  const values = new Map<string, string>(initial === undefined ? [] : [[SESSION_DEADLINES_STORAGE_KEY, initial]]);
  return {
    get length() {
      return values.size;
    },
    clear: () => values.clear(),
    getItem: (key) => values.get(key) ?? null,
    key: (index) => [...values.keys()][index] ?? null,
    removeItem: (key) => void values.delete(key),
    setItem: (key, value) => void values.set(key, value),
  };
}

afterEach(() => vi.restoreAllMocks());

describe("buildDeadlineAlarms", () => {
  it.each([
    ["10 min ahead: only the end", deadline("a", NOW + 10 * MIN), [["a:end", NOW + 10 * MIN, "end"]]],
    [
      "20 min ahead: the warning in 5 min and the end",
      deadline("a", NOW + 20 * MIN),
      [
        ["a:warning", NOW + 5 * MIN, "warning"],
        ["a:end", NOW + 20 * MIN, "end"],
      ],
    ],
    ["overdue without a retry pending: none", deadline("a", NOW - MIN), []],
    [
      "overdue with a retry pending: the retry",
      deadline("a", NOW - MIN, { closeAttempts: 1, nextCloseAttemptAt: NOW + 30_000 }),
      [["a:retry", NOW + 30_000, "end"]],
    ],
  ])("%s", (_name, record, expected) => {
    const alarms = buildDeadlineAlarms([record], NOW, texts);
    expect(alarms.map((alarm) => [alarm.id, alarm.fireAtMs, alarm.title])).toEqual(expected);
    for (const alarm of alarms) expect(alarm.body).toBe("Session a");
  });

  it("one malformed record gives no alarm, is warned about once, and leaves the others' alarms", () => {
    const warn = vi.spyOn(logger, "warn").mockImplementation(() => undefined);
    const records = [
      deadline("a", NOW + 10 * MIN),
      { ...deadline("b", NOW + 10 * MIN), endsAt: NOW + 10 * MIN + 0.5 },
      { ...deadline("c", NOW + 10 * MIN), sessionId: 7 } as unknown as SessionDeadline,
      deadline("d", NOW - MIN, { nextCloseAttemptAt: "soon" as unknown as number }),
      deadline("e", NOW + 10 * MIN),
    ];
    const first = buildDeadlineAlarms(records, NOW, texts);
    buildDeadlineAlarms(records, NOW, texts);
    expect(first.map((alarm) => alarm.id)).toEqual(["a:end", "e:end"]);
    expect(first.every((alarm) => Number.isInteger(alarm.fireAtMs))).toBe(true);
    expect(warn).toHaveBeenCalledTimes(3);
  });
});

describe("deadline rules", () => {
  it("counts a started minute whole and never below 0", () => {
    expect(minutesRemaining(deadline("a", NOW + 61_000), NOW)).toBe(2);
    expect(minutesRemaining(deadline("a", NOW), NOW)).toBe(0);
    expect(minutesRemaining(deadline("a", NOW - 5 * MIN), NOW)).toBe(0);
  });

  it("pauses 30 s, 1, 2, 4, 8 and then 10 min after each failed close", () => {
    let record = deadline("a", NOW - MIN);
    const pauses: number[] = [];
    for (let failure = 1; failure <= 8; failure += 1) {
      record = withCloseFailure(record, NOW);
      expect(record.closeAttempts).toBe(failure);
      pauses.push(record.nextCloseAttemptAt! - NOW);
    }
    expect(pauses).toEqual([0.5, 1, 2, 4, 8, 10, 10, 10].map((minutes) => minutes * MIN));
  });

  it("warns while ending soon unless dismissed for this end", () => {
    expect(shouldOpenWarning(deadline("a", NOW + 14 * MIN), NOW)).toBe(true);
    expect(shouldOpenWarning(deadline("a", NOW + 16 * MIN), NOW)).toBe(false);
    expect(shouldOpenWarning(deadline("a", NOW + 14 * MIN, { warningDismissedFor: NOW + 14 * MIN }), NOW)).toBe(false);
    expect(shouldOpenWarning(deadline("a", NOW), NOW)).toBe(false);
  });
});

describe("SessionDeadlineStore", () => {
  const store = (initial?: string, now = NOW) => {
    const storage = memoryStorage(initial);
    return { storage, deadlines: new SessionDeadlineStore({ storage, now: () => now }) };
  };
  const stored = (storage: Storage) => JSON.parse(storage.getItem(SESSION_DEADLINES_STORAGE_KEY)!);

  it.each([0, 241, 2.5, Number.NaN])("refuses an extension by %s minutes", (minutes) => {
    const { deadlines } = store();
    deadlines.track(deadline("a", NOW + 10 * MIN));
    expect(deadlines.extend("a", minutes)).toBe(false);
    expect(deadlines.get("a")!.endsAt).toBe(NOW + 10 * MIN);
    expect(deadlines.extend("missing", 15)).toBe(false);
  });

  it("extends by 15 minutes and clears both retry fields", () => {
    const { deadlines, storage } = store();
    deadlines.track(deadline("a", NOW - MIN, { closeAttempts: 2, nextCloseAttemptAt: NOW + MIN }));
    deadlines.track(deadline("b", NOW + 5 * MIN, { closeAttempts: 2, nextCloseAttemptAt: NOW + MIN }));
    expect(deadlines.extend("b", 15)).toBe(true);
    expect(stored(storage)[1]).toEqual(deadline("b", NOW + 20 * MIN));
    expect(deadlines.extend("a", 15)).toBe(true);
    expect(deadlines.get("a")).toEqual(deadline("a", NOW + 14 * MIN));
  });

  it("an extension smaller than the overdue time ends that many minutes after now, so its alarms exist again", () => {
    const { deadlines } = store();
    deadlines.track(deadline("a", NOW - 30 * MIN, { closeAttempts: 3, nextCloseAttemptAt: NOW - MIN }));
    deadlines.extend("a", 15);
    expect(deadlines.get("a")!.endsAt).toBe(NOW + 15 * MIN);
    expect(buildDeadlineAlarms(deadlines.deadlines, NOW, texts).map((alarm) => alarm.id)).toEqual(["a:end"]);
  });

  it("track replaces a deadline of the same session and moves it to the end", () => {
    const { deadlines, storage } = store();
    deadlines.track(deadline("a", NOW + MIN));
    deadlines.track(deadline("b", NOW + MIN));
    deadlines.track(deadline("a", NOW + 2 * MIN));
    expect(stored(storage).map((d: SessionDeadline) => [d.sessionId, d.endsAt])).toEqual([
      ["b", NOW + MIN],
      ["a", NOW + 2 * MIN],
    ]);
  });

  it.each([
    ["not JSON", "{oops"],
    ["not a list", '{"sessionId":"a"}'],
  ])("storage that is %s gives no deadlines", (_n, text) => {
    expect(store(text).deadlines.deadlines).toEqual([]);
  });

  it("loads stored elements as they are and lists them by scope", () => {
    const good = deadline("a", NOW + MIN);
    const { deadlines } = store(JSON.stringify([good, null, { ...good, sessionId: "b", userId: "other" }]));
    expect(deadlines.deadlines).toHaveLength(3);
    expect(deadlines.list("prod", "eu", "host-1")).toEqual([good]);
    deadlines.forget("a");
    expect(deadlines.deadlines).toHaveLength(2);
  });

  it("keeps the warning out of storage and reopens it after an extension", () => {
    const { deadlines, storage } = store();
    deadlines.track(deadline("a", NOW + 10 * MIN));
    deadlines.openWarning("a");
    expect(deadlines.warning?.sessionId).toBe("a");
    deadlines.dismissWarning("a");
    expect(deadlines.warning).toBeNull();
    expect(shouldOpenWarning(deadlines.get("a")!, NOW)).toBe(false);
    deadlines.extend("a", 15);
    expect(shouldOpenWarning(deadlines.get("a")!, NOW + 15 * MIN)).toBe(true);
    expect(storage.getItem(SESSION_DEADLINES_STORAGE_KEY)).not.toContain("warningSessionId");
    deadlines.openWarning("missing");
    expect(deadlines.warningSessionId).toBeNull();
  });
});
