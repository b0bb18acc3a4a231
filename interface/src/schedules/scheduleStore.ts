// The weekly schedules of every host on this computer, kept in the web view's local storage without any
// Wi-Fi password.
import { action, makeObservable, observable } from "mobx";
import { pageLocalStorage } from "../kernel/pageStorage";
import {
  isScheduleDue,
  latestOccurrenceDate,
  scheduleRecurrence,
  scheduleScopeKey,
  withoutWifiPassword,
  type Schedule,
  type ScheduleRun,
} from "./schedule";

export const SCHEDULES_STORAGE_KEY = "overlay.schedules";
export const RUN_HISTORY_LENGTH = 20;

export interface ScheduleStoreOptions {
  storage?: Storage | null;
}

function readSchedules(storage: Storage | null): { records: Schedule[]; stripped: boolean } {
  const text = storage?.getItem(SCHEDULES_STORAGE_KEY);
  if (!text) return { records: [], stripped: false };
  try {
    const parsed: unknown = JSON.parse(text);
    if (!Array.isArray(parsed)) return { records: [], stripped: false };
    const records = (parsed as Schedule[]).map(withoutWifiPassword);
    return { records, stripped: records.some((record, index) => record !== parsed[index]) };
  } catch {
    return { records: [], stripped: false };
  }
}

export class ScheduleStore {
  records: Schedule[];
  private readonly storage: Storage | null;

  constructor({ storage = pageLocalStorage() }: ScheduleStoreOptions = {}) {
    this.storage = storage;
    const { records, stripped } = readSchedules(storage);
    this.records = records;
    if (stripped) this.save();
    makeObservable<ScheduleStore, "save">(this, {
      records: observable.ref,
      upsert: action.bound,
      remove: action.bound,
      markFired: action.bound,
      recordRun: action.bound,
      save: false,
    });
  }

  /** Stores the schedule without a Wi-Fi password, in place of any record with its id, at the end. */
  upsert(schedule: Schedule): void {
    this.records = [...this.records.filter((record) => record?.id !== schedule.id), withoutWifiPassword(schedule)];
    this.save();
  }

  remove(id: string): void {
    this.records = this.records.filter((record) => record?.id !== id);
    this.save();
  }

  /** Remembers that the occurrence at or before now fired, so it fires once per local date. */
  markFired(id: string, now: number): void {
    const record = this.find(id);
    const recurrence = record && scheduleRecurrence(record);
    if (record && recurrence) this.upsert({ ...record, lastFiredLocalDate: latestOccurrenceDate(recurrence, now) });
  }

  recordRun(id: string, run: ScheduleRun): void {
    const record = this.find(id);
    if (!record) return;
    const runHistory = [...(record.runHistory ?? []), run].slice(-RUN_HISTORY_LENGTH);
    this.upsert({ ...record, runHistory });
  }

  list(environment: string, region: string, userId: string): Schedule[] {
    const scope = scheduleScopeKey(environment, region, userId);
    return this.records.filter(
      (record) => record && scheduleScopeKey(record.environment, record.region, record.userId) === scope,
    );
  }

  dueNow(environment: string, region: string, userId: string, now: number): Schedule[] {
    return this.list(environment, region, userId).filter((record) => isScheduleDue(record, now));
  }

  private find(id: string): Schedule | undefined {
    return this.records.find((record) => record?.id === id);
  }

  private save(): void {
    this.storage?.setItem(SCHEDULES_STORAGE_KEY, JSON.stringify(this.records));
  }
}
