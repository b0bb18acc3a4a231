// Right-to-left and tall scripts in the real application: the test build under Xvfb in Arabic and Japanese,
// driven through WebKitWebDriver against the service stand-in. WebKitGTK lays a time field out in the page's
// direction, so unless the field is kept left to right it draws 12:30 as "30:12": the test reads where the
// window draws the digits that change between two values. It lays a fieldset's legend across the box's border
// when it takes it for the fieldset's own, where the box cuts the glyphs of taller scripts off.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { artefacts, config } from "./support/app.mjs";
import { startDrivenApp } from "./support/drivenApp.mjs";
import { signInAndCreateSession } from "./support/hostSession.mjs";
import { waitFor } from "./support/wait.mjs";
import { capture, largestWindowTitled, savePng } from "./support/x11.mjs";

const identifier = "rtl-host@example.com";
const password = "rtl-pass-1";

let driven;

before(async () => {
  driven = await startDrivenApp({ prefix: "brevant-rtl-", identifier, password });
});

after(() => driven?.stop());

/** The mean x of the pixels that differ between two captures of one window, within rows `top` to `bottom`. */
function meanChangedX(first, second, top, bottom) {
  let sum = 0;
  let count = 0;
  for (let y = Math.max(0, top); y < Math.min(first.height, bottom); y += 1) {
    for (let x = 0; x < first.width; x += 1) {
      const at = (y * first.width + x) * 3;
      const difference = Math.abs(first.rgb[at] - second.rgb[at]) + Math.abs(first.rgb[at + 1] - second.rgb[at + 1]) + Math.abs(first.rgb[at + 2] - second.rgb[at + 2]);
      if (difference > 60) {
        sum += x;
        count += 1;
      }
    }
  }
  return count > 0 ? sum / count : null;
}

/** Reloads the control page in `language`; the mark set on the old page tells the two apart. */
async function reloadIn(session, language) {
  await session.run("localStorage.setItem('i18nextLng', a[0]); window.__beforeReload = true; setTimeout(() => location.reload(), 0); return null;", language);
  await waitFor(
    async () => {
      const ready = await session
        .run("return !window.__beforeReload && document.documentElement.lang === a[0] && Boolean(window.__BREVANT_TEST__?.stores.auth.hasChecked);", language)
        .catch(() => false);
      return ready || undefined;
    },
    30_000,
    `the page reloaded in ${language}`,
  );
}

/** Signs in when the page is not, and opens the workspace of a new session. */
async function openNewSession(session) {
  assert.ok(await signInAndCreateSession(session, { identifier, password, name: "RTL" }));
}

test("in Arabic the automatic turn-off's time field draws the hour left of the minute", { timeout: 150_000 }, async () => {
  await driven.launch();
  const { session } = driven;
  await reloadIn(session, "ar");
  assert.equal(await session.run("return document.documentElement.dir;"), "rtl");
  await openNewSession(session);

  const window = await waitFor(async () => largestWindowTitled(config.productName), 30_000, "the control window");
  const rows = await waitFor(
    async () =>
      (await session.run(
        `const field = document.querySelector('input[type="time"]');
         if (!field) return null;
         field.scrollIntoView({ block: "center" });
         const { top, bottom } = field.getBoundingClientRect();
         return { top: Math.floor(top), bottom: Math.ceil(bottom) };`,
      )) ?? undefined,
    30_000,
    "the automatic turn-off's time field",
  );
  const changed = (first, second) => meanChangedX(first, second, rows.top, rows.bottom);
  // The display lags the page: a capture counts once it differs from `previous` and the next one is the same.
  const settle = async (previous) => {
    let last = capture(window);
    return waitFor(
      async () => {
        await new Promise((resolve) => setTimeout(resolve, 300));
        const taken = capture(window);
        const steady = changed(last, taken) === null && changed(previous, taken) !== null;
        last = taken;
        return steady ? taken : undefined;
      },
      20_000,
      "the field drawn anew",
    );
  };
  const draw = async (value, previous) => {
    await session.run("document.querySelector('input[type=\"time\"]').value = a[0]; return null;", value);
    return settle(previous);
  };
  await new Promise((resolve) => setTimeout(resolve, 1000));
  // On a busy machine the display can still show the page from before the scroll when the first value is
  // drawn: the pair of captures counts once drawing 10:00 again gives the picture the first 10:00 gave.
  let base = await draw("10:00", capture(window));
  let hour;
  let back;
  for (let tries = 1; ; tries += 1) {
    hour = await draw("20:00", base);
    back = await draw("10:00", hour);
    if (changed(base, back) === null) break;
    assert.ok(tries < 5, "the field draws 10:00 the same way twice");
    base = back;
  }
  const minute = await draw("10:09", back);
  await mkdir(artefacts, { recursive: true });
  await savePng(join(artefacts, "rtl-turn-off-time-10-00.png"), base);
  await savePng(join(artefacts, "rtl-turn-off-time-20-00.png"), hour);
  await savePng(join(artefacts, "rtl-turn-off-time-10-09.png"), minute);
  const hourX = changed(base, hour);
  const minuteX = changed(back, minute);
  assert.ok(hourX !== null && minuteX !== null, `the changed digits are drawn (${hourX}, ${minuteX})`);
  assert.ok(hourX < minuteX, `the hour's digit is drawn left of the minute's: ${hourX} vs ${minuteX}`);
});

test("in Arabic and Japanese every section legend of the workspace lies within its box's padding, clear of the border", { timeout: 150_000 }, async () => {
  if (!driven.session) await driven.launch();
  const { session } = driven;
  for (const language of ["ar", "ja"]) {
    await reloadIn(session, language);
    await openNewSession(session);
    const legends = await waitFor(
      async () => {
        const found = await session.run(
          `return [...document.querySelectorAll("fieldset > legend")].map((legend) => {
             const box = legend.parentElement.getBoundingClientRect();
             const style = getComputedStyle(legend.parentElement);
             const border = parseFloat(style.borderTopWidth) + parseFloat(style.paddingTop);
             const glyphs = document.createRange();
             glyphs.selectNodeContents(legend);
             return { text: legend.textContent, inside: box.top + border,
                      legendTop: legend.getBoundingClientRect().top, glyphsTop: glyphs.getBoundingClientRect().top };
           });`,
        );
        return found.length >= 3 ? found : undefined;
      },
      30_000,
      `the workspace's section legends in ${language}`,
    );
    const window = await waitFor(async () => largestWindowTitled(config.productName), 30_000, "the control window");
    await session.run('document.querySelector("fieldset > legend").scrollIntoView({ block: "center" }); return null;');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await mkdir(artefacts, { recursive: true });
    await savePng(join(artefacts, `legends-${language}.png`), capture(window));
    for (const legend of legends) {
      assert.ok(
        legend.legendTop >= legend.inside && legend.glyphsTop >= legend.inside,
        `${language} "${legend.text}": drawn from ${legend.glyphsTop} (its box from ${legend.legendTop}), its fieldset's content from ${legend.inside}`,
      );
    }
  }
});
