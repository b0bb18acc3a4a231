// The OBS / vMix block: the overlay server's state, the browser-source addresses to copy, their background and
// the LAN-mode switch.
import { useTranslation } from "react-i18next";
import type { ObsBackgroundMode } from "../../overlay/obsServer/obsFrames";
import { leftToRightSize } from "../../kernel/bidi";
import { logger } from "../../kernel/logger";
import { COMPOSITE_SOURCE_SIZE } from "../../overlay/model/overlayExtent";
import { CopyableValue, Field, Select, StatusDot, Switch } from "../../kit";
import { ObsServerError } from "./ObsServerError";
import { copyLogged } from "./overlayPorts";

export interface ObsOverlayUrl {
  overlayId: string;
  /** Its languages and kind, numbered when another overlay of the session is named alike. */
  overlayName: string;
  url: string;
  /** The browser-source size that holds the overlay whole at its place. */
  width: number;
  height: number;
  /** The source is a caption bar at the bottom of the picture. */
  lowerThird: boolean;
}

export interface ObsPanelProps {
  running: boolean;
  port: number;
  lanMode: boolean;
  lanUrl: string | null;
  compositeUrl: string;
  overlayUrls: ObsOverlayUrl[];
  backgroundMode: ObsBackgroundMode;
  error?: string | null;
  onSetLanMode: (enabled: boolean) => void;
  onSetBackgroundMode: (mode: ObsBackgroundMode) => void;
  copyToClipboard: (text: string) => unknown;
}

/** The chroma and solid colour used when leaving a transparent background. */
export const DEFAULT_KEY_COLOUR = "00FF00";

/** The background chosen in the menu: the current colour kept, the key colour when coming from transparent. */
export function backgroundForKind(kind: ObsBackgroundMode["kind"], current: ObsBackgroundMode): ObsBackgroundMode {
  if (kind === "transparent") return { kind };
  return { kind, hex: current.kind === "transparent" ? DEFAULT_KEY_COLOUR : current.hex };
}

/** The background with a colour picked in the colour input ("#rrggbb"). */
export function backgroundForColour(current: ObsBackgroundMode, picked: string): ObsBackgroundMode {
  if (current.kind === "transparent") return current;
  return { kind: current.kind, hex: picked.replace(/^#/, "").toUpperCase() };
}

export function ObsPanel({
  running,
  port,
  lanMode,
  lanUrl,
  compositeUrl,
  overlayUrls,
  backgroundMode,
  error,
  onSetLanMode,
  onSetBackgroundMode,
  copyToClipboard,
}: ObsPanelProps) {
  const { t } = useTranslation("common");
  const copy = (text: string) => copyLogged(copyToClipboard, text, logger, "ObsPanel: copy failed");
  return (
    <section className="obs-panel" aria-label={t("obs.panelTitle")}>
      <header className="obs-panel-header">
        <h3 className="obs-panel-title">{t("obs.panelTitle")}</h3>
        <StatusDot
          state={running ? "live" : "idle"}
          label={running ? t("obs.statusRunning", { port }) : t("obs.statusStopped")}
        />
      </header>
      <ObsServerError error={error} className="obs-panel-error" />
      {running ? (
        <>
          <CopyableValue
            label={t("obs.compositeUrl")}
            value={compositeUrl}
            copyButtonLabel={t("obs.copy")}
            copyAriaLabel={t("obs.copyUrl")}
            copyToClipboard={copy}
          />
          <p className="field-caption">
            {t("obs.compositeSizeHint", leftToRightSize(COMPOSITE_SOURCE_SIZE.width, COMPOSITE_SOURCE_SIZE.height))}
          </p>
          {overlayUrls.length > 0 ? (
            <>
              <h4 className="obs-panel-subtitle">{t("obs.overlayUrls")}</h4>
              <ul className="obs-panel-overlays">
                {overlayUrls.map((overlay) => (
                  <li key={overlay.overlayId} className="obs-panel-overlay">
                    <span className="obs-panel-overlay-name">{overlay.overlayName}</span>
                    <CopyableValue
                      value={overlay.url}
                      copyButtonLabel={t("obs.copy")}
                      copyAriaLabel={t("obs.copyUrl")}
                      copyToClipboard={copy}
                    />
                    <p className="field-caption">
                      {t(
                        overlay.lowerThird ? "obs.overlaySizeHint" : "obs.sourceSizeHint",
                        leftToRightSize(overlay.width, overlay.height),
                      )}
                    </p>
                  </li>
                ))}
              </ul>
            </>
          ) : null}
          <Field label={t("obs.backgroundLabel")} caption={t("obs.backgroundHint")}>
            <div className="obs-panel-background">
              <Select
                value={backgroundMode.kind}
                onChange={(event) =>
                  onSetBackgroundMode(
                    backgroundForKind(event.target.value as ObsBackgroundMode["kind"], backgroundMode),
                  )
                }
              >
                <option value="transparent">{t("obs.backgroundTransparent")}</option>
                <option value="chroma">{t("obs.backgroundChroma")}</option>
                <option value="solid">{t("obs.backgroundSolid")}</option>
              </Select>
              {backgroundMode.kind !== "transparent" ? (
                <input
                  type="color"
                  className="obs-panel-color-input"
                  aria-label={t("obs.backgroundColor")}
                  value={`#${backgroundMode.hex}`}
                  onChange={(event) => onSetBackgroundMode(backgroundForColour(backgroundMode, event.target.value))}
                />
              ) : null}
            </div>
          </Field>
          <Switch
            label={t("obs.lanModeLabel")}
            caption={t("helpers.lanMode")}
            checked={lanMode}
            onCheckedChange={onSetLanMode}
          />
          {lanMode ? (
            <div className="obs-panel-lan-warning" role="alert">
              <p>{t("obs.lanSecurityWarning")}</p>
              {lanUrl ? (
                <CopyableValue
                  value={lanUrl}
                  copyButtonLabel={t("obs.copy")}
                  copyAriaLabel={t("obs.copyUrl")}
                  copyToClipboard={copy}
                />
              ) : null}
            </div>
          ) : null}
        </>
      ) : null}
    </section>
  );
}
