// A host gateway for tests: every call is recorded, and each answer can be held back and given later.
import { vi } from "vitest";
import type { HostedSessionItem, HostGateway } from "../src/live/host/hostStore";
import type { CreatedSession, CreateHostSessionInput, HostedSessionsPage, Venue } from "../src/service/graphqlTypes";

export interface Pending<T> {
  resolve(value: T): void;
  reject(reason: unknown): void;
}

function deferred<T>(): Pending<T> & { promise: Promise<T> } {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

export function session(id: string, status = "ACTIVE", extra: Partial<HostedSessionItem> = {}): HostedSessionItem {
  return {
    sessionId: id,
    sessionName: `Session ${id}`,
    sessionStatus: status,
    venueId: "v1",
    venueName: "Main Hall",
    ...extra,
  };
}

export function venue(id: string, extra: Partial<Venue> = {}): Venue {
  return { venueId: id, venueName: `Venue ${id}`, displayName: `Venue ${id}`, email: "host@example.test", ...extra };
}

export function fakeHostGateway() {
  const sessionReplies: Array<{ args: [string | null, string, number] } & Pending<HostedSessionsPage>> = [];
  const creates: Array<{ input: CreateHostSessionInput } & Pending<CreatedSession>> = [];
  const gateway = {
    getMyHostVenues: vi.fn(async (): Promise<Venue[]> => [venue("v1")]),
    getMyHostedSessions: vi.fn((status: string | null, timeFilter: string, limit: number) => {
      const reply = deferred<HostedSessionsPage>();
      sessionReplies.push({ args: [status, timeFilter, limit], resolve: reply.resolve, reject: reply.reject });
      return reply.promise;
    }),
    getTranscribeLanguages: vi.fn(async () => [
      { code: "en", name: "English" },
      { code: "ar", name: "Arabic", rtl: true },
    ]),
    createSession: vi.fn((input: CreateHostSessionInput) => {
      const reply = deferred<CreatedSession>();
      creates.push({ input, resolve: reply.resolve, reject: reply.reject });
      return reply.promise;
    }),
    startSession: vi.fn(),
    exitSession: vi.fn(),
    endSession: vi.fn(),
    updateVenueWifi: vi.fn(async (venueId: string, wifiNetworkName: string, wifiPassword: string) => ({
      venueId,
      wifiNetworkName,
      wifiPassword,
    })),
    getVenueContextTemplates: vi.fn(async () => []),
    getDefaultContextTemplates: vi.fn(async () => []),
  } satisfies HostGateway;
  return { gateway, sessionReplies, creates };
}
