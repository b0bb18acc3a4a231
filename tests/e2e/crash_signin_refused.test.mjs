// The control window's web process dies while live and the reloaded page's tokens are refused, in the real
// application: the test build under Xvfb with WebKitGTK's mock microphone, driven through WebKitWebDriver
// against the service stand-in, whose user pool then refuses the host's tokens and their refresh. The page
// cannot take the session up; what the host needs is judged from outside (the driver's session ends with the
// old page): quit protection is on again while the session is live at the service, and the tray's Quit is
// refused rather than ending the application.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { appPid } from "./support/controlPanel.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
import { goLive, signInAndCreateSession } from "./support/hostSession.mjs";
import { chooseTrayItem, controlWebProcessOf } from "./support/session.mjs";
import { waitFor } from "./support/wait.mjs";

const identifier = "crash-refused@example.com";
const password = "crash-refused-1";
const name = "Refused after the crash";
// The reloaded page's start-up, sign-in check and first tries, with room for a slow machine.
const RELOAD_WAIT_MS = 60_000;

let driven;

const logCount = async (text) => (await driven.logLines()).filter((line) => line.includes(text)).length;

before(async () => {
  driven = await startDrivenApp({ prefix: "brevant-crash-refused-", identifier, password, extraEnv: { BREVANT_MOCK_CAPTURE: "1" } });
});

after(() => driven?.stop());

test("a page loaded anew whose tokens the service refuses keeps the live session protected from quitting", { timeout: 240_000 }, async () => {
  await driven.launch();
  const { session } = driven;
  const sessionId = await signInAndCreateSession(session, { identifier, password, name, open: false });
  assert.equal(await goLive(session, sessionId), "live");
  await waitFor(async () => ((await logCount("set_quit_protection: protected=true")) === 1 ? true : undefined), 10_000, "protection on");
  // The page that dies leaves the session's name for the page after it, which may never see a list of sessions.
  const recorded = JSON.parse(await session.run('return sessionStorage.getItem("brevant.hosting");'));
  assert.deepEqual([recorded.sessionId, recorded.sessionName], [sessionId, name]);

  await driven.control("PUT", "/settings/refresh", { mode: "refuse" });
  const { expired } = await driven.control("POST", "/tokens/expire", { identifier });
  assert.ok(expired > 0, "the host's tokens are refused from now");
  const pid = await appPid(driven);
  const web = await controlWebProcessOf(pid);
  assert.ok(web, "the control window has a web process");
  process.kill(web, "SIGKILL");
  await waitFor(async () => ((await logCount("set_quit_protection: protected=false (control page loaded)")) === 1 ? true : undefined), 30_000, "the page loaded anew");

  // Protection is on again before the sign-in is even checked, and stays on while the session cannot be taken up.
  await waitFor(async () => ((await logCount("set_quit_protection: protected=true")) === 2 ? true : undefined), RELOAD_WAIT_MS, "protection on again");
  await waitFor(async () => ((await logCount("hostingProtection: a hosted session is recorded; quit protection on")) === 2 ? true : undefined), RELOAD_WAIT_MS, "the reloaded page's protection");
  await waitFor(async () => ((await logCount("bootstrap: sign-in check answered")) === 1 ? true : undefined), RELOAD_WAIT_MS, "the reloaded page's sign-in check");
  chooseTrayItem(pid, "Quit");
  await waitFor(async () => ((await logCount("tray: quit (protected=true)")) === 1 ? true : undefined), 10_000, "the refused Quit");
  await new Promise((resolve) => setTimeout(resolve, 1_000));
  assert.equal(await driven.exitCode(), undefined, "the application still runs");
  assert.equal(await logCount("set_quit_protection: protected=false"), 1, "protection went off only with the page that died");
});
