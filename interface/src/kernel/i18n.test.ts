import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import english from "../../locales/en/common.json";
import { createInterfaceTranslations } from "./i18n";
import { createTranslations, type BundleLoaders } from "./translationInstance";

const loaders: BundleLoaders = {
  fr: async () => ({ auth: { signIn: "Se connecter" } }),
  pt: async () => ({ auth: { signIn: "Entrar" } }),
  de: async () => ({ auth: { signIn: "Anmelden" } }),
  ar: async () => ({ auth: { signIn: "تسجيل الدخول" } }),
  it: () => Promise.reject("bundle missing from the build"),
};

function preferLanguages(...languages: string[]) {
  vi.spyOn(navigator, "languages", "get").mockReturnValue(languages);
  vi.spyOn(navigator, "language", "get").mockReturnValue(languages[0] ?? "");
}

async function start() {
  const translations = createTranslations(english, loaders);
  await translations.ready;
  return translations.i18n;
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("language detection", () => {
  it.each([
    ["a stored choice over the web view's languages", "fr", ["de-DE", "en"], "fr"],
    ["the web view's language with a region subtag", null, ["pt-BR"], "pt"],
    ["the first preferred language that is supported", null, ["nl-NL", "de-AT", "fr"], "de"],
    ["English when no preferred language is supported", null, ["nl"], "en"],
    ["an unsupported stored choice falls through to the web view", "xx", ["pt-PT"], "pt"],
  ])("takes %s", async (_, stored, preferred, resolved) => {
    if (stored) localStorage.setItem("i18nextLng", stored);
    preferLanguages(...preferred);
    const i18n = await start();
    expect(i18n.resolvedLanguage).toBe(resolved);
    expect(localStorage.getItem("i18nextLng")).toMatch(new RegExp(`^${resolved}`));
    expect(document.documentElement.lang).toBe(resolved);
  });

  it("shows the detected language's texts", async () => {
    localStorage.setItem("i18nextLng", "de");
    const i18n = await start();
    expect(i18n.t("auth.signIn")).toBe("Anmelden");
    expect(i18n.t("auth.signOut")).toBe("Sign out");
  });
});

describe("language changes", () => {
  it("switches the page to right-to-left for Arabic and back", async () => {
    preferLanguages("en-US");
    const i18n = await start();
    expect(document.documentElement.dir).toBe("ltr");
    await i18n.changeLanguage("ar");
    expect(document.documentElement).toMatchObject({ lang: "ar", dir: "rtl" });
    expect(i18n.t("auth.signIn")).toBe("تسجيل الدخول");
    await i18n.changeLanguage("en");
    expect(document.documentElement).toMatchObject({ lang: "en", dir: "ltr" });
    expect(localStorage.getItem("i18nextLng")).toBe("en");
  });

  it("stays on English texts when a bundle fails to load, keeping the stored choice", async () => {
    preferLanguages("en");
    const i18n = await start();
    await i18n.changeLanguage("it");
    expect(i18n.resolvedLanguage).toBe("en");
    expect(i18n.t("auth.signIn")).toBe("Sign in");
    expect(document.documentElement).toMatchObject({ lang: "en", dir: "ltr" });
    expect(localStorage.getItem("i18nextLng")).toBe("it");
  });

  it("fills plural texts from the shipped bundles, with every form a language needs", async () => {
    preferLanguages("en");
    const { i18n, ready } = createInterfaceTranslations();
    await ready;
    const participants = (...counts: number[]) => counts.map((count) => i18n.t("reports.participants", { count }));
    expect(participants(1, 2)).toEqual(["1 participant", "2 participants"]);
    await i18n.changeLanguage("ru");
    expect(participants(1, 3, 5, 21, 1.5)).toEqual([
      "1 участник",
      "3 участника",
      "5 участников",
      "21 участник",
      "1.5 участника",
    ]);
    await i18n.changeLanguage("ar");
    expect(participants(0, 2, 3, 11, 100)).toEqual(["0 مشارك", "2 مشاركان", "3 مشاركين", "11 مشاركًا", "100 مشارك"]);
  });
});
