// The interface's service modules in a real browser: a test page built by Vite from them (never shipped),
// served from another origin than the stand-in's, signs in by code and follows a translation subscription
// through a dropped connection.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

import { startStandIn } from "../service/index.mjs";
import { waitFor } from "./support/wait.mjs";

const root = path.resolve(import.meta.dirname, "../..");
const interfaceDir = path.join(root, "interface");
const pageDir = path.join(import.meta.dirname, "service-page");

let standIn;
let pageServer;
let pageOrigin;
let context;
let scratch;

async function buildPage(outDir) {
  const vite = createRequire(path.join(interfaceDir, "package.json")).resolve("vite");
  const { build } = await import(pathToFileURL(vite).href);
  await build({ root: pageDir, configFile: false, logLevel: "warn", build: { outDir, emptyOutDir: true, target: "es2022" } });
}

function serve(dir) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  const server = createServer(async (request, response) => {
    const name = new URL(request.url, "http://page").pathname;
    const file = path.join(dir, name === "/" ? "index.html" : path.normalize(name));
    if (!file.startsWith(dir)) return void response.writeHead(404).end();
    try {
      const body = await readFile(file);
      response.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function control(route, method = "GET", body) {
  const response = await fetch(`${standIn.controlUrl}${route}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(response.ok, `${method} ${route}: ${response.status}`);
  return response.json();
}

/** The first shipped region, pointed at the stand-in as a test build points it. */
async function standInRegion() {
  const table = JSON.parse(await readFile(path.join(root, "config/regions/regions.json"), "utf8"));
  const code = table.primary;
  const origin = standIn.origin;
  return { code, region: { ...table.regions[code], graphqlUrl: `${origin}/graphql`, audioUrl: origin, userPoolEndpoint: origin } };
}

before(async () => {
  standIn = await startStandIn({ port: 0 });
  scratch = await mkdtemp(path.join(tmpdir(), "service-browser-"));
  await buildPage(path.join(scratch, "page"));
  pageServer = await serve(path.join(scratch, "page"));
  pageOrigin = `http://127.0.0.1:${pageServer.address().port}`;
  context = await chromium.launchPersistentContext(path.join(scratch, "profile"), {
    executablePath: "/usr/bin/chromium",
    headless: true,
    ignoreHTTPSErrors: true,
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--no-first-run",
    ],
  });
});

after(async () => {
  await context?.close();
  pageServer?.close();
  await standIn?.stop();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

test("signs in by code and keeps a translation subscription through a drop", async () => {
  const identifier = "browser-host@example.com";
  await control("/hosts", "POST", { identifier });
  const page = await context.newPage();
  page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
  await page.goto(`${pageOrigin}/`);
  await page.waitForSelector("body[data-ready]", { state: "attached", timeout: 10_000 });
  const { code: region, region: entry } = await standInRegion();
  await page.evaluate(([entry, code]) => window.serviceAccess.configure(entry, code), [entry, region]);

  const started = await page.evaluate((id) => window.serviceAccess.initiateAuth(id), identifier);
  assert.deepEqual([started.nextChallenge, started.error], ["otp", ""]);
  const { code } = await control(`/code?identifier=${encodeURIComponent(identifier)}`);
  const signedIn = await page.evaluate((answer) => window.serviceAccess.verifyOtp(answer), code);
  assert.deepEqual([signedIn.isAuthenticated, signedIn.error], [true, ""]);

  const live = async () => (await control("/subscriptions")).filter(({ field }) => field === "onViewerTranslationUpdate");
  const state = () => page.evaluate(() => window.serviceAccess.state());
  const seen = (count) => async () => {
    const { translations } = await state();
    return translations.length >= count ? translations : undefined;
  };

  await page.evaluate(() => window.serviceAccess.follow("s1", "fr"));
  await waitFor(async () => ((await live()).length === 1 ? true : undefined), 10_000, "the live subscription");
  await control("/publish/translation", "POST", { sessionId: "s1", language: "fr", translatedText: "Bonjour" });
  assert.deepEqual(await waitFor(seen(1), 10_000, "the first translation"), ["Bonjour"]);

  await control("/realtime/drop", "POST");
  const connected = async () => (await state()).connectionState;
  await waitFor(async () => ((await connected()) !== "Connected" ? true : undefined), 5_000, "the disruption");
  await waitFor(async () => ((await connected()) === "Connected" ? true : undefined), 20_000, "the reconnection");
  // The registry's own pass follows its session check; publish until its new subscription has started.
  await waitFor(async () => ((await state()).sessionChecks > 0 ? true : undefined), 5_000, "the registry's session check");
  // The subscription the client starts again after the drop is stopped once its start is acknowledged, and the
  // registry's may be acknowledged first: a publish meanwhile reaches both, and the page shows it once.
  await waitFor(async () => {
    const { delivered: count } = await control("/publish/translation", "POST", { sessionId: "s1", language: "fr", translatedText: "Encore" });
    return count > 0 ? count : undefined;
  }, 10_000, "a delivery after the drop");
  assert.deepEqual(await waitFor(seen(2), 10_000, "the translation after the drop"), ["Bonjour", "Encore"]);
  let after;
  await waitFor(async () => ((after = await live()).length === 1 ? true : undefined), 10_000, "one live subscription after the drop").catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(after)}`);
  });
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.deepEqual((await state()).translations, ["Bonjour", "Encore"], "the translation shown once");
  assert.deepEqual((await state()).alerts, []);

  const origins = (await control("/records?kind=graphql")).map(({ region: name }) => name);
  assert.ok(origins.every((name) => name === region), JSON.stringify(origins));
  await page.close();
});
