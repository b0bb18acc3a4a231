// One overlay's appearance, position, caption language, text and sizes; every change goes to the store at once.
import { useTranslation } from "react-i18next";
import {
  POSITION_PRESETS,
  hasCaptionsOf,
  positionForPreset,
  type ObsSizePreset,
  type OverlayAppearance,
  type OverlayConfig,
  type PositionPreset,
} from "../../overlay/model/overlayModel";
import { Button, Dialog, Field, LanguageOptions, Select, Switch } from "../../kit";
import type { CaptionLanguage } from "./AddOverlayForm";
import { NumberDraftInput, TextDraftInput } from "./DraftInputs";
import { OBS_SIZE_PRESET_KEYS, obsSizeFor, obsSizeLabelKey } from "./obsSizes";
import type { OverlayPatch, OverlaysSource } from "./overlayPorts";

export interface OverlayConfigureDialogProps {
  overlay: OverlayConfig;
  overlays: Pick<OverlaysSource, "update">;
  availableLanguages: CaptionLanguage[];
  onClose: () => void;
}

const CLEAR_AFTER_SILENCE_OPTIONS = [
  { value: 30000, key: "overlay.clearAfterSilenceOptions.30s" },
  { value: 90000, key: "overlay.clearAfterSilenceOptions.90s" },
  { value: 180000, key: "overlay.clearAfterSilenceOptions.3min" },
  { value: 600000, key: "overlay.clearAfterSilenceOptions.10min" },
];

const POSITION_LABEL_KEYS: Record<(typeof POSITION_PRESETS)[number], string> = {
  "top-left": "overlay.positions.topLeft",
  "top-right": "overlay.positions.topRight",
  "bottom-left": "overlay.positions.bottomLeft",
  "bottom-right": "overlay.positions.bottomRight",
};

const TEXT_TYPES = new Set(["custom-text", "qr", "viewer-count"]);

interface StepperProps {
  label: string;
  value: number;
  decreaseLabel: string;
  increaseLabel: string;
  onStep: (next: number) => void;
  step: number;
  className?: string;
}

function Stepper({
  label,
  value,
  decreaseLabel,
  increaseLabel,
  onStep,
  step,
  className = "overlay-list-controls__stepper",
}: StepperProps) {
  return (
    <Field label={label}>
      <div className={className} role="group" aria-label={label}>
        <Button size="sm" variant="secondary" aria-label={decreaseLabel} onClick={() => onStep(value - step)}>
          −
        </Button>
        <span className="overlay-list-controls__value" aria-live="polite">
          {value}
        </span>
        <Button size="sm" variant="secondary" aria-label={increaseLabel} onClick={() => onStep(value + step)}>
          +
        </Button>
      </div>
    </Field>
  );
}

function ColorField({ label, value, onChange }: { label: string; value: string; onChange: (color: string) => void }) {
  return (
    <Field label={label}>
      <input
        type="color"
        className="overlay-list-controls__swatch"
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </Field>
  );
}

export function OverlayConfigureDialog({
  overlay,
  overlays,
  availableLanguages,
  onClose,
}: OverlayConfigureDialogProps) {
  const { t } = useTranslation("common");
  const { overlayId, appearance, composition, geometry, obsSize } = overlay;
  const update = (patch: OverlayPatch) => void overlays.update(overlayId, patch);
  const setAppearance = (change: Partial<OverlayAppearance>) => update({ appearance: change });
  const captions = hasCaptionsOf(overlay.type, composition);
  // A custom position matches no preset, so the menu shows none as chosen and each preset can be picked.
  const positionValue = overlay.position.preset === "custom" ? "" : overlay.position.preset;

  return (
    <Dialog title={t("overlay.configure")} closeLabel={t("overlay.closeConfigure")} size="lg" onClose={onClose}>
      <div className="overlay-configure-dialog__fields">
        <Stepper
          label={t("overlay.fontSize")}
          className="overlay-list-controls__font-size"
          value={appearance.fontSizePx}
          step={2}
          decreaseLabel={t("overlay.fontSizeDecrease")}
          increaseLabel={t("overlay.fontSizeIncrease")}
          onStep={(fontSizePx) => setAppearance({ fontSizePx })}
        />
        {captions ? (
          <>
            <Stepper
              label={t("overlay.maxLines")}
              value={appearance.maxLines}
              step={1}
              decreaseLabel={t("overlay.maxLinesDecrease")}
              increaseLabel={t("overlay.maxLinesIncrease")}
              onStep={(maxLines) => setAppearance({ maxLines })}
            />
            <Field label={t("overlay.clearAfterSilence")} caption={t("overlay.clearAfterSilenceCaption")}>
              <Select
                value={String(appearance.clearAfterSilenceMs)}
                onChange={(event) => setAppearance({ clearAfterSilenceMs: Number(event.target.value) })}
              >
                {CLEAR_AFTER_SILENCE_OPTIONS.map((option) => (
                  <option key={option.value} value={option.value}>
                    {t(option.key)}
                  </option>
                ))}
              </Select>
            </Field>
            <Field label={t("overlay.subLabelText")} caption={t("overlay.subLabelTextCaption")}>
              <TextDraftInput
                value={appearance.subLabelText}
                onTextChange={(subLabelText) => setAppearance({ subLabelText })}
              />
            </Field>
            <ColorField
              label={t("overlay.subLabelColor")}
              value={appearance.subLabelColor}
              onChange={(subLabelColor) => setAppearance({ subLabelColor })}
            />
            <Switch
              id="overlay-sub-label-italic"
              label={t("overlay.subLabelItalic")}
              checked={appearance.subLabelItalic}
              onCheckedChange={(subLabelItalic) => setAppearance({ subLabelItalic })}
            />
            <Stepper
              label={t("overlay.subLabelFontSize")}
              value={appearance.subLabelFontSizePx}
              step={2}
              decreaseLabel={t("overlay.subLabelFontSizeDecrease")}
              increaseLabel={t("overlay.subLabelFontSizeIncrease")}
              onStep={(subLabelFontSizePx) => setAppearance({ subLabelFontSizePx })}
            />
            <Switch
              id="overlay-highlight-corrections"
              label={t("overlay.highlightCorrections")}
              info={t("helpers.highlightCorrections")}
              checked={appearance.highlightCorrections}
              onCheckedChange={(highlightCorrections) => setAppearance({ highlightCorrections })}
            />
            <Switch
              id="overlay-full-width-background"
              label={t("overlay.fullWidthBackground")}
              info={t("helpers.fullWidthBackground")}
              checked={appearance.fullWidthBackground}
              onCheckedChange={(fullWidthBackground) => setAppearance({ fullWidthBackground })}
            />
          </>
        ) : null}
        <Field label={t("overlay.position")} info={t("helpers.overlayPosition")}>
          <Select
            value={positionValue}
            onChange={(event) => update({ position: positionForPreset(event.target.value as PositionPreset) })}
          >
            {positionValue === "" ? <option value="" disabled hidden /> : null}
            {POSITION_PRESETS.map((preset) => (
              <option key={preset} value={preset}>
                {t(POSITION_LABEL_KEYS[preset])}
              </option>
            ))}
          </Select>
        </Field>
        <ColorField
          label={t("overlay.textColor")}
          value={appearance.textColor}
          onChange={(textColor) => setAppearance({ textColor })}
        />
        <ColorField
          label={t("overlay.backgroundColor")}
          value={appearance.backgroundColor}
          onChange={(backgroundColor) => setAppearance({ backgroundColor })}
        />
        {captions && availableLanguages.length > 0 ? (
          <Field
            label={t("overlay.captionLanguage")}
            caption={t("overlay.captionLanguageCaption")}
            className="overlay-list-controls__languages"
          >
            <Select
              value={composition.languages[0] ?? overlay.language}
              onChange={(event) =>
                update({ language: event.target.value, composition: { languages: [event.target.value] } })
              }
            >
              <LanguageOptions languages={availableLanguages} />
            </Select>
          </Field>
        ) : null}
        {TEXT_TYPES.has(overlay.type) ? (
          <Field
            label={t("overlay.types.customText")}
            caption={overlay.type === "qr" ? t("overlay.qrCaptionHint") : undefined}
          >
            <TextDraftInput
              value={composition.customText}
              onTextChange={(customText) => update({ composition: { customText } })}
            />
          </Field>
        ) : null}
        <Field label={t("overlay.width")}>
          <NumberDraftInput
            value={geometry.width}
            onCommit={(width) => update({ geometry: { width, height: geometry.height } })}
          />
        </Field>
        <Field label={t("overlay.height")}>
          <NumberDraftInput
            value={geometry.height}
            onCommit={(height) => update({ geometry: { width: geometry.width, height } })}
          />
        </Field>
        <Field label={t("overlay.obsSize")}>
          <Select
            value={obsSize.preset}
            onChange={(event) => {
              const key = event.target.value as ObsSizePreset;
              update({
                obsSize:
                  key === "custom"
                    ? { preset: "custom", width: obsSize.width, height: obsSize.height }
                    : obsSizeFor(key, "", ""),
              });
            }}
          >
            {OBS_SIZE_PRESET_KEYS.map((key) => (
              <option key={key} value={key}>
                {t(obsSizeLabelKey(key))}
              </option>
            ))}
          </Select>
        </Field>
        {obsSize.preset === "custom" ? (
          <>
            <Field label={t("overlay.obsWidth")}>
              <NumberDraftInput
                value={obsSize.width}
                onCommit={(width) => update({ obsSize: { preset: "custom", width, height: obsSize.height } })}
              />
            </Field>
            <Field label={t("overlay.obsHeight")}>
              <NumberDraftInput
                value={obsSize.height}
                onCommit={(height) => update({ obsSize: { preset: "custom", width: obsSize.width, height } })}
              />
            </Field>
          </>
        ) : null}
      </div>
    </Dialog>
  );
}
