// The overlay blocks both workspaces show: the add form with the session's overlay controls, and the OBS panel.
import { observer } from "mobx-react-lite";
import { AddOverlayForm, type CaptionLanguage } from "../overlays/AddOverlayForm";
import { ObsPanel } from "../overlays/ObsPanel";
import { OverlayListControls, addLayoutItemThrough } from "../overlays/OverlayListControls";
import { overlayDisplayName, type WorkspaceOrchestration } from "../overlays/overlayPorts";
import { logger } from "../../kernel/logger";
import { browserSourceSize } from "../../overlay/model/overlayExtent";
import { currentHostScope } from "./sessionLookup";
import type { WorkspaceServices } from "./workspaceServices";

interface BlockProps {
  sessionId: string;
  services: WorkspaceServices;
}

export const OverlayEditor = observer(function OverlayEditor({
  sessionId,
  venueId,
  services,
  availableLanguages,
  orchestrator,
}: BlockProps & { venueId?: string; availableLanguages: CaptionLanguage[]; orchestrator: WorkspaceOrchestration }) {
  const add = (language: string, type: string, overlay: Parameters<WorkspaceOrchestration["addOverlay"]>[3]) =>
    orchestrator.addOverlay(sessionId, language, type, overlay).catch((failure: unknown) =>
      logger.warn("SessionWorkspace: add overlay failed", {
        sessionId,
        error: failure instanceof Error ? failure.message : String(failure),
      }),
    );
  return (
    <>
      <AddOverlayForm
        availableLanguages={availableLanguages}
        onAdd={(language, type, overlay) => void add(language, type, overlay)}
      />
      <OverlayListControls
        sessionId={sessionId}
        venueId={venueId}
        scope={currentHostScope(services)}
        availableLanguages={availableLanguages}
        overlays={services.overlays}
        layouts={services.layouts}
        bridge={services.bridge}
        obsServer={services.obsServer}
        copyToClipboard={services.copyToClipboard}
        addLayoutItem={addLayoutItemThrough(services.overlays, () => orchestrator)}
        removeOverlay={(overlayId, options) => orchestrator.removeOverlay(overlayId, options)}
      />
    </>
  );
});

export const ObsBlock = observer(function ObsBlock({ sessionId, services }: BlockProps) {
  const { obsServer, overlays } = services;
  const urls = obsServer.urls();
  return (
    <ObsPanel
      running={obsServer.running}
      port={obsServer.port}
      lanMode={obsServer.lanMode}
      lanUrl={obsServer.lanUrl ?? null}
      compositeUrl={urls.composite}
      overlayUrls={overlays.listForSession(sessionId).map((overlay) => ({
        overlayId: overlay.overlayId,
        overlayName: overlayDisplayName(overlay),
        url: urls.overlay(overlay.overlayId),
        ...browserSourceSize(overlay),
      }))}
      backgroundMode={obsServer.backgroundMode}
      error={obsServer.error}
      onSetLanMode={(enabled) => void obsServer.setLanMode(enabled)}
      onSetBackgroundMode={(mode) => obsServer.setBackgroundMode(mode)}
      copyToClipboard={services.copyToClipboard}
    />
  );
});
