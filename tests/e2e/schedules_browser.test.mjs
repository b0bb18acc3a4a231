// Schedules and deadlines in Chromium against the service stand-in: the control panel's stand-in build as a
// plain page, the bridge harness with the native alarm store, Playwright's clock and the Berlin time zone.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { installAlarmStore } from "./support/alarmHarness.mjs";
import { startPanelBrowser } from "./support/panelBrowser.mjs";
import { waitUntil } from "./support/wait.mjs";

const ZONE = "Europe/Berlin";
const MINUTE = 60_000;
const WAIT_MS = 20_000;

let panel;
let pageOrigin;
let context;

const control = (...args) => panel.control(...args);
const shoot = (...args) => panel.shoot(...args);

async function graphqlCalls(operation) {
  const records = await control("GET", "/records?kind=graphql");
  return records.filter((record) => JSON.stringify(record).includes(operation));
}

before(async () => {
  panel = await startPanelBrowser({
    name: "schedules",
    contextOptions: { timezoneId: ZONE, locale: "en-US" },
    args: ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"],
    initScripts: [installAlarmStore],
  });
  ({ browser: context, pageOrigin } = panel);
});

after(async () => {
  await panel?.stop();
});

async function openFresh(page) {
  await page.goto(`${pageOrigin}/index.html`);
  await page.evaluate(() => {
    localStorage.clear();
    localStorage.setItem("i18nextLng", "en");
  });
  await page.reload();
}

/** Signs in with the password; the harness keeps the sign-in tokens only for the life of the page. */
async function signIn(page, identifier) {
  const email = page.locator('input[type="email"]');
  await email.waitFor({ timeout: 20_000 });
  await email.fill(identifier);
  await email.press("Enter");
  const password = page.locator('input[autocomplete="current-password"]');
  await password.fill("Secret-123");
  await password.press("Enter");
  await page.locator(".app-shell-bell").waitFor({ timeout: 20_000 });
}

async function messages(page) {
  await page.locator(".app-shell-bell").click();
  const texts = await page.locator(".app-shell-messages-item > span").allTextContents();
  await page.locator(".app-shell-bell").click();
  return texts;
}

/** The page's local (Berlin) weekday code and HH:MM of an instant. */
async function localClock(page, instant) {
  return page.evaluate((at) => {
    const date = new Date(at);
    const two = (value) => String(value).padStart(2, "0");
    return { weekday: ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"][date.getDay()], time: `${two(date.getHours())}:${two(date.getMinutes())}` };
  }, instant);
}

test("a weekly schedule creates its session when due, its deadline warns, extends and closes the session", async () => {
  await control("POST", "/reset");
  await control("POST", "/hosts", { identifier: "sched@example.test", password: "Secret-123", profile: { canHost: true, name: "Ana" } });
  await context.grantPermissions(["microphone"], { origin: pageOrigin });
  const startNow = Math.ceil(Date.now() / MINUTE) * MINUTE + 5 * MINUTE;
  await context.clock.install({ time: startNow - 3 * MINUTE });
  const page = await context.newPage();
  await openFresh(page);
  await signIn(page, "sched@example.test");

  await page.getByRole("button", { name: "Schedules" }).click();
  const view = page.getByTestId("schedules-view");
  await view.waitFor();
  const start = await localClock(page, startNow);
  const end = await localClock(page, startNow + 20 * MINUTE);
  await view.getByLabel("Session name template").fill("Service {venue}");
  await view.getByLabel("Weekday").selectOption(start.weekday);
  await view.getByLabel("Time", { exact: true }).fill(start.time);
  await view.getByLabel("End time").fill(end.time);
  await view.getByLabel("Source language").selectOption("en");
  await view.getByRole("switch", { name: "Send stats email" }).click();
  await view.getByRole("button", { name: "Save schedule" }).click();
  await view.getByRole("button", { name: "Service {venue}" }).waitFor();
  const scheduled = await page.evaluate(() => window.__alarms.sent.filter((entry) => entry.group === "schedule-start").at(-1));
  assert.equal(scheduled.alarms.length, 1);
  assert.equal(scheduled.alarms[0].fireAtMs, startNow);

  // The alarm falls due: the session is created at the stand-in, announced, and opened ready to go live.
  await page.clock.fastForward(3 * MINUTE + 1000);
  await page.getByTestId("session-workspace").waitFor({ timeout: 20_000 });
  await waitUntil(async () => (await graphqlCalls("CreateHostSession")).length === 1, Boolean, WAIT_MS, "CreateHostSession");
  assert.equal((await graphqlCalls("StartHostSession")).length, 0);
  assert.ok((await messages(page)).some((text) => text === "Service Harbour Chapel created automatically — press Start Session to go live."));
  await page.getByText("Scheduled session").waitFor();
  await shoot(page, "auto-turn-off-set", "en");

  // Fifteen minutes before the end the warning opens; "+15 min" moves the end.
  await page.clock.fastForward(5 * MINUTE + 1000);
  const dialog = page.getByRole("dialog", { name: "Session ending soon" });
  await dialog.waitFor({ timeout: 20_000 });
  await shoot(page, "deadline-dialog", "en");
  await dialog.getByRole("button", { name: "+15 min" }).click();
  await dialog.waitFor({ state: "detached" });
  const deadline = await page.evaluate(() => JSON.parse(localStorage.getItem("overlay.sessionDeadlines"))[0]);
  assert.equal(deadline.endsAt, startNow + 35 * MINUTE);
  assert.ok((await messages(page)).some((text) => text.startsWith("Service Harbour Chapel now closes at")));

  // The deadline survives a reload: the group states it again for the new page.
  await page.reload();
  await signIn(page, "sched@example.test");
  await waitUntil(
    () => page.evaluate((endsAt) => window.__alarms.sent.some((entry) => entry.alarms.some((alarm) => alarm.fireAtMs === endsAt)), startNow + 35 * MINUTE),
    Boolean,
    WAIT_MS,
    "the deadline's alarms after the reload",
  );

  // The warning opens again before the new end; at the end the session is closed at the service.
  await page.clock.fastForward(15 * MINUTE);
  await dialog.waitFor({ timeout: 20_000 });
  await page.clock.fastForward(15 * MINUTE + 1000);
  await waitUntil(async () => (await graphqlCalls("EndHostSession")).length === 1, Boolean, WAIT_MS, "EndHostSession");
  await waitUntil(async () => (await messages(page)).includes("Service Harbour Chapel was closed automatically."), Boolean, WAIT_MS, "the closed alert");
  assert.deepEqual(await page.evaluate(() => window.__alarms.refused), []);

  // Schedules and their history survive a reload.
  await page.reload();
  await signIn(page, "sched@example.test");
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("overlay.sessionDeadlines"))), []);
  await page.getByRole("button", { name: "Schedules" }).click();
  await view.getByRole("button", { name: "Service {venue}" }).click();
  await view.getByText("Created").first().waitFor();
  await shoot(page, "schedules-view", "en");

  // In Arabic: the warning of a deadline put in storage for a session ending in ten minutes, and the schedules
  // view with its history.
  const scope = await page.evaluate(() => JSON.parse(localStorage.getItem("overlay.schedules"))[0]);
  const warned = { sessionId: "demo-session", sessionName: "Evening", environment: scope.environment, region: scope.region, userId: scope.userId };
  await page.evaluate((deadline) => {
    localStorage.setItem("i18nextLng", "ar");
    localStorage.setItem("overlay.sessionDeadlines", JSON.stringify([{ ...deadline, endsAt: Date.now() + 10 * 60_000 }]));
  }, warned);
  await page.reload();
  await signIn(page, "sched@example.test");
  assert.equal(await page.evaluate(() => document.documentElement.dir), "rtl");
  const arabicDialog = page.getByRole("dialog").filter({ hasText: "Evening" });
  await arabicDialog.waitFor({ timeout: 20_000 });
  await shoot(page, "deadline-dialog", "ar");
  await arabicDialog.locator(".ui-dialog-actions .ui-button").click();
  await page.locator(".app-shell-rail-button").nth(1).click();
  await view.locator(".ui-list-toggle").first().click();
  await view.locator(".schedules-view-history").waitFor();
  await shoot(page, "schedules-view", "ar");
  await page.close();
});
