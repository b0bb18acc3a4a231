// The session's overlays once they exist: saved layouts, the active list with its switches and actions, and
// the configure dialog of one overlay.
import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { OverlayConfig } from "../../overlay/model/overlayModel";
import { logger } from "../../kernel/logger";
import { Button, EmptyState, Field, Fieldset, Input, Select, Switch, Toolbar } from "../../kit";
import type { CaptionLanguage } from "./AddOverlayForm";
import { OverlayConfigureDialog } from "./OverlayConfigureDialog";
import { kindText, overlayNames } from "./overlayNames";
import {
  UNCONFIGURED_OVERLAY_ID,
  copyLogged,
  writeClipboardText,
  type DemoLines,
  type LayoutScope,
  type LayoutStoreView,
  type ObsServerView,
  type OverlayLayoutItem,
  type OverlaysSource,
  type WorkspaceOrchestration,
} from "./overlayPorts";
import { layoutItemOverlayOptions } from "../../overlay/layouts/overlayLayoutStore";

export interface OverlayListControlsProps {
  sessionId: string;
  venueId?: string;
  scope?: LayoutScope;
  availableLanguages?: CaptionLanguage[];
  overlays: OverlaysSource;
  layouts: LayoutStoreView;
  bridge: DemoLines;
  obsServer: Pick<ObsServerView, "running" | "urls">;
  copyToClipboard?: (text: string) => unknown;
  addLayoutItem: (sessionId: string, item: OverlayLayoutItem) => Promise<void>;
  removeOverlay: (overlayId: string, options: { sessionId: string }) => Promise<void>;
}

const HIGHLIGHT_MS = 2500;

/** Adds one saved item with its output id as the overlay id, so a second apply updates it in place. */
export function addLayoutItemThrough(
  overlays: Pick<OverlaysSource, "update">,
  orchestration: () => Pick<WorkspaceOrchestration, "addOverlay">,
): (sessionId: string, item: OverlayLayoutItem) => Promise<void> {
  return async (sessionId, item) => {
    const added = await orchestration().addOverlay(
      sessionId,
      item.language || "en",
      item.type,
      layoutItemOverlayOptions(item),
    );
    if (added.overlayId === UNCONFIGURED_OVERLAY_ID) return;
    await overlays.update(added.overlayId, { appearance: item.appearance, position: item.position });
  };
}

export const OverlayListControls = observer(function OverlayListControls({
  sessionId,
  venueId,
  scope,
  availableLanguages = [],
  overlays,
  layouts,
  bridge,
  obsServer,
  copyToClipboard = writeClipboardText,
  addLayoutItem,
  removeOverlay,
}: OverlayListControlsProps) {
  const { t } = useTranslation("common");
  const [configuringId, setConfiguringId] = useState<string | null>(null);
  const [layoutName, setLayoutName] = useState("");
  const [selectedLayoutId, setSelectedLayoutId] = useState("");

  useEffect(() => {
    void layouts.hydrate();
  }, [layouts]);

  const sessionOverlays = overlays.listForSession(sessionId);
  const names = overlayNames(sessionOverlays);
  const savedLayouts = venueId ? layouts.list(venueId, scope) : [];
  const trimmedName = layoutName.trim();
  const hasOverlays = sessionOverlays.length > 0;
  const configuring = sessionOverlays.find((overlay) => overlay.overlayId === configuringId);

  const saveLayout = async () => {
    if (!venueId) return;
    await layouts.save({ name: trimmedName, venueId, scope, overlays: sessionOverlays });
    setLayoutName("");
  };
  const applyLayout = () => {
    void layouts.apply(selectedLayoutId, sessionId, (item) => addLayoutItem(sessionId, item), scope);
  };
  const updateLayout = () => void layouts.update(selectedLayoutId, { name: trimmedName, overlays: sessionOverlays });
  const removeLayout = async () => {
    await layouts.remove(selectedLayoutId);
    setSelectedLayoutId("");
  };

  const setDemo = async (overlayId: string, demo: boolean) => {
    await overlays.update(overlayId, { demo });
    if (demo) bridge.startDemo(overlayId);
    else bridge.stopDemo(overlayId);
  };
  const moveAround = (overlay: OverlayConfig) => {
    void overlays.highlight(overlay.overlayId, HIGHLIGHT_MS);
    if (overlay.locked) void overlays.update(overlay.overlayId, { locked: false });
  };
  const copyObsUrl = (overlayId: string) => {
    const url = obsServer.urls().overlay(overlayId);
    logger.info("OverlayListControls: copied per-overlay OBS/vMix URL", { overlayId });
    copyLogged(copyToClipboard, url, logger, "OverlayListControls: copy failed", { overlayId });
  };
  const remove = (overlayId: string) => {
    bridge.stopDemo(overlayId);
    removeOverlay(overlayId, { sessionId }).catch((failure: unknown) =>
      logger.warn("OverlayListControls: remove failed", {
        overlayId,
        error: failure instanceof Error ? failure.message : String(failure),
      }),
    );
  };

  return (
    <section className="overlay-list-controls" data-testid="overlay-list-controls" aria-label={t("overlay.listLabel")}>
      {layouts.hydrateError ? (
        <p className="overlay-list-controls__error" role="alert">
          {t("overlay.layoutMalformed")}
        </p>
      ) : null}
      <Fieldset legend={t("overlay.layoutsSectionTitle")} columns={1}>
        {!venueId ? (
          <p>{t("overlay.layoutNeedsVenue")}</p>
        ) : (
          <div className="overlay-list-controls__layouts">
            <p>{t("overlay.layoutHelp")}</p>
            <Field label={t("overlay.layoutName")} caption={t("overlay.layoutNameCaption")}>
              <div className="overlay-list-controls__layout-row">
                <Input value={layoutName} onChange={(event) => setLayoutName(event.target.value)} />
                <Button
                  size="sm"
                  variant="secondary"
                  disabled={!trimmedName || !hasOverlays}
                  onClick={() => void saveLayout()}
                >
                  {t("overlay.saveLayout")}
                </Button>
              </div>
            </Field>
            <Field label={t("overlay.savedLayout")}>
              <Select value={selectedLayoutId} onChange={(event) => setSelectedLayoutId(event.target.value)}>
                <option value="">{t("overlay.layoutNone")}</option>
                {savedLayouts.map((layout) => (
                  <option key={layout.id} value={layout.id}>
                    {layout.name}
                  </option>
                ))}
              </Select>
            </Field>
            <Toolbar label={t("overlay.applyLayout")}>
              <Button size="sm" variant="secondary" disabled={!selectedLayoutId} onClick={applyLayout}>
                {t("overlay.applyLayout")}
              </Button>
              <Button
                size="sm"
                variant="secondary"
                disabled={!selectedLayoutId || !trimmedName || !hasOverlays}
                onClick={updateLayout}
              >
                {t("overlay.updateLayout")}
              </Button>
              <Button size="sm" variant="ghost" disabled={!selectedLayoutId} onClick={() => void removeLayout()}>
                {t("overlay.removeLayout")}
              </Button>
            </Toolbar>
          </div>
        )}
      </Fieldset>
      <Fieldset legend={t("overlay.activeSectionTitle")} columns={1}>
        {!hasOverlays ? (
          <EmptyState title={t("overlay.listLabel")} body={t("overlay.empty")} icon="overlay" />
        ) : (
          <ul className="overlay-list-controls__list">
            {sessionOverlays.map((overlay, index) => (
              <li key={overlay.overlayId} className="overlay-list-controls__item">
                <div className="overlay-list-controls__row">
                  {names[index].languages !== null ? (
                    <span className="overlay-list-controls__language">{names[index].languages}</span>
                  ) : null}
                  <span className="overlay-list-controls__type">{kindText(names[index], t)}</span>
                  <div className="overlay-list-controls__toggles">
                    <Switch
                      id={`overlay-lock-${overlay.overlayId}`}
                      label={t("overlay.lock")}
                      checked={overlay.locked}
                      onCheckedChange={(locked) => void overlays.update(overlay.overlayId, { locked })}
                    />
                    <Switch
                      id={`overlay-demo-${overlay.overlayId}`}
                      label={t("overlay.demo")}
                      checked={overlay.demo}
                      onCheckedChange={(demo) => void setDemo(overlay.overlayId, demo)}
                    />
                  </div>
                  <Button
                    size="sm"
                    variant="ghost"
                    onClick={() => void overlays.highlight(overlay.overlayId, HIGHLIGHT_MS)}
                  >
                    {t("overlay.highlight")}
                  </Button>
                  <Button size="sm" variant="ghost" onClick={() => moveAround(overlay)}>
                    {t("overlay.moveAround")}
                  </Button>
                  <Button
                    size="sm"
                    variant="ghost"
                    aria-expanded={configuringId === overlay.overlayId}
                    onClick={() => setConfiguringId((open) => (open === overlay.overlayId ? null : overlay.overlayId))}
                  >
                    {t("overlay.configure")}
                  </Button>
                  <Button
                    size="sm"
                    variant="ghost"
                    disabled={!obsServer.running}
                    onClick={() => copyObsUrl(overlay.overlayId)}
                  >
                    {t("overlay.copyObsUrl")}
                  </Button>
                  <Button size="sm" variant="ghost" onClick={() => remove(overlay.overlayId)}>
                    {t("overlay.remove")}
                  </Button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </Fieldset>
      {configuring ? (
        <OverlayConfigureDialog
          overlay={configuring}
          overlays={overlays}
          availableLanguages={availableLanguages}
          onClose={() => setConfiguringId(null)}
        />
      ) : null}
    </section>
  );
});
