// Shared set-up of the control panel's tests: the window's translations (English built in), ready.
import { cleanup } from "@testing-library/react";
import { afterEach, beforeAll } from "vitest";
import { i18n, i18nReady } from "../src/kernel/i18n";

beforeAll(async () => {
  await i18nReady;
  await i18n.changeLanguage("en");
});

afterEach(() => {
  cleanup();
});

export { i18n };
