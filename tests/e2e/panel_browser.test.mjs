// The control panel in Chromium against the service stand-in: the interface's stand-in build is served as a
// plain page, a harness stands in for the desktop shell's bridge, and only the stand-in's certificate is trusted.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PASSWORD, pageText as text, signInToShell, startPanelBrowser, submitEmail } from "./support/panelBrowser.mjs";
import { waitFor } from "./support/wait.mjs";

let panel;

const control = (method, route, body) => panel.control(method, route, body);
const openPanel = (language) => panel.openPanel(language);
const shoot = (page, name, language) => panel.shoot(page, name, language);
const graphqlCalls = (operation, since) => panel.graphqlCalls(operation, since);
const lastSeq = () => panel.lastSeq();

before(async () => {
  panel = await startPanelBrowser({ name: "panel" });
});

after(async () => {
  await panel?.stop();
});

/** The page's local date as the name tag {date} writes it. */
const pageDate = (page) =>
  page.evaluate(() => {
    const now = new Date();
    const two = (value) => String(value).padStart(2, "0");
    return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  });

const rowNames = (page, list) => page.locator(`${list} .ui-list-row .ui-list-title > span:first-child`).allTextContents();

/**
 * Where the first and the last character of the alert's text are drawn: a line in the service's own (English)
 * words reads left to right, its full stop at its right end, also on a right-to-left page.
 */
const alertEnds = (alert) =>
  alert.evaluate((element) => {
    const text = document.createTreeWalker(element, NodeFilter.SHOW_TEXT).nextNode();
    const leftOf = (index) => {
      const range = document.createRange();
      range.setStart(text, index);
      range.setEnd(text, index + 1);
      return range.getClientRects()[0].left;
    };
    return { text: text.data, first: leftOf(0), last: leftOf(text.length - 1) };
  });

function assertDrawnLeftToRight({ text, first, last }) {
  assert.ok(first < last, `"${text}" is drawn left to right: its first character at ${first}, its last at ${last}`);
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
    assertDrawnLeftToRight(await alertEnds(page.getByRole("alert")));
    await shoot(page, "sign-in-wrong-code", language);
    const { code } = await control("GET", "/code?identifier=code%40example.test");
    await codeBox.fill(code);
    await codeBox.press("Enter");
    await page.locator(".app-shell").waitFor({ timeout: 20_000 });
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
    await page.locator(".app-shell").waitFor({ timeout: 20_000 });
    await page.close();
  });

  test(`${language}: a quit the shell refuses with nothing live says why and quits anyway`, async () => {
    await control("POST", "/reset");
    await control("POST", "/hosts", { identifier: "quit@example.test", password: PASSWORD, profile: { canHost: true } });
    const page = await openPanel(language);
    await signInToShell(page, "quit@example.test");
    // Nothing is hosted, yet something holds quit protection: the shell refuses the exit the quit sends.
    await page.evaluate(() => {
      window.__harness.quit.protected = true;
      window.__harness.emit("quit-requested");
    });
    const dialog = page.getByRole("dialog", { name: text(language, "quit.titleNothingLive") });
    await dialog.waitFor();
    const body = dialog.getByText(text(language, "quit.nothingLive"), { exact: true });
    const drawn = await body.boundingBox();
    assert.ok(drawn && drawn.height > 0 && drawn.width > 0, "the dialog says why it asks");
    await shoot(page, "quit-nothing-live", language);
    await dialog.getByRole("button", { name: text(language, "quit.quitAnyway"), exact: true }).click();
    await page.waitForFunction(() => window.__harness.quit.exited, null, { timeout: 10_000 });
    await dialog.waitFor({ state: "detached" });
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
    // The button's command reaches the harness after the click's own handling.
    await page.waitForFunction((before) => window.__harness.recorded.length > before, windowCommands.length, { timeout: 10_000 });
    const after = await page.evaluate(() => window.__harness.recorded.map((entry) => entry.command));
    assert.deepEqual(after.slice(windowCommands.length), ["plugin:window|close"]);
    await page.close();
  });
}

test("en: a code sign-in the pool ends shows its failure, and a new code signs in", async () => {
  await control("POST", "/reset");
  await control("POST", "/hosts", { identifier: "strict@example.test", profile: { canHost: true } });
  const page = await openPanel("en");
  const codeBox = page.locator('input[autocomplete="one-time-code"]');
  const alert = page.getByRole("alert");
  const verify = page.getByRole("button", { name: "Verify code" });
  const poolCalls = async (operation) => (await control("GET", "/records?kind=cognito")).filter((record) => record.operation === operation).length;
  /** Submits a code and answers the text shown once the pool has answered it. */
  const answer = async (code) => {
    const before = await poolCalls("RespondToAuthChallenge");
    await codeBox.fill(code);
    await codeBox.press("Enter");
    await waitFor(async () => ((await poolCalls("RespondToAuthChallenge")) > before ? true : undefined), 10_000, "the pool's answer");
    // The form is busy from the submission until the answer is shown.
    await waitFor(async () => ((await verify.isEnabled()) ? true : undefined), 10_000, "the answer on the screen");
    return alert.textContent();
  };
  const newCode = async () => {
    const before = await poolCalls("InitiateAuth");
    await page.getByRole("button", { name: "Resend Code" }).click();
    await waitFor(async () => ((await poolCalls("InitiateAuth")) > before ? true : undefined), 10_000, "a new code");
    return (await control("GET", "/code?identifier=strict%40example.test")).code;
  };
  const wrong = (code) => code.slice(0, -1) + ((Number(code.at(-1)) + 1) % 10);

  await submitEmail(page, "strict@example.test");
  await codeBox.waitFor();
  const { code } = await control("GET", "/code?identifier=strict%40example.test");
  assert.deepEqual([await answer(wrong(code)), await answer(wrong(code))], ["Invalid code. Please try again.", "Invalid code. Please try again."]);
  assert.equal(await answer(wrong(code)), "Incorrect username or password.");
  await shoot(page, "sign-in-attempts-spent", "en");

  await control("PUT", "/settings/challenge", { lifetimeSeconds: 1 });
  const late = await newCode();
  await page.waitForTimeout(1_200);
  assert.equal(await answer(late), "Invalid session for the user, session is expired.");
  await shoot(page, "sign-in-session-expired", "en");

  await control("PUT", "/settings/challenge", { lifetimeSeconds: 180 });
  await codeBox.fill(await newCode());
  await codeBox.press("Enter");
  await page.locator(".app-shell").waitFor({ timeout: 20_000 });
  await page.close();
});

for (const language of ["en", "ar"]) {
  const t = (key) => text(language, key);

  test(`${language}: a session made through the two-venue dialog is created once, under its expanded name`, async () => {
    await control("POST", "/reset");
    await control("POST", "/hosts", { identifier: "host@example.test", password: PASSWORD, profile: { name: "Ana" } });
    const page = await openPanel(language);
    await signInToShell(page, "host@example.test");
    await page.locator(".hosted-session-list .empty-state, .hosted-session-list .ui-list").first().waitFor();
    await shoot(page, "sessions", language);

    await page.locator(".hosted-session-list-welcome").getByRole("button", { name: t("session.create"), exact: true }).click();
    const dialog = page.locator(".ui-dialog");
    await dialog.locator(".venue-list").waitFor();
    assert.deepEqual(await dialog.locator(".venue-list-item").allTextContents(), ["Harbour Chapel", "Hill Hall"]);
    await shoot(page, "new-session-venues", language);
    await dialog.getByRole("button", { name: "Harbour Chapel", exact: true }).click();
    await dialog.locator(".session-form").waitFor();
    assert.equal(await dialog.locator(".ui-dialog-subtitle").textContent(), "Harbour Chapel");
    await dialog.getByRole("button", { name: t("session.back"), exact: true }).waitFor();
    await shoot(page, "new-session-form", language);

    const since = await lastSeq();
    // Enter in "Preset name" keeps a preset and never creates a session.
    await dialog.getByLabel(t("session.savePresetName"), { exact: true }).fill("Evening");
    await dialog.getByLabel(t("session.savePresetName"), { exact: true }).press("Enter");
    await dialog.getByLabel(t("session.preset"), { exact: true }).locator("option", { hasText: "Evening" }).waitFor({ state: "attached" });
    await dialog.getByLabel(t("session.name"), { exact: true }).fill("Vigil at {venue} {DATE}");
    await dialog.getByLabel(t("session.language"), { exact: true }).selectOption("en");
    const dayBefore = await pageDate(page);
    await dialog.getByRole("button", { name: t("session.submit"), exact: true }).focus();
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    const dayAfter = await pageDate(page);
    // Long enough for a second create to have reached the stand-in.
    await page.waitForTimeout(500);
    const creates = await graphqlCalls("CreateHostSession", since);
    assert.equal(creates.length, 1);
    assert.equal(creates[0].variables.input.venueId, "venue-harbour");
    assert.ok(
      [dayBefore, dayAfter].map((day) => `Vigil at Harbour Chapel ${day}`).includes(creates[0].variables.input.sessionName),
      creates[0].variables.input.sessionName,
    );
    const name = creates[0].variables.input.sessionName;
    assert.ok((await page.locator(".app-shell-session-chip").textContent()).includes(name));
    await shoot(page, "session-created", language);
    // The new session opens in its workspace, one column at 1280 px and less.
    const workspace = page.getByTestId("session-workspace");
    await workspace.waitFor();
    assert.ok((await workspace.locator(".session-workspace-heading").textContent()).includes(name));
    await shoot(page, "workspace-1440", language);
    await page.setViewportSize({ width: 1280, height: 900 });
    const columns = await page.locator(".session-workspace-grid").evaluate((grid) => getComputedStyle(grid).gridTemplateColumns);
    assert.equal(columns.split(" ").length, 1, columns);
    await shoot(page, "workspace-1280", language);
    await page.setViewportSize({ width: 1440, height: 900 });
    await workspace.getByRole("button", { name: t("workspace.shareSession"), exact: true }).click();
    await page.getByTestId("share-session-qr").waitFor();
    await shoot(page, "share-dialog", language);
    await page.locator(".ui-dialog").getByRole("button", { name: t("dialog.close"), exact: true }).click();
    await workspace.getByRole("button", { name: t("workspace.back"), exact: true }).click();
    // Back leads to the lists again, which load their own filter's sessions.
    await page.locator(".hosted-session-list").waitFor();
    assert.equal(await workspace.count(), 0);
    await page.close();
  });

  test(`${language}: the filters ask for their sessions; "Load more" keeps the first page and adds the rest`, async () => {
    await control("POST", "/reset");
    await control("POST", "/hosts", { identifier: "busy@example.test", password: PASSWORD, profile: { name: "Ana" } });
    await control("POST", "/live/sessions", { identifier: "busy@example.test", count: 25, name: "Planned", ageMs: 2 * 86_400_000 });
    await control("POST", "/live/sessions", { identifier: "busy@example.test", count: 3, name: "Live", status: "ACTIVE" });
    // Half a minute older than each live one: the two kinds alternate, newest first.
    await control("POST", "/live/sessions", { identifier: "busy@example.test", count: 2, name: "Ended", status: "TERMINATED", ageMs: 30_000 });
    const page = await openPanel(language);
    const since = await lastSeq();
    await signInToShell(page, "busy@example.test");
    const list = ".hosted-session-list";
    const filters = page.locator(".hosted-session-filters");
    const filter = (key) => filters.getByRole("button", { name: t(key), exact: true });
    const loadMore = page.locator(list).getByRole("button", { name: t("sessions.loadMore"), exact: true });
    const rowsAre = async (count) => {
      await page.locator(`${list} .ui-list-row`).nth(count - 1).waitFor();
      await page.waitForFunction(([selector, wanted]) => document.querySelectorAll(selector).length === wanted, [`${list} .ui-list-row`, count]);
    };

    await rowsAre(3);
    assert.deepEqual(await rowNames(page, list), ["Live 1", "Live 2", "Live 3"]);
    assert.equal(await filter("sessions.filterActive").getAttribute("aria-pressed"), "true");
    assert.equal(await filter("sessions.filterThisWeek").getAttribute("aria-pressed"), "true");
    await shoot(page, "sessions-active", language);

    await filter("sessions.filterCreated").click();
    await rowsAre(20);
    const firstPage = await rowNames(page, list);
    assert.deepEqual(firstPage, Array.from({ length: 20 }, (_, index) => `Planned ${index + 1}`));
    await shoot(page, "sessions-created-first-page", language);
    await loadMore.click();
    await rowsAre(25);
    assert.deepEqual((await rowNames(page, list)).slice(0, 20), firstPage);
    assert.equal(await loadMore.count(), 0);
    await shoot(page, "sessions-created-load-more", language);

    await filter("sessions.filterToday").click();
    await page.locator(`${list} .empty-state`).waitFor();
    await shoot(page, "sessions-none-today", language);
    await filter("sessions.filterAll").click();
    await rowsAre(5);
    assert.deepEqual(await rowNames(page, list), ["Live 1", "Ended 1", "Live 2", "Ended 2", "Live 3"]);
    await shoot(page, "sessions-all-today", language);

    const asked = (await graphqlCalls("GetMyHostedSessions", since)).map(({ variables }) => [variables.status ?? null, variables.timeFilter, variables.limit]);
    assert.deepEqual(asked, [
      ["ACTIVE", "THIS_WEEK", 20],
      ["CREATED", "THIS_WEEK", 20],
      ["CREATED", "THIS_WEEK", 40],
      ["CREATED", "TODAY", 20],
      [null, "TODAY", 20],
    ]);
    await page.close();
  });

  test(`${language}: the tray's settings request opens settings; a report outside the service's domains is not opened`, async () => {
    await control("POST", "/reset");
    await control("POST", "/hosts", { identifier: "ended@example.test", password: PASSWORD, profile: { name: "Ana" } });
    await control("POST", "/live/sessions", { identifier: "ended@example.test", count: 2, name: "Ended", status: "TERMINATED", reportStatus: "SENT" });
    await control("POST", "/live/sessions", { identifier: "ended@example.test", count: 1, name: "Planned" });
    const page = await openPanel(language);
    await signInToShell(page, "ended@example.test");
    await page.evaluate(() => window.__harness.emit("open-settings"));
    const settings = page.locator(".settings-view");
    await settings.waitFor();
    await settings.getByText("0.1.0").waitFor();
    assert.equal(await page.locator(".app-shell-rail-button[aria-current=page]").getAttribute("aria-label"), t("shell.nav.settings"));
    await shoot(page, "settings", language);

    await page.locator(".app-shell-rail").getByRole("button", { name: t("shell.nav.reports"), exact: true }).click();
    const reports = page.locator(".reports-view");
    await reports.locator(".ui-list-row").nth(1).waitFor();
    assert.deepEqual(await rowNames(page, ".reports-view"), ["Ended 1", "Ended 2"]);
    await shoot(page, "reports", language);

    // The stand-in's frontend is https://localhost:<port>, outside the two domains an address may open.
    await reports.getByRole("button", { name: t("reports.viewReport"), exact: true }).first().click();
    await page.waitForFunction(() => window.__harness.logs.some(({ message }) => message.includes("openExternal: refused")));
    const opened = await page.evaluate(() => window.__harness.recorded.filter((entry) => entry.command === "plugin:shell|open"));
    assert.deepEqual(opened, []);
    const refusal = await page.evaluate(() => window.__harness.logs.find(({ message }) => message.includes("openExternal: refused")));
    assert.match(refusal.message, new RegExp(`${panel.standIn.origin}/session-report/`));
    await page.close();
  });
}
