// The control window's start-up wiring of the overlay output: the OBS server store's command channel and its
// first reading of the server, and the orchestration over the caption windows store and the viewer demand, which
// acts while the current region's capability allows it, feeding the caption windows and the browser sources.
import type { GraphqlEndpoint } from "../../service/graphqlClient";
import type { RegionStore } from "../../service/regionStore";
import type { OverlayOrchestrationHolder } from "../model/overlayOrchestration";
import { obsCaptionOutput } from "../obsServer/obsCaptionOutput";
import type { ObsInvoke, ObsServerStore } from "../obsServer/obsServerStore";
import { createHostMonitorApi, type HostMonitorApi } from "../viewerDemand/hostMonitorApi";
import { OverlayViewerDemand, viewerDemandGate } from "../viewerDemand/overlayViewerDemand";
import type { OverlaysStore } from "../windows/overlaysStore";
import type { OverlayTranslationBridge } from "../windows/overlayTranslationBridge";
import {
  createOverlayOrchestration,
  type OrchestrationOverlays,
  type OrchestrationRegistry,
} from "./createOverlayOrchestration";

const shellInvoke: ObsInvoke = async (command, args) => (await import("../../kernel/commands")).invoke(command, args);

/** The caption windows store as the orchestration uses it: lock, demo and figures are not passed on. */
export function orchestrationOverlays(store: OverlaysStore): OrchestrationOverlays {
  return {
    create: async (request) => {
      const { locked: _locked, demo: _demo, stats: _stats, ...passed } = request;
      const config = await store.create(passed);
      const { sessionId, language } = request;
      return { overlayId: config.overlayId, sessionId, language: language ?? config.language, config };
    },
    remove: (overlayId) => store.remove(overlayId),
    subscribeToConfigChanges: (listener) => store.subscribeToConfigChanges(listener),
  };
}

export interface OverlayOutputServices {
  /** Where the rest of the control window finds the orchestration. */
  holder: OverlayOrchestrationHolder;
  store: OverlaysStore;
  obs: ObsServerStore;
  bridge: OverlayTranslationBridge;
  invoke: ObsInvoke;
  hostMonitorOutputs: () => boolean;
  makeHostMonitorApi: () => HostMonitorApi;
}

/**
 * The window's overlay stores, the shell's commands and the service's host monitor over the root's GraphQL
 * client, as the start-up wires them.
 */
export function applicationOverlayServices(
  stores: {
    orchestration: OverlayOrchestrationHolder;
    overlays: OverlaysStore;
    obsServer: ObsServerStore;
    bridge: OverlayTranslationBridge;
    regions: Pick<RegionStore, "capabilities">;
  },
  graphql: Pick<GraphqlEndpoint, "request">,
): OverlayOutputServices {
  return {
    holder: stores.orchestration,
    store: stores.overlays,
    obs: stores.obsServer,
    bridge: stores.bridge,
    invoke: shellInvoke,
    hostMonitorOutputs: () => stores.regions.capabilities.hostMonitorOutputs,
    makeHostMonitorApi: () => createHostMonitorApi(graphql.request),
  };
}

/** Replaces an orchestration configured earlier; the server reading runs in the background. */
export function configureOverlayOrchestration(registry: OrchestrationRegistry, services: OverlayOutputServices): void {
  services.obs.setInvoke(services.invoke);
  void services.obs.init();
  const orchestration = createOverlayOrchestration({
    registry,
    overlays: orchestrationOverlays(services.store),
    viewerDemand: viewerDemandGate(
      services.hostMonitorOutputs,
      () => new OverlayViewerDemand(services.makeHostMonitorApi()),
    ),
  });
  orchestration.registerOutput(services.bridge);
  orchestration.registerOutput(obsCaptionOutput(services.obs));
  services.holder.install(orchestration);
}
