// One firing of a schedule: it checks the venue, the computer and the draft, picks a microphone, creates the
// session (without starting it) and adds the schedule's overlay layout.
import type { ClockFormatStore } from "../clock/clockFormatStore";
import type { HostStore } from "../live/host/hostStore";
import {
  enumerateMediaDevices,
  listInputDevices,
  resolveInputDevice,
  saveSelectedMic,
  type MediaDeviceRecord,
  type MicDevice,
} from "../live/audio/micDevices";
import { ANOTHER_SESSION_MESSAGE, CONTROL_MIC_SCOPE } from "../live/lifecycle/sessionLifecycle";
import { validateDraft } from "../live/host/sessionDraft";
import type { OverlayOrchestration } from "../overlay/model/overlayOrchestration";
import { layoutItemOverlayOptions, type OverlayLayoutItem } from "../overlay/layouts/overlayLayoutStore";
import type { CreatedSession, CreateHostSessionInput, Venue } from "../service/graphqlTypes";
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";
import { scheduleFireDraft, scheduleSessionName, type Schedule, type ScheduleFireResult } from "./schedule";

export { ANOTHER_SESSION_MESSAGE };

export interface ScheduleFireDeps {
  /** The clock format the session name's time and day tags follow. */
  clock: ClockFormatStore;
  findVenue(venueId: string): Venue | undefined;
  hasActiveSessionForVenue(venueId: string): boolean;
  hasLocalSession?(): boolean;
  listAudioInputs(): Promise<MicDevice[]>;
  createSession(input: CreateHostSessionInput): Promise<CreatedSession | null>;
  getCreateError?(): string;
  persistResolvedInputDevice?(deviceId: string): void | Promise<void>;
  applyOverlayLayout?(layoutId: string, sessionId: string): Promise<void>;
}

const failed = (outcome: "skipped" | "error", reason: string): ScheduleFireResult => ({ outcome, reason });

export async function fireSchedule(
  schedule: Schedule,
  deps: ScheduleFireDeps,
  now: Date = new Date(),
): Promise<ScheduleFireResult> {
  if (!schedule.venueId) return failed("error", "Schedule has no venue");
  const venue = deps.findVenue(schedule.venueId);
  if (!venue) return failed("error", "Venue not found");
  if (deps.hasActiveSessionForVenue(venue.venueId)) return failed("skipped", "Venue already has an active session");
  if (deps.hasLocalSession?.()) return failed("skipped", ANOTHER_SESSION_MESSAGE);

  const draft = {
    ...scheduleFireDraft(schedule, venue),
    sessionName: scheduleSessionName(schedule, venue, now, deps.clock),
  };
  const checked = validateDraft(draft, venue);
  if ("error" in checked) return failed("error", checked.error);

  const chosen = resolveInputDevice(await deps.listAudioInputs(), draft.inputDeviceId || undefined, {
    allowFallback: draft.inputDeviceFallback !== false,
  });
  if ("error" in chosen) return failed("error", chosen.error);

  const created = await deps.createSession(checked.input);
  if (!created) return failed("error", deps.getCreateError?.() || "Failed to create session");
  const sessionId = created.sessionId;

  try {
    await deps.persistResolvedInputDevice?.(chosen.device.deviceId);
  } catch (error) {
    logger.warn("fireSchedule: persisting the resolved input device failed", {
      scheduleId: schedule.id,
      sessionId,
      error: errorText(error),
    });
  }
  if (schedule.overlayLayoutId && deps.applyOverlayLayout) {
    try {
      await deps.applyOverlayLayout(schedule.overlayLayoutId, sessionId);
    } catch (error) {
      logger.warn("fireSchedule: applying overlay layout failed", {
        scheduleId: schedule.id,
        overlayLayoutId: schedule.overlayLayoutId,
        sessionId,
        error: errorText(error),
      });
    }
  }
  return {
    outcome: "started",
    session: {
      sessionId,
      sessionName: created.sessionName || checked.input.sessionName,
      venueId: created.venueId || venue.venueId,
    },
  };
}

/** The saved layouts as the firing needs them: loaded from storage once, then applied through an add operation. */
export interface LayoutSource<Item> {
  hydrate(): void | Promise<void>;
  apply(layoutId: string, sessionId: string, add: (item: Item) => Promise<unknown>): Promise<void>;
}

/** Applies a layout through `add`, first loading the stored layouts so a firing before any screen showed them finds them. */
export function overlayLayoutApplier<Item>(
  layouts: LayoutSource<Item>,
  add: (sessionId: string, item: Item) => Promise<unknown>,
): (layoutId: string, sessionId: string) => Promise<void> {
  return async (layoutId, sessionId) => {
    await layouts.hydrate();
    await layouts.apply(layoutId, sessionId, (item) => add(sessionId, item));
  };
}

/** The saved layouts of this computer, each item opened as an overlay of the session through the orchestration. */
export function savedOverlayLayoutApplier(
  layouts: LayoutSource<OverlayLayoutItem>,
  orchestration: () => Pick<OverlayOrchestration, "addOverlay">,
): (layoutId: string, sessionId: string) => Promise<void> {
  return overlayLayoutApplier<OverlayLayoutItem>(layouts, (sessionId, item) =>
    orchestration().addOverlay(sessionId, item.language, item.type, layoutItemOverlayOptions(item)),
  );
}

export interface ScheduleFireDepsOptions {
  host: HostStore;
  clock: ClockFormatStore;
  hasLocalSession?: () => boolean;
  enumerateDevices?: () => Promise<MediaDeviceRecord[]>;
  applyOverlayLayout?: (layoutId: string, sessionId: string) => Promise<void>;
}

export function createScheduleFireDeps({
  host,
  clock,
  hasLocalSession,
  enumerateDevices = enumerateMediaDevices,
  applyOverlayLayout,
}: ScheduleFireDepsOptions): ScheduleFireDeps {
  return {
    clock,
    findVenue: (venueId) => host.venues.find((venue) => venue.venueId === venueId),
    hasActiveSessionForVenue: (venueId) =>
      host.hostedSessions.some((session) => session.venueId === venueId && session.sessionStatus === "ACTIVE"),
    hasLocalSession,
    listAudioInputs: () => listInputDevices(enumerateDevices),
    createSession: (input) => host.createSession(input),
    getCreateError: () => host.error,
    persistResolvedInputDevice: (deviceId) => saveSelectedMic(CONTROL_MIC_SCOPE, deviceId),
    applyOverlayLayout,
  };
}
