// What the control panel keeps running while it is shown: the overlay server's state, the caption windows of an
// earlier load closed, the selected session's bindings, and the watching host's session let go once it is lost.
import { useEffect } from "react";
import type { ControlPanelServices } from "./controlPanelServices";

export function usePanelBindings(services: ControlPanelServices, hostViewerMode: boolean) {
  const { obsServer, selection } = services;

  useEffect(() => {
    void obsServer.refresh?.();
  }, [obsServer]);

  useEffect(() => {
    // Caption windows left from an earlier load of the page close; the session starts without overlays.
    if (!selection.selectedSession) void services.workspace.overlays.hydrate();
  }, [services, selection]);

  useEffect(() => services.startSessionBinding(), [services]);

  useEffect(() => {
    if (hostViewerMode && services.hostViewer.disconnected) selection.clear();
  }, [hostViewerMode, services.hostViewer.disconnected, selection]);
}
