// A weekly schedule through the native alarm in the real application: the test build under Xvfb, driven
// through WebKitWebDriver against the service stand-in, with a notification server on the test's session bus.
// The host signs in and saves a schedule on the schedules screen for the next whole minute but one, then
// closes the control window to the tray. When the schedule falls due the alarm thread brings the window
// back, the desktop notification is sent and the schedule creates its session at the stand-in.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { artefacts, config } from "./support/app.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
import { startNotificationServer } from "./support/notifications.mjs";
import { waitFor } from "./support/wait.mjs";
import { capture, largestWindowTitled, mapState, requestClose, savePng } from "./support/x11.mjs";

const identifier = "schedule-host@example.com";
const password = "schedule-pass-1";
// Not the machine's zone, so that the schedule's wall-clock time is read in the zone the web view runs in.
const ZONE = "Asia/Kolkata";
const MINUTE = 60_000;
const ENTER = "\uE007";
// Control+A: selects the field's text, as a person does before typing over it. The modifier is let go at the
// end of the keys sent (WebKit's driver does not let go of it on the null key inside one sequence).
const SELECT_ALL = "\uE009a";
const TEMPLATE = "Vespers & {venue}";
const SESSION_NAME = "Vespers & Harbour Chapel";

let driven;
let notifications;
let session;

before(async () => {
  notifications = await startNotificationServer();
  driven = await startDrivenApp({ prefix: "brevant-schedule-", identifier, password, extraEnv: { BREVANT_MOCK_CAPTURE: "1", TZ: ZONE } });
});

after(async () => {
  await driven?.stop();
  await notifications?.stop();
});

/** The weekday code and the HH:MM the zone's clock shows at `instant`. */
function wallClock(instant) {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat("en-US", { timeZone: ZONE, weekday: "short", hour: "2-digit", minute: "2-digit", hourCycle: "h23" })
      .formatToParts(instant)
      .map(({ type, value }) => [type, value]),
  );
  return { weekday: parts.weekday.toUpperCase(), time: `${parts.hour}:${parts.minute}` };
}

const found = (selector, timeoutMs = 20_000) =>
  waitFor(async () => (await session.findAll(selector))[0], timeoutMs, `an element matching ${selector}`);

/** The first element matching `selector` whose text is `text`. */
async function withText(selector, text) {
  return waitFor(
    async () => {
      for (const element of await session.findAll(selector)) if ((await session.text(element)).trim() === text) return element;
      return undefined;
    },
    20_000,
    `${selector} reading "${text}"`,
  );
}

async function choose(selectSelector, value) {
  await session.click(await found(selectSelector));
  await session.click(await found(`${selectSelector} option[value="${value}"]`));
}

async function signIn() {
  await session.type(await found('input[type="email"]', 60_000), identifier + ENTER);
  await session.type(await found('input[autocomplete="current-password"]'), password + ENTER);
  await found('.app-shell-rail-button[aria-label="Schedules"]');
}

test("a schedule saved for the minute after next brings the hidden window forward, notifies and creates its session", { timeout: 300_000 }, async () => {
  await mkdir(artefacts, { recursive: true });
  await driven.launch();
  session = driven.session;
  await signIn();

  await session.click(await found('.app-shell-rail-button[aria-label="Schedules"]'));
  const view = '[data-testid="schedules-view"]';
  const name = await found(`${view} .template-text-input input`);
  await session.type(name, SELECT_ALL);
  await session.type(name, TEMPLATE);
  await choose(`${view} select:has(option[value="en"])`, "en");
  await session.click(await withText(`${view} .ui-switch-label`, "Send stats email"));

  // The form takes whole minutes: the next minute but one is the nearest start that cannot pass while saving.
  const startAt = Math.ceil(Date.now() / MINUTE) * MINUTE + MINUTE;
  const start = wallClock(startAt);
  await choose(`${view} select:has(option[value="SUN"])`, start.weekday);
  // Typed over the initial time: the hour, the separator that moves on to the minutes, the minutes.
  await session.type(await found(`${view} input[type="time"]`), start.time);
  await writeFile(join(artefacts, "schedule-form.png"), await session.screenshot());
  await session.click(await found(`${view} form button[type="submit"]`));
  // The row's rendered text comes back empty below the fold; its text content names the schedule.
  const row = await found(`${view} .ui-list-toggle`);
  assert.equal((await session.property(row, "textContent")).trim(), TEMPLATE);
  await waitFor(
    async () => ((await driven.logLines()).some((line) => line.endsWith("set_schedule_alarms: schedule-start: 1 pending")) ? true : undefined),
    20_000,
    "the schedule's alarm handed to the native store",
  );

  // Hidden to the tray before it falls due.
  const id = await waitFor(() => largestWindowTitled(config.productName), 30_000, "the control window");
  requestClose(id);
  await waitFor(() => (mapState(id) === "IsUnMapped" ? true : undefined), 30_000, "the control window hidden");
  assert.ok(Date.now() < startAt, "the window was hidden before the schedule's start");
  const since = await driven.lastSeq();

  // Due: the window comes forward at the start, not before.
  await waitFor(() => (mapState(id) === "IsViewable" ? true : undefined), startAt - Date.now() + 45_000, "the control window brought forward");
  const shownAt = Date.now();
  assert.ok(shownAt >= startAt, `shown ${startAt - shownAt} ms before the start`);
  const fired = (await driven.logLines()).filter((line) => line.includes("schedule alarm: schedule-start/"));
  assert.equal(fired.length, 1, fired.join("\n"));

  // The notification: the alarm's title, and the session name as its body, escaped as markup.
  const sent = await waitFor(async () => ((await notifications.calls()).length ? notifications.calls() : undefined), 10_000, "the notification");
  assert.equal(sent.length, 1);
  assert.equal(sent[0].app_name, config.productName);
  assert.equal(sent[0].summary, "Scheduled session starting");
  assert.equal(sent[0].body, SESSION_NAME.replace("&", "&amp;"));

  // The session is created at the stand-in, not started, and opened in the workspace ready to go live.
  const created = await waitFor(
    async () => (await driven.control("GET", "/live/sessions")).find((entry) => entry.sessionName === SESSION_NAME),
    30_000,
    "the scheduled session at the stand-in",
  );
  assert.deepEqual([created.sessionStatus, created.inputLanguage, created.wifiNetworkName], ["CREATED", "en", "Harbour Guest"]);
  const calls = await driven.records("graphql", since);
  const creations = calls.filter((record) => record.operation === "CreateHostSession");
  assert.equal(creations.length, 1);
  assert.equal(creations[0].variables.input.venueId, "venue-harbour");
  assert.equal(creations[0].variables.input.sendStats, false, "the draft as the form left it");
  assert.equal(calls.filter((record) => record.operation === "StartHostSession").length, 0);
  await found('[data-testid="session-workspace"]');
  await savePng(join(artefacts, "schedule-alarm-window.png"), capture(id));
});
