// The control panel as a host uses it, through a WebDriver session on the control window: every step is a
// click or keystroke on what the host sees (texts, labels, roles), and each waits for the screen it leads to.
import { readFile } from "node:fs/promises";

import { processesWithHome } from "./processes.mjs";
import { clickToEndApp } from "./endingClick.mjs";
import { chooseTrayItem } from "./session.mjs";
import { waitFor } from "./wait.mjs";

const STEP_MS = 30_000;

/** A text as an XPath literal (XPath 1.0 has no escapes). */
export function literal(text) {
  if (!text.includes('"')) return `"${text}"`;
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text.split('"').map((part) => `"${part}"`).join(`, '"', `)})`;
}

/** A button read as `label` (its text or its accessible name), inside the element matched by `within`. */
export const button = (label, within = "") =>
  `${within}//button[normalize-space(.)=${literal(label)} or @aria-label=${literal(label)}]`;
/** The control (input, select) of the field labelled `label`, inside the element matched by `within`. */
export const field = (label, within = "") => `${within}//*[@id=${within}//label[normalize-space(.)=${literal(label)}]/@for]`;
/** An element of role `role` whose text holds `text`. */
export const withRole = (role, text = "") => `//*[@role=${literal(role)}][contains(normalize-space(.), ${literal(text)})]`;
export const dialog = (title) => `//*[@role="dialog"][.//*[contains(@class, "ui-dialog-title")][normalize-space(.)=${literal(title)}]]`;
export const panel = (testId) => `//*[@data-testid=${literal(testId)}]`;

/** Waits for the element matched by `xpath` and answers its handle. */
export function waitForElement(session, xpath, what = xpath, timeoutMs = STEP_MS) {
  return waitFor(() => session.find(xpath, "xpath").catch(() => undefined), timeoutMs, what);
}

/** Waits until some element matched by `xpath` shows a text that holds `text`; answers that text. */
export function waitForText(session, xpath, text, timeoutMs = STEP_MS) {
  return waitFor(
    async () => {
      for (const element of await session.findAll(xpath, "xpath")) {
        const shown = await session.text(element).catch(() => "");
        if (shown.includes(text)) return shown;
      }
      return undefined;
    },
    timeoutMs,
    `"${text}" in ${xpath}`,
  );
}

/** Scrolls the element matched by `xpath` into the middle of the view, for a screenshot to show it. */
export const show = (session, xpath) =>
  session.run(
    "document.evaluate(a[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue?.scrollIntoView({ block: 'center' });",
    xpath,
  );

export async function click(session, xpath, what) {
  await session.click(await waitForElement(session, xpath, what));
}

/** Types into the field labelled `label`, after emptying it. */
export async function typeInto(session, label, text, within = "") {
  const box = await waitForElement(session, field(label, within), `the field "${label}"`);
  await session.clear(box);
  await session.type(box, text);
}

/** Chooses the option shown as `option` in the menu of the field labelled `label`. */
export async function choose(session, label, option, within = "") {
  await click(session, `${field(label, within)}/option[normalize-space(.)=${literal(option)}]`, `"${option}" in "${label}"`);
}

/** The one-time code the stand-in sent last to `identifier`. */
export const sentCode = async (driven, identifier) =>
  (await waitFor(() => driven.control("GET", `/code?identifier=${encodeURIComponent(identifier)}`).catch(() => undefined), STEP_MS, "the one-time code")).code;

/**
 * Signs in with the e-mail address and the one-time code the stand-in sent. With `wrongCodeFirst`, a code one
 * digit off is tried first and `onRefused` is called with the error shown.
 */
export async function signInByCode(driven, identifier, { wrongCodeFirst = false, onRefused = async () => {} } = {}) {
  const { session } = driven;
  await typeInto(session, "Email Address", identifier);
  await click(session, button("Sign in"), "Sign in");
  await waitForElement(session, field("One-time code"), "the code form");
  const code = await sentCode(driven, identifier);
  if (wrongCodeFirst) {
    await typeInto(session, "One-time code", code.slice(0, -1) + ((Number(code.at(-1)) + 1) % 10));
    await click(session, button("Verify code"), "Verify code");
    await onRefused(await waitForText(session, withRole("alert"), "Invalid code"));
  }
  await typeInto(session, "One-time code", code);
  await click(session, button("Verify code"), "Verify code");
  await waitForText(session, "//h1", "Welcome back");
}

/**
 * Creates a session in the new-session dialog: the venue (when the host has several), the name as typed (its
 * tags expand) and the source language. Answers the session's name as the workspace shows it, once shown.
 */
export async function createSessionViaDialog(session, { venue, name, language }) {
  await click(session, button("Create session", "//*[contains(@class, 'hosted-session-list-welcome')]"), "Create session");
  if (venue) await click(session, button(venue, dialog("Your venues")), `the venue "${venue}"`);
  const form = dialog("Create session");
  await typeInto(session, "Session name", name, form);
  await choose(session, "Source language", language, form);
  await click(session, button("Create session", form), "the form's Create session");
  const heading = await waitForText(session, "//h2[contains(@class, 'session-workspace-heading')]", "Session: ");
  return heading.slice(heading.indexOf("Session: ") + "Session: ".length).trim();
}

/** From anywhere in the sessions page or a workspace: back to the lists, then opens the session named `name`. */
export async function openWorkspace(session, name) {
  const back = await session.find(button("Back", "//*[contains(@class, 'session-workspace-toolbar')]"), "xpath").catch(() => undefined);
  if (back) await session.click(back);
  await click(session, button("All", "//*[contains(@class, 'filter-segment')]"), "the All filter");
  await click(session, button(`Open ${name}`), `Open ${name}`);
  await waitForText(session, "//h2[contains(@class, 'session-workspace-heading')]", `Session: ${name}`);
}

/** Start Session in the workspace; waits until the live panel reads "Live". */
export async function startSession(session, timeoutMs = 60_000) {
  await click(session, button("Start Session", panel("session-workspace-live")), "Start Session");
  await waitForText(session, `${panel("session-workspace-live")}//*[contains(@class, 'session-workspace-status')]`, "Live", timeoutMs);
}

/** Adds a caption overlay in `language` (as the menu names it) through the overlays panel's form. */
export async function addCaptionOverlay(session, language) {
  const overlays = panel("session-workspace-overlays");
  await choose(session, "Overlay type", "Captions", overlays);
  await choose(session, "Caption language", language, overlays);
  await click(session, button("Add overlay", overlays), "Add overlay");
}

/** Clicks the OBS panel's copy button of the composite browser-source address; answers the address shown. */
export async function copyCompositeUrl(session) {
  const obs = `//section[@aria-label="OBS / vMix"]`;
  const copyable = `${obs}//*[contains(@class, 'ui-copyable')][.//h4[normalize-space(.)="Composite URL"]]`;
  const shown = await session.property(await waitForElement(session, `${copyable}//code`, "the composite address"), "textContent");
  await click(session, button("Copy URL", copyable), "Copy URL");
  return shown;
}

/** The pid of the application the driver started in the driven home. */
export async function appPid(driven) {
  for (const pid of await processesWithHome(driven.home.home)) {
    const command = (await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "")).trim();
    if (command === "brevant-overlay") return pid;
  }
  throw new Error("the application is not running");
}

export const quitDialog = dialog("Quit with live sessions?");

/** Quit from the tray menu; while sessions are hosted, waits for the quit dialog it brings up. */
export async function quitViaTray(driven, { hosting = false } = {}) {
  chooseTrayItem(await appPid(driven), "Quit");
  if (hosting) await waitForElement(driven.session, quitDialog, "the quit dialog");
}

/** One of the quit dialog's choices after which the application goes on ("Cancel", a quit that cannot release). */
export const chooseInQuitDialog = (session, choice) => click(session, button(choice, quitDialog), choice);

/** One of the quit dialog's choices that ends the application ("Quit anyway", ...); answers its exit code. */
export const chooseInQuitDialogToEnd = async (driven, choice) =>
  clickToEndApp(driven, await waitForElement(driven.session, button(choice, quitDialog), choice), choice);
