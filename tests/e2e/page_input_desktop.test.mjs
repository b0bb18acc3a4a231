// What a page may send the native side, in the real application (the test build under Xvfb, driven through
// WebKitWebDriver against the service stand-in): from the control window and from a caption window, messages
// nested 300,000 deep under a command's arguments (a granted command's, a refused one's and an unknown one's),
// a message of 10 MB and a long text where a boolean goes are each answered with a short refusal, and the
// application goes on answering.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { config } from "./support/app.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
import { signInAndCreateSession } from "./support/hostSession.mjs";
import { waitFor } from "./support/wait.mjs";

const identifier = "page-input-host@example.com";
const password = "page-input-pass-1";
const WAIT_MS = 30_000;
// Granted to both windows, granted to the control window alone (ending the application), granted to none, and
// no command at all.
const COMMANDS = ["set_click_through", "exit_app", "keychain_clear", "no_such_command"];
const TOO_DEEP = "the bridge message nests deeper than 128 levels";

let driven;

/** Page side: posts each hostile message past the bridge's invoke and answers what came back, then a plain call's answer. */
const HOSTILE = `
  const channel = window.webkit.messageHandlers.brevant;
  const post = async (text) => JSON.parse(await channel.postMessage(text));
  const deep = "[".repeat(300000) + "]".repeat(300000);
  const deepAnswers = {};
  for (const command of a[0]) {
    deepAnswers[command] = await post(\`{"command":\${JSON.stringify(command)},"args":{"enabled":\${deep}}}\`);
  }
  const tooLarge = await post(JSON.stringify({ command: "set_click_through", args: { enabled: "y".repeat(10000000) } }));
  const longText = await post(JSON.stringify({ command: "set_click_through", args: { enabled: "y".repeat(1000000) } }));
  const name = await window.__BREVANT_BRIDGE__.invoke("plugin:app|name");
  return { deepAnswers, tooLarge, longText, name };`;

async function expectShortRefusals(what) {
  const started = Date.now();
  const seen = await driven.session.run(HOSTILE, COMMANDS);
  for (const command of COMMANDS) assert.deepEqual(seen.deepAnswers[command], { error: TOO_DEEP }, `${what}: ${command}`);
  const tooLargeBytes = JSON.stringify({ command: "set_click_through", args: { enabled: "y".repeat(10000000) } }).length;
  assert.deepEqual(seen.tooLarge, { error: `the bridge message is too large: ${tooLargeBytes} bytes, at most 1048576` }, what);
  assert.equal(
    seen.longText.error,
    `invalid args \`enabled\` for command \`set_click_through\`: invalid type: string "${"y".repeat(64)}"… (1000000 bytes), expected a boolean`,
    what,
  );
  assert.equal(seen.name, config.productName, `${what}: the application answers afterwards`);
  assert.equal(await driven.exitCode(), undefined, `${what}: the application ended (${Date.now() - started} ms in)`);
}

before(async () => {
  driven = await startDrivenApp({ prefix: "brevant-page-input-", identifier, password });
  await driven.launch();
});
after(() => driven?.stop());

test("deep, huge and long messages from the control window and a caption window are refused shortly", { timeout: 240_000 }, async () => {
  const { session } = driven;
  const [control] = await session.windowHandles();
  await expectShortRefusals("the control window");

  const sessionId = await signInAndCreateSession(session, { identifier, password, name: "Page input", open: false });
  const overlayId = await session.run(
    `const added = await window.__BREVANT_TEST__.getOverlayOrchestration().addOverlay(a[0], "en", "translation", {});
     return added.overlayId;`,
    sessionId,
  );
  await waitFor(async () => {
    for (const handle of await session.windowHandles()) {
      if (handle === control) continue;
      await session.switchToWindow(handle);
      if ((await session.run("return location.search")).includes(`overlayId=${overlayId}`)) return handle;
    }
    return undefined;
  }, WAIT_MS, "the caption window");
  await expectShortRefusals("a caption window");

  await session.switchToWindow(control);
  assert.equal(await session.run("return window.__BREVANT_BRIDGE__.invoke('obs_get_server_info').then((info) => typeof info.port);"), "number");
});
