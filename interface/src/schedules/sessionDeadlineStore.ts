// The session deadlines of this computer, kept in the web view's local storage, and the one warning open.
import { action, computed, makeObservable, observable } from "mobx";
import { pageLocalStorage } from "../kernel/pageStorage";
import { extendDeadline, isValidExtendMinutes, withCloseFailure, type SessionDeadline } from "./sessionDeadline";

export const SESSION_DEADLINES_STORAGE_KEY = "overlay.sessionDeadlines";

export interface SessionDeadlineStoreOptions {
  storage?: Storage | null;
  now?: () => number;
}

function readDeadlines(storage: Storage | null): SessionDeadline[] {
  const text = storage?.getItem(SESSION_DEADLINES_STORAGE_KEY);
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? (parsed as SessionDeadline[]) : [];
  } catch {
    return [];
  }
}

export class SessionDeadlineStore {
  deadlines: SessionDeadline[];
  warningSessionId: string | null = null;
  private readonly storage: Storage | null;
  private readonly now: () => number;

  constructor({ storage = pageLocalStorage(), now = Date.now }: SessionDeadlineStoreOptions = {}) {
    this.storage = storage;
    this.now = now;
    this.deadlines = readDeadlines(storage);
    makeObservable(this, {
      deadlines: observable.ref,
      warningSessionId: observable,
      warning: computed,
      track: action.bound,
      extend: action.bound,
      recordCloseFailure: action.bound,
      openWarning: action.bound,
      dismissWarning: action.bound,
      forget: action.bound,
    });
  }

  get warning(): SessionDeadline | null {
    return this.warningSessionId === null ? null : (this.get(this.warningSessionId) ?? null);
  }

  get(sessionId: string): SessionDeadline | undefined {
    return this.deadlines.find((deadline) => deadline?.sessionId === sessionId);
  }

  list(environment: string, region: string, userId: string): SessionDeadline[] {
    return this.deadlines.filter(
      (deadline) => deadline?.environment === environment && deadline.region === region && deadline.userId === userId,
    );
  }

  track(deadline: SessionDeadline): void {
    this.write([...this.without(deadline.sessionId), deadline]);
  }

  /** Adds the minutes to the session's deadline; false, with nothing changed, for minutes not offered or no deadline. */
  extend(sessionId: string, minutes: number): boolean {
    const deadline = this.get(sessionId);
    if (!deadline || !isValidExtendMinutes(minutes)) return false;
    this.replace(sessionId, extendDeadline(deadline, minutes, this.now()));
    this.closeWarningOf(sessionId);
    return true;
  }

  recordCloseFailure(sessionId: string, now: number = this.now()): void {
    const deadline = this.get(sessionId);
    this.replace(sessionId, deadline && withCloseFailure(deadline, now));
  }

  openWarning(sessionId: string): void {
    if (this.get(sessionId)) this.warningSessionId = sessionId;
  }

  dismissWarning(sessionId: string): void {
    const deadline = this.get(sessionId);
    this.replace(sessionId, deadline && { ...deadline, warningDismissedFor: deadline.endsAt });
    this.closeWarningOf(sessionId);
  }

  forget(sessionId: string): void {
    this.write(this.without(sessionId));
    this.closeWarningOf(sessionId);
  }

  private without(sessionId: string): SessionDeadline[] {
    return this.deadlines.filter((deadline) => deadline?.sessionId !== sessionId);
  }

  /** Puts the new record in the old one's place; without one the list is written as it is. */
  private replace(sessionId: string, next: SessionDeadline | undefined): void {
    this.write(
      next ? this.deadlines.map((deadline) => (deadline?.sessionId === sessionId ? next : deadline)) : this.deadlines,
    );
  }

  private closeWarningOf(sessionId: string): void {
    if (this.warningSessionId === sessionId) this.warningSessionId = null;
  }

  private write(deadlines: SessionDeadline[]): void {
    this.deadlines = deadlines;
    this.storage?.setItem(SESSION_DEADLINES_STORAGE_KEY, JSON.stringify(deadlines));
  }
}
