// A click that ends the application, against a fake driven application: the click's answer may be lost with the
// application, and only an application that goes on running makes a failed click a failure.
import assert from "node:assert/strict";
import { test } from "node:test";

import { clickToEndApp } from "./support/endingClick.mjs";

// What WebKitWebDriver answers a click whose application ended before the click was answered.
const GONE = "WebDriver POST /session/s1/element/e1/click: unknown error: ";

// An application that ends `endsAfterMs` after the click (never when null), whose driver answers the click with
// `clickError` (or nothing).
function fakeDriven({ clickError = null, endsAfterMs = 0 }) {
  let exitCode;
  return {
    session: {
      click: async () => {
        if (endsAfterMs !== null) setTimeout(() => (exitCode = "0"), endsAfterMs);
        if (clickError) throw new Error(clickError);
        return null;
      },
    },
    exitCode: async () => exitCode,
  };
}

test("a click that ends the application answers its exit code, whether the driver answered the click or not", async () => {
  for (const clickError of [null, GONE, "WebDriver POST /session/s1/element/e1/click: invalid session id: "]) {
    assert.equal(await clickToEndApp(fakeDriven({ clickError, endsAfterMs: 200 }), "e1", "Quit anyway", 5_000), "0", String(clickError));
  }
});

test("a click that fails while the application goes on fails, naming the click's failure", async () => {
  const driven = fakeDriven({ clickError: "WebDriver POST /session/s1/element/e1/click: element not interactable: ", endsAfterMs: null });
  await assert.rejects(
    clickToEndApp(driven, "e1", "Quit anyway", 300),
    /^Error: "Quit anyway" could not be clicked and the application did not end: .*element not interactable/,
  );
  await assert.rejects(clickToEndApp(fakeDriven({ endsAfterMs: null }), "e1", "Quit anyway", 300), /timed out waiting for the exit after "Quit anyway"/);
});
