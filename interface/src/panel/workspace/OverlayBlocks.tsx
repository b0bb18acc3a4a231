// The overlay blocks both workspaces show: the add form with the session's overlay controls, and the OBS panel.
import { observer } from "mobx-react-lite";
import { useTranslation } from "react-i18next";
import { AddOverlayForm, type CaptionLanguage } from "../overlays/AddOverlayForm";
import { ObsPanel } from "../overlays/ObsPanel";
import { OverlayListControls, addLayoutItemThrough } from "../overlays/OverlayListControls";
import { overlayNameText, overlayNames } from "../overlays/overlayNames";
import type { WorkspaceOrchestration } from "../overlays/overlayPorts";
import { logger } from "../../kernel/logger";
import { browserSourceSize, isLowerThird } from "../../overlay/model/overlayExtent";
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
  const { t } = useTranslation("common");
  const { obsServer, overlays } = services;
  const urls = obsServer.urls();
  const sessionOverlays = overlays.listForSession(sessionId);
  const names = overlayNames(sessionOverlays);
  return (
    <ObsPanel
      running={obsServer.running}
      port={obsServer.port}
      lanMode={obsServer.lanMode}
      lanUrl={obsServer.lanUrl ?? null}
      compositeUrl={urls.composite}
      overlayUrls={sessionOverlays.map((overlay, index) => ({
        overlayId: overlay.overlayId,
        overlayName: overlayNameText(names[index], t),
        url: urls.overlay(overlay.overlayId),
        ...browserSourceSize(overlay),
        lowerThird: isLowerThird(overlay),
      }))}
      backgroundMode={obsServer.backgroundMode}
      error={obsServer.error}
      onSetLanMode={(enabled) => void obsServer.setLanMode(enabled)}
      onSetBackgroundMode={(mode) => obsServer.setBackgroundMode(mode)}
      copyToClipboard={services.copyToClipboard}
    />
  );
});
