// The driven launch against a fake driver: only a session the driver lost earns another launch; a page that
// never comes, a page that keeps refusing scripts and a session that cannot be made are reported at once.
import assert from "node:assert/strict";
import { test } from "node:test";

import { launchToControlPage } from "./support/drivenLaunch.mjs";

const LOST = "WebDriver POST /session/s1/execute/async: invalid session id: the session was closed";
const REFUSED = "WebDriver POST /session/s1/execute/async: unknown error: a load is in progress";

// A driver whose n-th launch gives a session answering the page's readiness with `pages[n]`: true (ready),
// false (not yet, for ever) or an error text the script is refused with.
function fakeDriver(pages) {
  const driver = { starts: 0, ends: 0, logged: [] };
  driver.launch = () =>
    launchToControlPage({
      start: async () => {
        const page = pages[driver.starts++];
        if (page instanceof Error) throw page;
        return {
          run: async () => {
            if (typeof page === "string") throw new Error(page);
            return page;
          },
        };
      },
      end: async () => {
        driver.ends += 1;
      },
      pageTimeoutMs: 500,
      log: (line) => driver.logged.push(line),
    });
  return driver;
}

test("a launch whose page does not come is reported, not launched again", async () => {
  const cases = [
    { name: "a page that never answers ready", pages: [false, true], error: /^timed out waiting for the control page's test object and sign-in check$/ },
    { name: "a page that keeps refusing scripts", pages: [REFUSED, true], error: /timed out waiting .*\(last refusal: .*unknown error: a load is in progress\)$/ },
    { name: "a session that cannot be made", pages: [new Error("WebDriver POST /session: session not created"), true], error: /session not created/ },
  ];
  for (const { name, pages, error } of cases) {
    const driver = fakeDriver(pages);
    await assert.rejects(driver.launch(), { message: error }, name);
    assert.deepEqual({ starts: driver.starts, ends: driver.ends }, { starts: 1, ends: 0 }, name);
  }
});

test("a session the driver lost is ended and the application launched again, three launches in all", async () => {
  const relaunched = fakeDriver([LOST, LOST, true]);
  await relaunched.launch();
  assert.deepEqual({ starts: relaunched.starts, ends: relaunched.ends }, { starts: 3, ends: 2 });
  assert.match(relaunched.logged.join("\n"), /the driver lost the launch's session .*invalid session id/);

  const lostThrice = fakeDriver([LOST, LOST, LOST, true]);
  await assert.rejects(lostThrice.launch(), { message: /invalid session id/ });
  assert.deepEqual({ starts: lostThrice.starts, ends: lostThrice.ends }, { starts: 3, ends: 2 });

  const hangAfterLoss = fakeDriver([LOST, false, true]);
  await assert.rejects(hangAfterLoss.launch(), { message: /^timed out waiting for the control page/ });
  assert.equal(hangAfterLoss.starts, 2);
});
