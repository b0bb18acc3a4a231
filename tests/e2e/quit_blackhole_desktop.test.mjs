// Leaving a live session while the venue's network is a blackhole that drops what it carries, in the real
// application: the test build under Xvfb with WebKitGTK's mock microphone against the service stand-in. The
// workspace's Exit hosting waits for the service, says so, and ends unconfirmed with Try again, the session
// still this computer's; the tray's Quit then asks, "End sessions & quit" says that it waits for the service and
// ends offering "Quit anyway", which ends the application while the network is still out. Read as drawn: the
// texts WebDriver sees shown, and a screenshot of each step.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { artefacts } from "./support/app.mjs";
import { button, chooseInQuitDialog, chooseInQuitDialogToEnd, click, panel, quitDialog, quitViaTray, waitForText } from "./support/controlPanel.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
import { goLive, signInAndCreateSession } from "./support/hostSession.mjs";

const identifier = "blackhole-quit@example.com";
const password = "blackhole-pass-1";
const shots = join(artefacts, "quit-blackhole");
// A release's time limit (10 s) and room for a loaded machine; far shorter than the blackhole.
const RELEASE_WAIT_MS = 30_000;
const BLACKHOLE_MS = 300_000;

let driven;

const status = `${panel("session-workspace-live")}//*[contains(@class, 'session-workspace-status')]`;
const lifecycle = (sessionId) =>
  driven.session.run(
    `const lifecycle = window.__BREVANT_TEST__.getLifecycleController(a[0]);
     return { ...lifecycle.status, owned: lifecycle.hasHostOwnership };`,
    sessionId,
  );

async function shot(name) {
  await mkdir(shots, { recursive: true });
  await writeFile(join(shots, `${name}.png`), await driven.session.screenshot());
}

before(async () => {
  driven = await startDrivenApp({ prefix: "brevant-quit-blackhole-", identifier, password, extraEnv: { BREVANT_MOCK_CAPTURE: "1", GIO_USE_NETWORK_MONITOR: "base" } });
});

after(() => driven?.stop());

test("Exit hosting and End sessions & quit in a blackhole say that they wait for the service, and end where the host can act", { timeout: 240_000 }, async () => {
  await driven.launch();
  const { session } = driven;
  const sessionId = await signInAndCreateSession(session, { identifier, password, name: "Quit in a blackhole" });
  assert.equal(await goLive(session, sessionId), "live");
  await driven.control("POST", "/network/blackhole", { ms: BLACKHOLE_MS, drops: true });

  await click(session, button("Exit hosting", panel("session-workspace-live")), "Exit hosting");
  await waitForText(session, status, "Waiting for the service to answer…");
  await shot("exit-waiting");
  await waitForText(session, status, "Action needed", RELEASE_WAIT_MS);
  await waitForText(session, panel("session-workspace-live"), "Exit unconfirmed; HOST ownership remains protected");
  assert.deepEqual((({ phase, owned, busy }) => [phase, owned, busy])(await lifecycle(sessionId)), ["release-unconfirmed", true, false]);
  await shot("exit-unconfirmed");

  await quitViaTray(driven, { hosting: true });
  await chooseInQuitDialog(session, "End sessions & quit");
  await waitForText(session, `${quitDialog}//*[@role="status"]`, "Releasing this computer's sessions: waiting for the service to answer…");
  await shot("quit-waiting");
  const refusal = await waitForText(session, `${quitDialog}//*[@role="alert"]`, "could not release", RELEASE_WAIT_MS);
  assert.match(refusal, /stay open at the service until they time out/);
  await shot("quit-anyway");
  assert.equal((await driven.control("GET", "/network")).fault, "blackhole", "the network is still out");
  assert.equal(await chooseInQuitDialogToEnd(driven, "Quit anyway"), "0");
  await driven.endLaunch();
});
