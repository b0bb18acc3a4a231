// The control window's start-up wiring of the overlay output: the OBS server store's command channel and its
// first reading of the server, and the orchestration over the caption windows store, the translation bridge, the
// OBS server store and the viewer demand, which acts while the current region's capability allows it.
import type { RegionStore } from "../../service/regionStore";
import { createHostMonitorApi, hostMonitorApi } from "../viewerDemand/hostMonitorApi";
import { obsServer, type ObsInvoke, type ObsServerStore } from "../obsServer/obsServerStore";
import {
  createOverlayOrchestration,
  toObsConfigFrame,
  type OrchestrationOverlays,
  type OrchestrationRegistry,
} from "./createOverlayOrchestration";
import { getOverlayOrchestration, setOverlayOrchestration } from "../model/overlayOrchestration";
import { overlaysStore, type OverlaysStore } from "../windows/overlaysStore";
import { OverlayTranslationBridge } from "../windows/overlayTranslationBridge";
import { OverlayViewerDemand, viewerDemandGate } from "../viewerDemand/overlayViewerDemand";

export const overlayTranslationBridge = new OverlayTranslationBridge(overlaysStore);

const shellInvoke: ObsInvoke = async (command, args) => (await import("../../kernel/commands")).invoke(command, args);

/** The caption windows store as the orchestration uses it: lock, demo and figures are not passed on. */
export function orchestrationOverlays(store: OverlaysStore): OrchestrationOverlays {
  return {
    create: async ({
      sessionId,
      language,
      type,
      overlayId,
      appearance,
      position,
      composition,
      geometry,
      obsSize,
      windowPosition,
    }) => {
      const config = await store.create({
        sessionId,
        language,
        type,
        overlayId,
        appearance,
        position,
        composition,
        geometry,
        obsSize,
        windowPosition,
      });
      return {
        overlayId: config.overlayId,
        sessionId,
        language: language ?? config.language,
        config: toObsConfigFrame(config),
      };
    },
    remove: (overlayId) => store.remove(overlayId),
    subscribeToConfigChanges: (listener) => store.subscribeToConfigChanges(listener),
  };
}

export interface OverlayOutputServices {
  store: OverlaysStore;
  obs: ObsServerStore;
  bridge: OverlayTranslationBridge;
  invoke: ObsInvoke;
  hostMonitorOutputs: () => boolean;
  makeHostMonitorApi: () => ReturnType<typeof createHostMonitorApi>;
}

/** The application's overlay output, whose host-monitor outputs follow the current region's capability. */
export const applicationOverlayServices = (regions: Pick<RegionStore, "capabilities">): OverlayOutputServices => ({
  store: overlaysStore,
  obs: obsServer,
  bridge: overlayTranslationBridge,
  invoke: shellInvoke,
  hostMonitorOutputs: () => regions.capabilities.hostMonitorOutputs,
  makeHostMonitorApi: () => hostMonitorApi,
});

/** Replaces an orchestration configured earlier; the server reading runs in the background. */
export function configureOverlayOrchestration(registry: OrchestrationRegistry, services: OverlayOutputServices): void {
  getOverlayOrchestration().dispose();
  services.obs.setInvoke(services.invoke);
  void services.obs.init();
  setOverlayOrchestration(
    createOverlayOrchestration({
      registry,
      overlays: orchestrationOverlays(services.store),
      bridge: services.bridge,
      obs: services.obs,
      viewerDemand: viewerDemandGate(
        services.hostMonitorOutputs,
        () => new OverlayViewerDemand(services.makeHostMonitorApi()),
      ),
    }),
  );
}
