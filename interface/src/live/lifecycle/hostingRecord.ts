// The session this computer hosts, the connection it hosts it under, the session's name and the account that
// hosts it, kept in the page's session storage while it holds host ownership: a control page loaded anew (its
// web process died while live, say) finds what it was hosting there, can name it to the host before any list of
// sessions has loaded, and leaves it to no other account.
import { observable, runInAction } from "mobx";
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";
import { pageSessionStorage } from "../../kernel/pageStorage";
import type { StoreLog } from "../records/storeLog";

export const HOSTING_RECORD_KEY = "brevant.hosting";

export interface HostingRecord {
  sessionId: string;
  connectionId: string;
  /** Absent while no list of this page or of the page before it has named the session. */
  sessionName?: string;
  /** The pool's id of the account that hosts it; absent when no account was known as it was recorded. */
  account?: string;
}

export interface HostingRecordStore {
  /** The recorded session; null when there is none or the stored value is not a record. Observable. */
  read(): HostingRecord | null;
  remember(record: HostingRecord): void;
  /** Forgets the record when it is this session's; a record of another session stays. */
  forget(sessionId: string): void;
}

export interface HostingRecordOptions {
  storage?: Storage | null;
  log?: StoreLog;
  /** The session's name as this page knows it, if it does. */
  sessionName?: (sessionId: string) => string | undefined;
  /** The account signed in now, if one is. */
  account?: () => string | undefined;
}

const isText = (value: unknown): value is string => typeof value === "string" && value !== "";

/**
 * The record over the page's session storage. The page keeps one, which the root makes and hands to all that
 * read or write it: a read is observable through the writes made by that store alone.
 */
export function hostingRecordStore({
  storage = pageSessionStorage(),
  log = logger,
  sessionName,
  account,
}: HostingRecordOptions = {}): HostingRecordStore {
  const writes = observable.box(0);
  const read = (): HostingRecord | null => {
    writes.get();
    try {
      const value: unknown = JSON.parse(storage?.getItem(HOSTING_RECORD_KEY) ?? "null");
      const fields = (value ?? {}) as Record<string, unknown>;
      const { sessionId, connectionId } = fields;
      if (!isText(sessionId) || !isText(connectionId)) return null;
      return {
        sessionId,
        connectionId,
        ...(isText(fields.sessionName) ? { sessionName: fields.sessionName } : {}),
        ...(isText(fields.account) ? { account: fields.account } : {}),
      };
    } catch {
      return null;
    }
  };
  const write = (action: string, change: () => void) => {
    try {
      change();
    } catch (error) {
      log.warn(`hostingRecord: ${action} failed`, { error: errorText(error) });
    }
    runInAction(() => writes.set(writes.get() + 1));
  };
  /** What is given, else what this page knows, else what was kept for the same session before. */
  const completed = (record: HostingRecord): HostingRecord => {
    const kept = read();
    const same = kept?.sessionId === record.sessionId ? kept : null;
    const name = record.sessionName || sessionName?.(record.sessionId) || same?.sessionName;
    const hostedBy = record.account || account?.() || same?.account;
    return {
      sessionId: record.sessionId,
      connectionId: record.connectionId,
      ...(name ? { sessionName: name } : {}),
      ...(hostedBy ? { account: hostedBy } : {}),
    };
  };
  return {
    read,
    remember: (record) => {
      const stored = JSON.stringify(completed(record));
      write("remember", () => storage?.setItem(HOSTING_RECORD_KEY, stored));
    },
    forget: (sessionId) => {
      if (read()?.sessionId === sessionId) write("forget", () => storage?.removeItem(HOSTING_RECORD_KEY));
    },
  };
}
