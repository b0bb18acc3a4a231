// The sign-in lost while live, in the real application: the test build under Xvfb with WebKitGTK's mock
// microphone, driven through WebKitWebDriver against the service stand-in, whose user pool refuses to
// refresh the host's tokens. The host is told, cannot release the session while signed out but may quit
// anyway, signs in again without losing the session, releases it, and quits.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { artefacts } from "./support/app.mjs";
import {
  button,
  chooseInQuitDialog,
  chooseInQuitDialogToEnd,
  click,
  panel,
  quitDialog,
  quitViaTray,
  startSession,
  typeInto,
  waitForText,
  withRole,
} from "./support/controlPanel.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
import { createSession } from "./support/hostSession.mjs";
import { waitFor } from "./support/wait.mjs";

const identifier = "lost-sign-in@example.com";
const password = "lost-pass-1";
const shots = join(artefacts, "signin-lost");
// Two heartbeat periods and some.
const BEAT_WAIT_MS = 70_000;

let driven;

const lastSeq = () => driven.lastSeq();
/** The times this launch switched quit protection off on its own (not at a page load). */
const protectionOffCount = async () =>
  (await driven.logLines()).filter((line) => line.endsWith("set_quit_protection: protected=false")).length;
const beats = async (since, connectionId) =>
  (await driven.records("graphql", since)).filter(
    (record) => record.operation === "Heartbeat" && record.variables?.input?.connectionId === connectionId,
  );
const lifecycle = (sessionId) =>
  driven.session.run(
    `const lifecycle = window.__BREVANT_TEST__.getLifecycleController(a[0]);
     return { ...lifecycle.status, owned: lifecycle.hasHostOwnership };`,
    sessionId,
  );
const status = `${panel("session-workspace-live")}//*[contains(@class, 'session-workspace-status')]`;

async function shot(name) {
  await mkdir(shots, { recursive: true });
  await writeFile(join(shots, `${name}.png`), await driven.session.screenshot());
}

/** Signs in on the sign-in screen with the e-mail address and the account's password. */
async function signInOnScreen() {
  const { session } = driven;
  await typeInto(session, "Email Address", identifier);
  await click(session, button("Sign in"), "Sign in");
  await typeInto(session, "Password", password);
  await click(session, button("Sign in"), "the password's Sign in");
}

before(async () => {
  driven = await startDrivenApp({ prefix: "brevant-signin-lost-", identifier, password, extraEnv: { BREVANT_MOCK_CAPTURE: "1" } });
});

after(() => driven?.stop());

/** Runs a case; on a failure, keeps a screenshot and tells what the page and the log held. */
async function diagnosed(run) {
  try {
    await run();
  } catch (error) {
    await shot("failure").catch(() => undefined);
    const state = await driven.session
      ?.run("const { auth } = window.__BREVANT_TEST__.stores; return { signedIn: auth.isAuthenticated, expired: auth.sessionExpired, error: auth.error, owners: window.__BREVANT_TEST__.listOwningControllers().map((owner) => owner.status) };")
      .catch(() => undefined);
    console.log(`# at the failure: ${JSON.stringify(state)}\n# ${(await driven.logLines()).slice(-40).join("\n# ")}`);
    throw error;
  }
}

/**
 * Launches, signs in on the screen, goes live in a new session's workspace and has the pool refuse the next
 * refresh; answers once the host is told the sign-in has ended.
 */
async function liveThenSignInLost(name) {
  await driven.launch();
  const { session } = driven;
  // Tokens of ten seconds, which the client refreshes once they have five left: a refusal shows at the first
  // call after that, at the latest the beat after next.
  await driven.control("PUT", "/settings/token-lifetime", { seconds: 10 });
  await driven.control("PUT", "/settings/refresh", { mode: "ok" });
  await signInOnScreen();
  await waitForText(session, "//h1", "Welcome back");
  const sessionId = await createSession(session, name);
  await startSession(session);
  const connectionId = await session.run("return window.__BREVANT_TEST__.stores.heartbeat.currentConnectionId;");

  // The pool refuses the refresh: the next beat finds the sign-in gone, and the host is told.
  await driven.control("PUT", "/settings/refresh", { mode: "refuse" });
  await driven.beatNow(connectionId);
  const notice = await waitForText(session, withRole("dialog"), "Session Expired", BEAT_WAIT_MS);
  assert.match(notice, /The session you are hosting stays live\./);
  return { sessionId, connectionId };
}

/** The tray's Quit, then a way out that cannot release the session while signed out: quitting anyway is offered. */
async function quitRefusedForTheSession(choice) {
  const { session } = driven;
  await quitViaTray(driven, { hosting: true });
  await chooseInQuitDialog(session, choice);
  const refusal = await waitForText(session, `${quitDialog}//*[@role="alert"]`, "could not release");
  assert.match(refusal, /stay open at the service until they time out/);
}

test("a sign-in lost while live: the host is told, signs in again keeping the session, releases it and quits", { timeout: 240_000 }, () =>
  diagnosed(async () => {
    const { sessionId, connectionId } = await liveThenSignInLost("Sign-in lost");
    const { session } = driven;
    await shot("notice");
    await quitRefusedForTheSession("Exit hosting & quit");
    await shot("quit-anyway");
    await chooseInQuitDialog(session, "Cancel");
    assert.deepEqual((({ phase, owned }) => [phase, owned])(await lifecycle(sessionId)), ["release-unconfirmed", true]);

    // Signing in again brings the session's workspace back, still this computer's; the beats go through again.
    await driven.control("PUT", "/settings/refresh", { mode: "ok" });
    await click(session, button("Sign in again"), "Sign in again");
    await signInOnScreen();
    await waitForText(session, status, "Action needed");
    const signedInAt = await lastSeq();
    await driven.beatNow(connectionId);
    await waitFor(
      async () => ((await beats(signedInAt, connectionId)).some((beat) => beat.status === 200 && beat.errors.length === 0) ? true : undefined),
      BEAT_WAIT_MS,
      "a beat after signing in again",
    );

    // The release goes through now, and quitting completes.
    await click(session, button("Try again", panel("session-workspace-live")), "Try again");
    await waitForText(session, status, "Ended");
    assert.deepEqual((({ phase, owned }) => [phase, owned])(await lifecycle(sessionId)), ["ended", false]);
    await waitFor(async () => ((await protectionOffCount()) === 1 ? true : undefined), 10_000, "protection off");
    await quitViaTray(driven);
    assert.equal(await waitFor(() => driven.exitCode(), 30_000, "the exit"), "0");
    await driven.endLaunch();
  }),
);

test("a sign-in lost while live never keeps the application from quitting: quit anyway leaves the session open", { timeout: 240_000 }, () =>
  diagnosed(async () => {
    await liveThenSignInLost("Sign-in lost, quit anyway");
    await quitRefusedForTheSession("End sessions & quit");
    assert.equal(await chooseInQuitDialogToEnd(driven, "Quit anyway"), "0");
    assert.equal(await protectionOffCount(), 1);
    await driven.endLaunch();
  }),
);
