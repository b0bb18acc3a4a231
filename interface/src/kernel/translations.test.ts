// The bundles themselves: every language has every text, with the same placeholders, and every plural form
// its plural rules select.
import { describe, expect, it } from "vitest";
import { createInterfaceTranslations } from "./i18n";
import { SUPPORTED_LANGUAGES } from "./translationInstance";

type Tree = { [key: string]: string | Tree };

const bundles = Object.fromEntries(
  Object.entries(import.meta.glob<Tree>("../../locales/*/common.json", { eager: true, import: "default" })).map(
    ([path, tree]) => [path.split("/").at(-2) as string, tree],
  ),
);

function flatten(tree: Tree, prefix = ""): Record<string, string> {
  return Object.fromEntries(
    Object.entries(tree).flatMap(([key, value]) =>
      typeof value === "string" ? [[prefix + key, value]] : Object.entries(flatten(value, `${prefix}${key}.`)),
    ),
  );
}

const english = flatten(bundles.en);
const pluralKeys = Object.keys(english)
  .filter((key) => key.endsWith("_other"))
  .map((key) => key.slice(0, -"_other".length));
const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map(([, name]) => name).sort();

/** The suffixed forms a language needs beside the bare key, which serves the "one" category. */
function pluralForms(code: string): string[] {
  return new Intl.PluralRules(code).resolvedOptions().pluralCategories.filter((category) => category !== "one");
}

function withoutPluralForms(texts: Record<string, string>): string[] {
  return Object.keys(texts).filter((key) => !pluralKeys.some((base) => key.startsWith(`${base}_`)));
}

describe.each(SUPPORTED_LANGUAGES.map(({ code }) => code))("the %s bundle", (code) => {
  const texts = flatten(bundles[code] ?? {});

  it("has every text of the English bundle and no other", () => {
    expect(withoutPluralForms(texts)).toEqual(withoutPluralForms(english));
    expect(Object.values(texts).every((text) => text.trim().length > 0)).toBe(true);
  });

  it("keeps each text's placeholders and session-name tags", () => {
    for (const [key, text] of Object.entries(texts)) {
      const source = english[pluralKeys.find((base) => key.startsWith(`${base}_`)) ?? key];
      expect(placeholders(text), key).toEqual(placeholders(source));
      for (const tag of source.match(/(?<!\{)\{(date|time|day|venue)\}(?!\})|\$date/g) ?? []) {
        expect(text, key).toContain(tag);
      }
    }
  });

  it("writes each browser-source size as its width, an x and its height, which one isolate spans", () => {
    for (const key of ["obs.compositeSizeHint", "obs.overlaySizeHint", "obs.sourceSizeHint"]) {
      expect(texts[key], key).toContain("{{width}} x {{height}}");
    }
  });

  it("has exactly the plural forms its plural rules select", () => {
    for (const base of pluralKeys) {
      const forms = Object.keys(texts)
        .filter((key) => key.startsWith(`${base}_`))
        .map((key) => key.slice(base.length + 1));
      expect(forms.sort(), base).toEqual(pluralForms(code).sort());
    }
  });

  it("names every language in that language's own words", () => {
    for (const { code: language, label } of SUPPORTED_LANGUAGES) {
      expect(texts[`languages.${language}`]).toBe(label);
    }
  });
});

describe("the English bundle", () => {
  it("holds 471 texts", () => {
    expect(Object.keys(english)).toHaveLength(471);
  });
});

describe("bundle loading", () => {
  it("loads each language's own bundle when it is chosen", async () => {
    const { i18n, ready } = createInterfaceTranslations();
    await ready;
    for (const { code } of SUPPORTED_LANGUAGES) {
      await i18n.changeLanguage(code);
      expect(i18n.resolvedLanguage).toBe(code);
      expect(i18n.t("auth.signIn")).toBe(flatten(bundles[code])["auth.signIn"]);
    }
  });
});
