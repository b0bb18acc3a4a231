// The control panel in Chromium against the service stand-in: the interface's stand-in build is served as a
// plain page, a harness stands in for the desktop shell's bridge, and only the stand-in's certificate is trusted.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash, X509Certificate } from "node:crypto";
import { createReadStream, existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { startStandIn } from "../service/index.mjs";
import { installPanelBridge } from "./support/panelHarness.mjs";

const root = path.resolve(import.meta.dirname, "../..");
const buildDir = path.join(root, "build");
const distDir = path.join(buildDir, "e2e/panel-standin-dist");
const shotsDir = path.join(buildDir, "e2e/panel-screenshots");

let standIn;
let server;
let pageOrigin;
let browser;
let profile;

const MIME = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json", ".svg": "image/svg+xml" };

function serveDist() {
  return http.createServer((request, response) => {
    const url = new URL(request.url, "http://localhost");
    const file = path.join(distDir, url.pathname === "/" ? "index.html" : path.normalize(url.pathname));
    if (!file.startsWith(distDir) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": MIME[path.extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(response);
  });
}

async function control(method, route, body) {
  const response = await fetch(`${standIn.controlUrl}${route}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body ? JSON.stringify(body) : undefined,
  });
  assert.ok(response.ok, `${method} ${route}: ${response.status}`);
  return response.json();
}

function spki(certificatePem) {
  const der = new X509Certificate(certificatePem).publicKey.export({ type: "spki", format: "der" });
  return createHash("sha256").update(der).digest("base64");
}

before(async () => {
  standIn = await startStandIn({ port: 0 });
  const built = spawnSync("npx", ["vite", "build", "--outDir", distDir, "--emptyOutDir"], {
    cwd: path.join(root, "interface"),
    env: { ...process.env, BREVANT_REGION_STANDIN: standIn.origin },
    encoding: "utf8",
  });
  assert.equal(built.status, 0, built.stderr || built.stdout);
  await mkdir(shotsDir, { recursive: true });
  server = serveDist();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  pageOrigin = `http://localhost:${server.address().port}`;
  profile = await mkdtemp(path.join(tmpdir(), "panel-browser-"));
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1440, height: 900 },
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--no-first-run",
      `--ignore-certificate-errors-spki-list=${spki(await readFile(standIn.certFile, "utf8"))}`,
    ],
  });
  await browser.addInitScript(installPanelBridge);
});

after(async () => {
  await browser?.close();
  server?.close();
  await standIn?.stop();
  if (profile) await rm(profile, { recursive: true, force: true });
});

async function openPanel(language = "en") {
  await browser.clearCookies();
  const page = await browser.newPage();
  await page.goto(`${pageOrigin}/index.html`);
  await page.evaluate((lng) => {
    localStorage.clear();
    localStorage.setItem("i18nextLng", lng);
  }, language);
  await page.reload();
  await page.getByLabel(language === "ar" ? /./ : "Email Address").first().waitFor({ timeout: 20_000 });
  return page;
}

async function shoot(page, name, language) {
  await page.waitForTimeout(100);
  await page.screenshot({ path: path.join(shotsDir, `${name}.${language}.png`) });
}

const email = (page) => page.locator('input[type="email"]');

async function submitEmail(page, identifier) {
  await email(page).fill(identifier);
  await email(page).press("Enter");
}

for (const language of ["en", "ar"]) {
  test(`${language}: a one-time code signs in; a wrong one stays in its box`, async () => {
    await control("POST", "/reset");
    await control("POST", "/hosts", { identifier: "code@example.test", profile: { canHost: true, name: "Ana" } });
    const page = await openPanel(language);
    assert.equal(await page.evaluate(() => document.documentElement.dir), language === "ar" ? "rtl" : "ltr");
    await shoot(page, "sign-in", language);
    await submitEmail(page, "code@example.test");
    const codeBox = page.locator('input[autocomplete="one-time-code"]');
    await codeBox.waitFor();
    await codeBox.fill("000000");
    await codeBox.press("Enter");
    await page.getByRole("alert").waitFor();
    assert.equal(await codeBox.inputValue(), "000000");
    await shoot(page, "sign-in-wrong-code", language);
    const { code } = await control("GET", "/code?identifier=code%40example.test");
    await codeBox.fill(code);
    await codeBox.press("Enter");
    // No venues are served yet: a host that passes sign-in lands on the host gate or the venue-load text.
    await page.locator(".host-gate").waitFor({ timeout: 20_000 });
    await shoot(page, "after-code-sign-in", language);
    await page.close();
  });

  test(`${language}: a password signs in, an unknown account is told so`, async () => {
    await control("POST", "/reset");
    await control("POST", "/hosts", { identifier: "pw@example.test", password: "Secret-123", profile: { canHost: true } });
    const page = await openPanel(language);
    await submitEmail(page, "nobody@example.test");
    await page.getByRole("alert").waitFor();
    assert.match(await page.getByRole("alert").textContent(), /No account found/);
    await shoot(page, "sign-in-unknown-account", language);
    await page.reload();
    await submitEmail(page, "pw@example.test");
    const password = page.locator('input[autocomplete="current-password"]');
    await password.waitFor();
    await shoot(page, "sign-in-password", language);
    await password.fill("Secret-123");
    await password.press("Enter");
    await page.locator(".host-gate").waitFor({ timeout: 20_000 });
    await page.close();
  });

  test(`${language}: a user who may not host sees the gate; a missing profile shows its text and no gate`, async () => {
    await control("POST", "/reset");
    await control("POST", "/hosts", { identifier: "viewer@example.test", password: "Secret-123", profile: { canHost: false } });
    await control("POST", "/hosts", { identifier: "ghost@example.test", password: "Secret-123", profile: null });
    const page = await openPanel(language);
    await submitEmail(page, "viewer@example.test");
    await page.locator('input[autocomplete="current-password"]').fill("Secret-123");
    await page.locator('input[autocomplete="current-password"]').press("Enter");
    await page.locator(".host-gate").waitFor({ timeout: 20_000 });
    assert.equal(await page.locator(".host-gate [role=alert]").count(), 0);
    await shoot(page, "host-gate-not-host", language);
    await page.locator(".host-gate .ui-button[data-variant=primary]").click();
    await submitEmail(page, "ghost@example.test");
    await page.locator('input[autocomplete="current-password"]').fill("Secret-123");
    await page.locator('input[autocomplete="current-password"]').press("Enter");
    await page.locator(".host-gate [role=alert]").waitFor({ timeout: 20_000 });
    assert.equal(await page.locator(".host-gate .ui-panel-title").count(), 0);
    await shoot(page, "profile-load-failed", language);
    const windowCommands = await page.evaluate(() => window.__harness.recorded.map((entry) => entry.command));
    await page.locator(".titlebar-btn.close").click();
    const after = await page.evaluate(() => window.__harness.recorded.map((entry) => entry.command));
    assert.deepEqual(after.slice(windowCommands.length), ["plugin:window|close"]);
    await page.close();
  });
}
