// "New overlay": one overlay for the session, its type, caption language, text and sizes.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  OVERLAY_GEOMETRY_LIMITS,
  OVERLAY_TYPES,
  defaultComposition,
  defaultGeometry,
  hasCaptions,
  overlayTypeLabelKey,
  resolveComposition,
  resolveObsSize,
  type ObsSize,
  type ObsSizePreset,
  type OverlayComposition,
  type OverlayGeometry,
} from "../../overlay/model/overlayModel";
import { Button, Field, Fieldset, Input, LanguageOptions, Select, Toolbar } from "../../kit";
import { OBS_SIZE_PRESET_KEYS, obsSizeFor, obsSizeLabelKey } from "./obsSizes";

export interface CaptionLanguage {
  code: string;
  name: string;
}

export interface NewOverlay {
  composition: OverlayComposition;
  geometry: OverlayGeometry;
  obsSize: ObsSize;
}

export interface AddOverlayFormProps {
  availableLanguages: CaptionLanguage[];
  onAdd: (language: string, type: string, overlay: NewOverlay) => void;
}

/** Types that carry a text of the host's own. */
const TEXT_TYPES = new Set(["custom-text", "qr", "viewer-count"]);

/** A typed window size: the default where the field is empty, zero or not a number. */
function typedDimension(text: string, fallback: number): number {
  const value = Number(text);
  return text.trim() === "" || !Number.isFinite(value) || value === 0 ? fallback : value;
}

function typeDefaults(type: string, language: string): { width: string; height: string; sizeKey: ObsSizePreset } {
  const composition = defaultComposition(type, language);
  const geometry = defaultGeometry(composition);
  return {
    width: String(geometry.width),
    height: String(geometry.height),
    sizeKey: resolveObsSize(undefined, composition).preset,
  };
}

export function AddOverlayForm({ availableLanguages, onAdd }: AddOverlayFormProps) {
  const { t } = useTranslation("common");
  const firstLanguage = availableLanguages[0]?.code ?? "en";
  const [type, setType] = useState<string>("translation");
  const [captionLanguage, setCaptionLanguage] = useState(firstLanguage);
  const [customText, setCustomText] = useState("");
  const [width, setWidth] = useState(() => typeDefaults("translation", firstLanguage).width);
  const [height, setHeight] = useState(() => typeDefaults("translation", firstLanguage).height);
  const [sizeKey, setSizeKey] = useState<ObsSizePreset>(() => typeDefaults("translation", firstLanguage).sizeKey);
  const [obsWidth, setObsWidth] = useState(String(OVERLAY_GEOMETRY_LIMITS.width.default));
  const [obsHeight, setObsHeight] = useState(String(OVERLAY_GEOMETRY_LIMITS.height.default));

  useEffect(() => {
    const defaults = typeDefaults(type, firstLanguage);
    setWidth(defaults.width);
    setHeight(defaults.height);
    setSizeKey(defaults.sizeKey);
  }, [type, firstLanguage]);

  useEffect(() => {
    setCaptionLanguage((current) =>
      availableLanguages.some((language) => language.code === current) ? current : firstLanguage,
    );
  }, [availableLanguages, firstLanguage]);

  const showsCaptions = hasCaptions(type);
  const canAdd = !showsCaptions || captionLanguage !== "";

  const add = () => {
    if (!canAdd) return;
    const language = showsCaptions ? captionLanguage : firstLanguage;
    const composition = resolveComposition(type, language, TEXT_TYPES.has(type) ? { customText } : undefined);
    onAdd(language, type, {
      composition,
      geometry: {
        width: typedDimension(width, OVERLAY_GEOMETRY_LIMITS.width.default),
        height: typedDimension(height, OVERLAY_GEOMETRY_LIMITS.height.default),
      },
      obsSize: obsSizeFor(sizeKey, obsWidth, obsHeight),
    });
  };

  return (
    <Fieldset legend={t("overlay.addSectionTitle")} columns={1}>
      <div className="overlay-add-controls">
        <Field label={t("overlay.type")} caption={t("overlay.typeCaption")}>
          <Select value={type} onChange={(event) => setType(event.target.value)}>
            {OVERLAY_TYPES.map((option) => (
              <option key={option} value={option}>
                {t(overlayTypeLabelKey(option))}
              </option>
            ))}
          </Select>
        </Field>
        {showsCaptions ? (
          <Field label={t("overlay.captionLanguage")} caption={t("overlay.captionLanguageCaption")}>
            <Select value={captionLanguage} onChange={(event) => setCaptionLanguage(event.target.value)}>
              {availableLanguages.length === 0 ? <option value="en">en</option> : null}
              <LanguageOptions languages={availableLanguages} />
            </Select>
          </Field>
        ) : null}
        {TEXT_TYPES.has(type) ? (
          <Field label={t("overlay.types.customText")} caption={type === "qr" ? t("overlay.qrCaptionHint") : undefined}>
            <Input value={customText} onChange={(event) => setCustomText(event.target.value)} />
          </Field>
        ) : null}
        <div className="overlay-add-controls__size">
          <Field label={t("overlay.obsSize")} caption={t("overlay.obsSizeCaption")}>
            <Select value={sizeKey} onChange={(event) => setSizeKey(event.target.value as ObsSizePreset)}>
              {OBS_SIZE_PRESET_KEYS.map((key) => (
                <option key={key} value={key}>
                  {t(obsSizeLabelKey(key))}
                </option>
              ))}
            </Select>
          </Field>
          {sizeKey === "custom" ? (
            <>
              <Field label={t("overlay.width")}>
                <Input
                  type="number"
                  inputMode="numeric"
                  value={width}
                  onChange={(event) => setWidth(event.target.value)}
                />
              </Field>
              <Field label={t("overlay.height")}>
                <Input
                  type="number"
                  inputMode="numeric"
                  value={height}
                  onChange={(event) => setHeight(event.target.value)}
                />
              </Field>
              <Field label={t("overlay.obsWidth")}>
                <Input
                  type="number"
                  inputMode="numeric"
                  value={obsWidth}
                  onChange={(event) => setObsWidth(event.target.value)}
                />
              </Field>
              <Field label={t("overlay.obsHeight")}>
                <Input
                  type="number"
                  inputMode="numeric"
                  value={obsHeight}
                  onChange={(event) => setObsHeight(event.target.value)}
                />
              </Field>
            </>
          ) : null}
        </div>
        <Toolbar label={t("workspace.addOverlay")}>
          <Button variant="primary" size="md" disabled={!canAdd} onClick={add}>
            {t("workspace.addOverlay")}
          </Button>
        </Toolbar>
      </div>
    </Fieldset>
  );
}
