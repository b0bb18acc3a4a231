// The real application saves what its page downloads (the share dialog's QR image is one) in the user's
// download directory: names past the file system's limit are cut, a taken name gets a copy number that fits,
// and a name the page leaves empty gets a plain one. None of it holds up the window.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readdir } from "node:fs/promises";
import { join } from "node:path";

import { startDrivenApp } from "./support/drivenApp.mjs";
import { waitFor } from "./support/wait.mjs";

const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

let driven;

before(async () => {
  driven = await startDrivenApp({ prefix: "brevant-download-", identifier: "download-host@example.com", password: "download-pass-1" });
  await driven.launch();
});

after(() => driven?.stop());

// Clicks a detached anchor with the download name, as the share dialog does.
const download = (name) =>
  driven.session.run(
    `const anchor = document.createElement("a"); anchor.href = a[0]; anchor.download = a[1]; anchor.click(); return true;`,
    PNG,
    name,
  );

const saved = async () => (await readdir(join(driven.home.home, "Downloads")).catch(() => [])).sort();

async function waitForSaved(count) {
  return waitFor(async () => {
    const names = await saved();
    const lines = await driven.logLines();
    const finished = lines.filter((line) => line.includes("download: saved ")).length;
    return names.length === count && finished === count ? names : undefined;
  }, 30_000, `${count} saved downloads`);
}

test("long, taken and empty download names are saved under names that fit, and the window answers meanwhile", async () => {
  const long = `session-${"x".repeat(300)}-qr.png`;
  const full = `${"f".repeat(251)}.png`; // 255 bytes: its copy must be cut to fit
  await download(long);
  await waitForSaved(1);
  await download(full);
  await waitForSaved(2);
  await download(full);
  await waitForSaved(3);
  await download("");
  const names = await waitForSaved(4);

  assert.deepEqual(names, [
    "download.png",
    `${"f".repeat(247)} (1).png`,
    full,
    `session-${"x".repeat(243)}.png`,
  ].sort());
  for (const name of names) assert.ok(Buffer.byteLength(name) <= 255, name);
  assert.equal(await driven.session.run("return 6 * 7"), 42, "the page still answers");
});
