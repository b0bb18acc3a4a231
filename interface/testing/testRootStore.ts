// A root of the application's stores for tests: the real stores, each made once and handed its siblings as the
// application's root does, with nothing kept in the page's storage. A store given takes the place of the
// root's own, for every sibling made after it.
import { createRootStore, type RootServices, type RootStore } from "../src/app/rootStore";
import type { SessionDraft } from "../src/live/host/sessionDraft";
import { SessionPresetStore } from "../src/panel/sessionForm/sessionPresetStore";
import { ScheduleStore } from "../src/schedules/scheduleStore";
import { SessionDeadlineStore } from "../src/schedules/sessionDeadlineStore";

export function testRootStore(given: Partial<RootStore> = {}, services?: RootServices): RootStore {
  return createRootStore(
    {
      schedules: new ScheduleStore({ storage: null }),
      deadlines: new SessionDeadlineStore({ storage: null }),
      presets: new SessionPresetStore<SessionDraft>(null),
      ...given,
    },
    services,
  );
}
