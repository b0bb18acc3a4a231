// The stores and shell hooks the control panel root works with; tests hand in their own.
import { hostStore, type HostStore } from "../live/hostStore";
import { alerts, type AlertsStore } from "../service/alertsStore";
import { authStore, type AuthStore } from "../service/authStore";
import { profileStore, type ProfileStore } from "../service/profileStore";
import { regionStore, type RegionStore } from "../service/regionStore";
import { InterimObsServer, InterimWakeLock, onSettingsRequested } from "./interimServices";
import type { WindowApiLoader } from "./kit";
import { sessionSelection, type SessionSelectionStore } from "./sessions/sessionSelection";
import type { KeepScreenOn, ObsServerSettings } from "./settings/SettingsView";

export interface ControlPanelServices {
  auth: AuthStore;
  profile: ProfileStore;
  host: HostStore;
  regions: RegionStore;
  alerts: AlertsStore;
  selection: SessionSelectionStore;
  obsServer: ObsServerSettings & { refresh?: () => Promise<void> };
  wakeLock: KeepScreenOn;
  onSettingsRequested: (callback: () => void) => () => void;
  getVersion?: () => Promise<string>;
  windowApi?: WindowApiLoader;
}

let services: ControlPanelServices | undefined;

/** The application's own instances, made once per window. */
export function controlPanelServices(): ControlPanelServices {
  services ??= {
    auth: authStore,
    profile: profileStore,
    host: hostStore,
    regions: regionStore,
    alerts,
    selection: sessionSelection,
    obsServer: new InterimObsServer(),
    wakeLock: new InterimWakeLock(),
    onSettingsRequested,
  };
  return services;
}
