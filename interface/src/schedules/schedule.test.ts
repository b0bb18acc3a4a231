import { afterEach, describe, expect, it, vi } from "vitest";
import { logger } from "../kernel/logger";
import {
  isScheduleDue,
  nextScheduleAlarmAt,
  scheduledSessionDeadline,
  scheduleFireDraft,
  type Schedule,
} from "./schedule";
import { RUN_HISTORY_LENGTH, SCHEDULES_STORAGE_KEY, ScheduleStore } from "./scheduleStore";
import { berlin, DAY, memoryStorage, schedule, scope, SUNDAY } from "../../testing/scheduleFixtures";

afterEach(() => vi.restoreAllMocks());

const session = { sessionId: "sess-1", sessionName: "Morning" };
const newStore = (records: Schedule[] = []) => {
  const storage = memoryStorage({ [SCHEDULES_STORAGE_KEY]: JSON.stringify(records) });
  return { storage, store: new ScheduleStore({ storage }) };
};
const due = (store: ScheduleStore, now: number) =>
  store.dueNow(scope.environment, scope.region, scope.userId, now).map((s) => s.id);

describe("a schedule for Sunday 10:00", () => {
  it("fires at 10:00:05 and not again at 10:05", () => {
    const { store } = newStore([schedule()]);
    const now = berlin(SUNDAY, "10:00:05");
    expect(due(store, now)).toEqual(["s1"]);
    store.markFired("s1", now);
    expect(store.records[0].lastFiredLocalDate).toBe(SUNDAY);
    expect(due(store, berlin(SUNDAY, "10:05:00"))).toEqual([]);
  });

  it("started at 10:14 it fires; at 10:16 it does not and its alarm is next Sunday", () => {
    expect(isScheduleDue(schedule(), berlin(SUNDAY, "10:14:00"))).toBe(true);
    expect(nextScheduleAlarmAt(schedule(), berlin(SUNDAY, "10:14:00"))).toBe(berlin(SUNDAY, "10:14:00"));
    expect(isScheduleDue(schedule(), berlin(SUNDAY, "10:16:00"))).toBe(false);
    expect(nextScheduleAlarmAt(schedule(), berlin(SUNDAY, "10:16:00"))).toBe(berlin(SUNDAY, "10:00:00") + 7 * DAY);
  });

  it("switched off and on again the same day after firing, it does not fire again", () => {
    const { store } = newStore([schedule()]);
    store.markFired("s1", berlin(SUNDAY, "10:00:05"));
    store.upsert({ ...store.records[0], enabled: false });
    expect(nextScheduleAlarmAt(store.records[0], berlin(SUNDAY, "10:02:00"))).toBeUndefined();
    store.upsert({ ...store.records[0], enabled: true });
    expect(due(store, berlin(SUNDAY, "10:03:00"))).toEqual([]);
  });

  it("saved within its 15 minutes, its alarm is now", () => {
    const now = berlin(SUNDAY, "10:07:00");
    expect(nextScheduleAlarmAt(schedule(), now)).toBe(now);
  });

  it.each([
    ["an end after midnight", { hour: 22, endHour: 1, endMinute: 0 }, "22:05:00", berlin("2025-06-02", "01:00:00")],
    [
      "an end equal to the start",
      { hour: 22, endHour: 22, endMinute: 0 },
      "22:05:00",
      berlin("2025-06-02", "22:00:00"),
    ],
  ])("%s gives a deadline the next day", (_name, extra, at, endsAt) => {
    const deadline = scheduledSessionDeadline(schedule(extra), session, berlin(SUNDAY, at));
    expect(deadline).toEqual({ ...scope, ...session, endsAt, scheduleId: "s1", startsAt: berlin(SUNDAY, "22:00:00") });
  });

  it("gives no deadline without an end or once the end has passed", () => {
    expect(scheduledSessionDeadline(schedule(), session, berlin(SUNDAY, "10:01:00"))).toBeUndefined();
    const short = schedule({ endHour: 10, endMinute: 5 });
    expect(scheduledSessionDeadline(short, session, berlin(SUNDAY, "10:06:00"))).toBeUndefined();
  });
});

describe("schedules that cannot be evaluated", () => {
  it.each([
    ["an unknown zone", { timeZone: "Mars/Olympus" }],
    ["an unknown weekday", { weekday: "FUN" as Schedule["weekday"] }],
    ["an hour out of range", { hour: 25 }],
    ["a fractional minute", { minute: 0.5 }],
    ["an id that is not text", { id: 7 as unknown as string }],
    ["a name that is not text", { nameTemplate: "", name: null as unknown as string }],
  ])("%s gives no alarm, is never due, and is warned about once", (_name, extra) => {
    const warn = vi.spyOn(logger, "warn").mockImplementation(() => undefined);
    const bad = schedule({ id: "bad", ...extra });
    const now = berlin(SUNDAY, "10:01:00");
    expect(nextScheduleAlarmAt(bad, now)).toBeUndefined();
    expect(isScheduleDue(bad, now)).toBe(false);
    expect(nextScheduleAlarmAt(schedule(), now)).toBe(now);
    expect(warn).toHaveBeenCalledTimes(1);
  });
});

describe("ScheduleStore", () => {
  it("strips a stored Wi-Fi password and writes the list back at once", () => {
    const withPassword = schedule({ draft: { ...schedule().draft!, wifiPassword: "secret" } });
    const { storage, store } = newStore([withPassword, schedule({ id: "s2" })]);
    expect(storage.writes).toBe(1);
    expect(storage.getItem(SCHEDULES_STORAGE_KEY)).not.toContain("secret");
    expect(store.records[0].draft!.wifiPassword).toBe("");
    store.upsert(withPassword);
    expect(storage.getItem(SCHEDULES_STORAGE_KEY)).not.toContain("secret");
  });

  it("does not rewrite storage that holds no password", () => {
    expect(newStore([schedule()]).storage.writes).toBe(0);
  });

  it.each(["{oops", '{"id":"s1"}'])("reads %s as no schedules", (text) => {
    expect(new ScheduleStore({ storage: memoryStorage({ [SCHEDULES_STORAGE_KEY]: text }) }).records).toEqual([]);
  });

  it("moves an upserted record to the end and keeps the last 20 runs", () => {
    const { store } = newStore([schedule(), schedule({ id: "s2" })]);
    for (let run = 0; run < RUN_HISTORY_LENGTH + 3; run += 1)
      store.recordRun("s2", { firedAt: run, outcome: "skipped" });
    store.recordRun("s1", { firedAt: 99, outcome: "started", sessionId: "x" });
    expect(store.records.map((record) => record.id)).toEqual(["s2", "s1"]);
    expect(store.records[0].runHistory!.map((run) => run.firedAt)).toEqual([...Array(20).keys()].map((i) => i + 3));
    store.recordRun("missing", { firedAt: 1, outcome: "error" });
    store.remove("s1");
    expect(store.records.map((record) => record.id)).toEqual(["s2"]);
  });

  it("lists by scope", () => {
    const { store } = newStore([schedule(), schedule({ id: "other", userId: "host-2" })]);
    expect(store.list("prod", "eu", "host-1").map((record) => record.id)).toEqual(["s1"]);
  });
});

describe("scheduleFireDraft", () => {
  it("takes the venue's current Wi-Fi, or the venue's defaults without a stored draft", () => {
    const venue = { venueId: "v1", wifiNetworkName: "Hall", wifiPassword: "pw", email: "a@b.c" };
    expect(scheduleFireDraft(schedule(), venue)).toMatchObject({
      inputLanguage: "en",
      wifiNetworkName: "Hall",
      wifiPassword: "pw",
    });
    const bare = scheduleFireDraft(schedule({ draft: undefined }), { venueId: "v1" });
    expect(bare).toMatchObject({ wifiNetworkName: "", wifiPassword: "", statsEmail: "" });
  });
});
