// The translations of the control window and the caption windows: every text of the interface, English built
// in, the other 16 languages one bundle each, loaded when the window first needs them.
import type { ResourceKey } from "i18next";
import english from "../../locales/en/common.json";
import { createTranslations, loadersByLanguage, type Translations } from "./translationInstance";

/** A new instance with every text; English ships with the code. */
export function createInterfaceTranslations(): Translations {
  return createTranslations(
    english,
    loadersByLanguage(
      import.meta.glob<ResourceKey>(["../../locales/*/common.json", "!../../locales/en/common.json"], {
        import: "default",
      }),
    ),
  );
}

/** The window's translations. */
export const translations = createInterfaceTranslations();

/** This window's translation instance. */
export const i18n = translations.i18n;
/** Settles once the first language is ready (or failed to load); never rejects. */
export const i18nReady = translations.ready;
