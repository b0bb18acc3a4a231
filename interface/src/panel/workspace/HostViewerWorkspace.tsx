// The workspace of a session watched as host viewer: only its overlays and the OBS / vMix settings.
import { observer } from "mobx-react-lite";
import { useTranslation } from "react-i18next";
import { Badge, Button, Panel, Toolbar } from "../../kit";
import type { CaptionLanguage } from "../overlays/AddOverlayForm";
import type { WorkspaceOrchestration } from "../overlays/overlayPorts";
import { ObsBlock, OverlayEditor } from "./OverlayBlocks";
import { sessionNameOf, sessionVenueIdOf, type SessionsSource } from "./sessionLookup";
import type { WorkspaceServices } from "./workspaceServices";
import "./workspace.css";

export interface HostViewerWorkspaceProps {
  host: SessionsSource;
  sessionId: string;
  onBack: () => void;
  services: WorkspaceServices;
  availableLanguages?: CaptionLanguage[];
  orchestrator: WorkspaceOrchestration;
}

export const HostViewerWorkspace = observer(function HostViewerWorkspace({
  host,
  sessionId,
  onBack,
  services,
  availableLanguages = [],
  orchestrator,
}: HostViewerWorkspaceProps) {
  const { t } = useTranslation("common");
  return (
    <section className="session-workspace" data-testid="host-viewer-workspace">
      <Toolbar label={t("workspace.toolbarLabel")} className="session-workspace-toolbar">
        <Button variant="secondary" onClick={onBack}>
          {t("workspace.back")}
        </Button>
        <Badge tone="info">{t("workspace.hostViewerBadge")}</Badge>
      </Toolbar>
      <h2 className="session-workspace-heading">
        <span>{t("workspace.hostViewerTitle")}</span>{" "}
        <span>
          {t("workspace.session")}: {sessionNameOf(host, sessionId)}
        </span>
      </h2>
      <Panel
        className="session-workspace-panel session-workspace-panel--overlays"
        title={t("workspace.overlaysPanelTitle")}
      >
        <OverlayEditor
          sessionId={sessionId}
          venueId={sessionVenueIdOf(host, sessionId)}
          services={services}
          availableLanguages={availableLanguages}
          orchestrator={orchestrator}
        />
        <ObsBlock sessionId={sessionId} services={services} />
      </Panel>
    </section>
  );
});
