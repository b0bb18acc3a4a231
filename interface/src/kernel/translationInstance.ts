// A window's translation instance: one namespace, "common", in 17 languages, English given by the window's entry
// and the other languages loaded from its bundles when the window first needs them. The page's lang and dir
// follow the language.
import i18next, { type BackendModule, type i18n as I18n, type ResourceKey } from "i18next";
import LanguageDetector from "i18next-browser-languagedetector";
import { initReactI18next } from "react-i18next";

export const SUPPORTED_LANGUAGES = [
  { code: "en", label: "English" },
  { code: "pt", label: "Português" },
  { code: "es", label: "Español" },
  { code: "zh", label: "中文" },
  { code: "hi", label: "हिन्दी" },
  { code: "uk", label: "Українська" },
  { code: "fr", label: "Français" },
  { code: "vi", label: "Tiếng Việt" },
  { code: "ko", label: "한국어" },
  { code: "ja", label: "日本語" },
  { code: "id", label: "Bahasa Indonesia" },
  { code: "th", label: "ไทย" },
  { code: "de", label: "Deutsch" },
  { code: "it", label: "Italiano" },
  { code: "ru", label: "Русский" },
  { code: "el", label: "Ελληνικά" },
  { code: "ar", label: "العربية" },
] as const;

export const NAMESPACE = "common";

export type BundleLoaders = Record<string, () => Promise<ResourceKey>>;

/** The loaders of a glob over "locales/<language>/common.json", by language code. */
export function loadersByLanguage(modules: Record<string, () => Promise<ResourceKey>>): BundleLoaders {
  return Object.fromEntries(Object.entries(modules).map(([path, load]) => [path.split("/").at(-2) as string, load]));
}

/** The back end that hands i18next the bundles; a language without a bundle gets an empty set of texts. */
export function bundleBackend(loaders: BundleLoaders): BackendModule {
  return {
    type: "backend",
    init: () => undefined,
    read(language, _namespace, callback) {
      const load = Object.hasOwn(loaders, language) ? loaders[language] : undefined;
      if (!load) {
        callback(null, {});
        return;
      }
      load().then(
        (texts) => callback(null, texts),
        (reason: unknown) => callback(reason instanceof Error ? reason : new Error(String(reason)), null),
      );
    },
  };
}

/** Keeps the document's lang and dir on the language the texts are shown in. */
function followPageLanguage(instance: I18n): void {
  const apply = () => {
    if (typeof document === "undefined") return;
    const language = instance.resolvedLanguage ?? instance.language ?? "en";
    document.documentElement.lang = language;
    document.documentElement.dir = instance.dir(language);
  };
  instance.on("languageChanged", apply);
  apply();
}

export interface Translations {
  i18n: I18n;
  ready: Promise<void>;
}

/** An instance with the English texts built in and the other languages from their loaders. */
export function createTranslations(english: ResourceKey, loaders: BundleLoaders): Translations {
  const instance = i18next.createInstance();
  instance.use(bundleBackend(loaders)).use(LanguageDetector).use(initReactI18next);
  followPageLanguage(instance);
  const ready = instance
    .init({
      resources: { en: { [NAMESPACE]: english } },
      partialBundledLanguages: true,
      fallbackLng: "en",
      supportedLngs: SUPPORTED_LANGUAGES.map((language) => language.code),
      load: "languageOnly",
      ns: [NAMESPACE],
      defaultNS: NAMESPACE,
      detection: { order: ["localStorage", "navigator"], caches: ["localStorage"] },
      interpolation: { escapeValue: false },
    })
    .then(
      () => undefined,
      () => undefined,
    );
  return { i18n: instance, ready };
}
