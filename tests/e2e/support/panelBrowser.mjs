// The control panel's stand-in build in Chromium: the stand-in started, the test build's interface served
// as plain pages pointed at it, and a Chromium that trusts only the stand-in's certificate, with the bridge
// harness installed in every page.
import { createHash, X509Certificate } from "node:crypto";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { startStandIn } from "../../service/index.mjs";
import { installPanelBridge } from "./panelHarness.mjs";
import { serveDist, standInControl } from "./standInPages.mjs";
import { testBuildOrigin, testBuildPages } from "./testBuild.mjs";

export const root = path.resolve(import.meta.dirname, "../../..");
export const buildDir = path.join(root, "build");
export const PASSWORD = "Secret-123";

const bundles = {};
for (const language of ["en", "ar"]) {
  bundles[language] = JSON.parse(await readFile(path.join(root, `interface/locales/${language}/common.json`), "utf8"));
}
/** The page's own text of a translation key, so that the same steps run in every language. */
export const pageText = (language, key) => key.split(".").reduce((node, part) => node[part], bundles[language]);

export const emailBox = (page) => page.locator('input[type="email"]');

export async function submitEmail(page, identifier) {
  await emailBox(page).fill(identifier);
  await emailBox(page).press("Enter");
}

/** Signs in with the password and waits for the shell. */
export async function signInToShell(page, identifier) {
  await submitEmail(page, identifier);
  const password = page.locator('input[autocomplete="current-password"]');
  await password.fill(PASSWORD);
  await password.press("Enter");
  await page.locator(".app-shell").waitFor({ timeout: 20_000 });
}

function spki(certificatePem) {
  const der = new X509Certificate(certificatePem).publicKey.export({ type: "spki", format: "der" });
  return createHash("sha256").update(der).digest("base64");
}

/**
 * Starts the stand-in, serves the test build's pages against it and launches Chromium with `args`
 * added and the browser context's `contextOptions` (time zone, locale). `initScripts` are installed in every
 * page before the bridge harness. Screenshots go to build/e2e/<screenshots>. Answers what the tests use and
 * `stop`.
 */
export async function startPanelBrowser({ name, screenshots = `${name}-screenshots`, args = [], contextOptions = {}, initScripts = [] }) {
  const built = await testBuildOrigin();
  const standIn = await startStandIn({ port: 0 });
  const shotsDir = path.join(buildDir, "e2e", screenshots);
  await mkdir(shotsDir, { recursive: true });
  const server = serveDist(testBuildPages, { built, served: standIn.origin });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const pageOrigin = `http://localhost:${server.address().port}`;
  const profile = await mkdtemp(path.join(tmpdir(), `${name}-browser-`));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1440, height: 900 },
    ...contextOptions,
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--no-first-run",
      `--ignore-certificate-errors-spki-list=${spki(await readFile(standIn.certFile, "utf8"))}`,
      ...args,
    ],
  });
  for (const script of initScripts) await browser.addInitScript(script);
  await browser.addInitScript(installPanelBridge);
  const control = (method, route, body) => standInControl(standIn, method, route, body);
  return {
    standIn,
    browser,
    pageOrigin,
    shotsDir,
    control,
    /** A fresh page of the panel in the language, at its sign-in. */
    async openPanel(language = "en") {
      await browser.clearCookies();
      const page = await browser.newPage();
      await page.goto(`${pageOrigin}/index.html`);
      await page.evaluate((lng) => {
        localStorage.clear();
        localStorage.setItem("i18nextLng", lng);
      }, language);
      await page.reload();
      await emailBox(page).waitFor({ timeout: 20_000 });
      return page;
    },
    async shoot(page, name, language) {
      await page.waitForTimeout(100);
      await page.screenshot({ path: path.join(shotsDir, `${name}.${language}.png`) });
    },
    /** The stand-in's GraphQL records of one operation after a point (a record's seq). */
    async graphqlCalls(operation, since = 0) {
      const records = await control("GET", `/records?kind=graphql&since=${since}`);
      return records.filter((record) => record.operation === operation);
    },
    lastSeq: async () => (await control("GET", "/records")).at(-1)?.seq ?? 0,
    async stop() {
      await browser.close();
      server.close();
      await standIn.stop();
      await rm(profile, { recursive: true, force: true });
    },
  };
}
