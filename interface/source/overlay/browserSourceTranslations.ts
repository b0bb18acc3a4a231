// The browser-source page's translations: only the texts its captions show, English built in and each other
// language's share of its bundle loaded when the page first needs it.
import type { ResourceKey } from "i18next";
import english from "../../locales/en/common.json?captions";
import { createTranslations, loadersByLanguage } from "../../src/kernel/translationInstance";

export const browserSourceTranslations = createTranslations(
  english,
  loadersByLanguage(
    import.meta.glob<ResourceKey>(["../../locales/*/common.json", "!../../locales/en/common.json"], {
      query: "?captions",
      import: "default",
    }),
  ),
);
