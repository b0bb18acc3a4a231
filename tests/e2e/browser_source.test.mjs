// The real browser-source page in Chromium, as OBS Studio's browser source runs it: the native overlay server
// serves the application's embedded interface, the test publishes frames through the server's own command
// operations, and the page is judged by what it draws.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { chromium } from 'playwright-core';

import { chromiumOptions, startOverlayServer } from './support/overlayServer.mjs';
import { waitFor } from './support/wait.mjs';

const root = path.resolve(import.meta.dirname, '../..');
const serverPath =
  process.env.OVERLAY_APP_ASSETS_SERVER ?? path.join(root, 'build/tests/native/overlay_app_assets_server');
const artifacts = path.join(root, 'build/e2e-artifacts/browser-source');
// Generous: the machine may be busy; a fault shows as a wait that never ends.
const WAIT_MS = 30_000;

let server;
let port;
let browser;

const command = (value) => server.command(value);

const COMPOSITION = {
  languages: ['en'], showCaptions: true, showFlags: false, showViewerCount: false, showLanguageStats: false,
  showSessionInfo: false, showQr: false, customText: '',
};

// A config frame as the control window publishes it for a default caption overlay.
function configFrame(tabId, overlayId, appearance = {}) {
  return {
    tabId, overlayId, sessionId: 's1', type: 'config', overlayType: 'translation', language: 'en',
    composition: COMPOSITION, appearance, position: { preset: 'bottom-left', x: 80, y: 80, verticalAnchor: 'bottom' },
    geometry: { width: 1280, height: 360 }, obsSize: { preset: 'caption', width: 1920, height: 280 },
    locked: true, demo: false, rtlLanguages: [], windowPosition: null,
  };
}

const caption = (tabId, resultId, translatedText, isPartial = false) => ({
  tabId, overlayId: 'o1', sessionId: 's1', type: 'translation', resultId, translatedText, isPartial,
  targetLanguage: 'en', originalText: translatedText,
});

const publish = (frame) => command({ cmd: 'publish', frame });

// The server's reply when every place is taken, as a browser source's request for a part may get it.
const BUSY = { status: 503, contentType: 'text/plain; charset=utf-8', body: 'Busy' };

before(async () => {
  await mkdir(artifacts, { recursive: true });
  server = await startOverlayServer(serverPath, 'overlay_app_assets_server');
  ({ port } = server);
  const topics = [['shot', 'o1'], ['load', 'o1'], ['busy', 'o1'], ['heal', 'o1'], ['layers', 'o1'], ['layers', 'o2'], ['stale', 'o1'], ['policy', 'o1'], ['quiet', 'o1'], ['quiet', 'o2'], ['full', 'o1'], ['late', 'o1'], ['sizes', 'o1'], ['sizes', 'o2'], ['sizes', 'o3'], ['sizes', 'o4'], ['crowded', 'o1']];
  for (const [tabId, overlayId] of topics) {
    await command({ cmd: 'register', topic: { tabId, overlayId, sessionId: 's1' } });
  }
  browser = await chromium.launch(chromiumOptions);
});

after(async () => {
  await browser?.close();
  server?.stop();
});

async function openSource(address, { clock = false } = {}) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  if (clock) await page.clock.install();
  const response = await page.goto(`http://127.0.0.1:${port}${address}`);
  assert.equal(response.status(), 200, address);
  await page.waitForSelector('[data-testid="obs-browser-source-root"]', { state: 'attached' });
  return page;
}

const lines = (page) => page.$$eval('.caption-viewport__line', (found) => found.map((line) => line.textContent));

async function waitForLines(page, expected) {
  await waitFor(async () => {
    // A page that reloads itself (a placeholder turning into the browser source) has no lines meanwhile.
    const shown = await lines(page).catch(() => undefined);
    return JSON.stringify(shown) === JSON.stringify(expected) ? shown : undefined;
  }, WAIT_MS, `the lines ${JSON.stringify(expected)}`);
}

const boxOf = (page) =>
  page.$eval('.caption-viewport', (box) => {
    const { left, top, right, bottom, width, height } = box.getBoundingClientRect();
    return { left, top, right, bottom, width, height };
  });

// Reads a screenshot back in a blank page: corner colours, the box's ground, the darkest pixel inside the box,
// and how many pixels outside the box are not fully transparent.
async function analyse(png, box) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(async ({ data, box }) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const { data: rgba, width, height } = context.getImageData(0, 0, image.width, image.height);
      const at = (x, y) => Array.from(rgba.slice((y * width + x) * 4, (y * width + x) * 4 + 4));
      let darkest = 255;
      let opaqueOutside = 0;
      for (let y = 0, i = 0; y < height; y += 1) {
        for (let x = 0; x < width; x += 1, i += 4) {
          if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) {
            darkest = Math.min(darkest, 0.2126 * rgba[i] + 0.7152 * rgba[i + 1] + 0.0722 * rgba[i + 2]);
          } else if (rgba[i + 3] > 0) {
            opaqueOutside += 1;
          }
        }
      }
      return {
        size: [width, height],
        corners: [at(0, 0), at(width - 1, 0), at(0, height - 1), at(width - 1, height - 1)],
        ground: at(box.left + 8, box.bottom - 8),
        darkest: Math.round(darkest),
        opaqueOutside,
      };
    }, { data: png.toString('base64'), box });
  } finally {
    await page.close();
  }
}

function assertNear(actual, expected, what) {
  assert.ok(actual.every((value, index) => Math.abs(value - expected[index]) <= 2), `${what}: ${actual} vs ${expected}`);
}

test('config, partial and final frames render on the composite and overlay address, placed and coloured', async () => {
  const composite = await openSource('/tab/shot?bg=chroma%3D00FF00');
  const single = await openSource('/tab/shot/overlay/o1?bg=chroma%3D00FF00');
  await publish(configFrame('shot', 'o1'));
  await publish(caption('shot', 'r1', 'Good morning and', true));
  for (const page of [composite, single]) await waitForLines(page, ['Good morning and|']);
  await publish(caption('shot', 'r1', 'Good morning, and welcome.'));
  for (const page of [composite, single]) await waitForLines(page, ['Good morning, and welcome.']);

  for (const [name, page] of [['composite', composite], ['overlay', single]]) {
    const box = await boxOf(page);
    assert.deepEqual(box, { left: 80, top: 503, right: 1280, bottom: 640, width: 1200, height: 137 }, name);
    const png = await page.screenshot({ path: path.join(artifacts, `${name}-chroma.png`) });
    const picture = await analyse(png, box);
    assert.deepEqual(picture.size, [1280, 720]);
    for (const corner of picture.corners) assertNear(corner, [0, 255, 0, 255], `${name} corner`);
    assertNear(picture.ground, [216, 246, 211, 255], `${name} ground`);
    assert.ok(picture.darkest < 60, `${name}: dark text inside the box (darkest ${picture.darkest})`);
  }
  await composite.close();
  await single.close();

  const transparent = await openSource('/tab/shot');
  await waitForLines(transparent, ['Good morning, and welcome.']);
  const box = await boxOf(transparent);
  const png = await transparent.screenshot({ omitBackground: true, path: path.join(artifacts, 'composite-transparent.png') });
  const picture = await analyse(png, box);
  assert.equal(picture.opaqueOutside, 0, 'everything outside the box is transparent');
  assertNear(picture.ground, [245, 245, 240, 224], 'ground at 0.88 over nothing');
  await transparent.close();
});

const NOTHING_SHOWN = { ...COMPOSITION, languages: [], showCaptions: false };
const SMALLEST = { preset: 'custom', width: 1920, height: 160 };
const place = (preset, y) => ({ preset, x: 80, y, verticalAnchor: preset.startsWith('top') ? 'top' : 'bottom' });

// Each overlay with the size the OBS panel gives it for its place and content (its OBS size, made taller to hold
// it), that size chosen as small as it goes where the content is not captions: then the size is the content's.
const SIZED = [
  ['a caption box placed above another', 'o1', { position: place('bottom-left', 240) }, [1920, 393]],
  ['two caption boxes', 'o2', { composition: { ...COMPOSITION, languages: ['en', 'es'] } }, [1920, 378]],
  ['a QR code with its text', 'o3', {
    overlayType: 'qr', composition: { ...NOTHING_SHOWN, showQr: true, customText: 'Scan to follow' }, position: place('bottom-left', 240),
    obsSize: SMALLEST, stats: { viewerCount: 0, joinUrl: 'https://join.example/s1' },
  }, [1920, 511]],
  ['flags with their counts', 'o4', {
    overlayType: 'flags', composition: { ...NOTHING_SHOWN, showFlags: true, showLanguageStats: true }, position: place('top-left', 80),
    obsSize: SMALLEST, stats: { viewerCount: 5, languages: [{ code: 'es', flag: '🇪🇸', count: 3 }, { code: 'fr', flag: '🇫🇷', count: 2 }] },
  }, [1920, 186]],
];

test('an overlay in a source of the size the panel gives it is drawn whole at its place', async () => {
  for (const [name, overlayId, settings, [width, height]] of SIZED) {
    await publish({ ...configFrame('sizes', overlayId), ...settings });
    const page = await browser.newPage({ viewport: { width, height } });
    await page.goto(`http://127.0.0.1:${port}/tab/sizes/overlay/${overlayId}`);
    const drawn = await waitFor(
      () => page.$eval('.overlay-window__placement', (block) => {
        const images = [...block.querySelectorAll('img')];
        if (block.children.length === 0 || images.some((image) => !image.complete || image.naturalWidth === 0)) return undefined;
        const { left, top, right, bottom } = block.getBoundingClientRect();
        return { left, top, right, bottom };
      }).catch(() => undefined),
      WAIT_MS,
      `${name} drawn`,
    );
    await page.screenshot({ path: path.join(artifacts, `sized-${overlayId}.png`) });
    assert.ok(drawn.top >= 0 && drawn.left >= 0 && drawn.right <= width && drawn.bottom <= height, `${name} in ${width} x ${height}: ${JSON.stringify(drawn)}`);
    await page.close();
  }
});

// A source sized by the panel before its overlay grew and its corner's stack moved it: the overlay is drawn whole
// against the source's top edge rather than cut.
test('an overlay grown past the size its source was given is drawn whole in it', async () => {
  await publish({ ...configFrame('sizes', 'o1'), position: place('bottom-left', 369), appearance: { fontSizePx: 64, maxLines: 3 } });
  const page = await browser.newPage({ viewport: { width: 1920, height: 393 } });
  await page.goto(`http://127.0.0.1:${port}/tab/sizes/overlay/o1`);
  const drawn = await waitFor(
    () => page.$eval('.caption-viewport', (box) => {
      const { top, bottom, height } = box.getBoundingClientRect();
      return height >= 266 ? { top, bottom, height } : undefined;
    }).catch(() => undefined),
    WAIT_MS,
    'the grown caption box',
  );
  await page.screenshot({ path: path.join(artifacts, 'sized-grown.png') });
  assert.ok(drawn.top >= 0 && drawn.bottom <= 393, JSON.stringify(drawn));
  await page.close();
});

// A browser in another language loads its translation bundle as well: English, Japanese and Greek (the largest).
test('what the page loads before its first caption stays within the build\'s budget of 100,000 B brotli in every language', async () => {
  for (const [index, locale] of ['en-US', 'ja-JP', 'el-GR'].entries()) {
    const context = await browser.newContext({ locale });
    const page = await context.newPage();
    const assets = [];
    page.on('response', (response) => {
      if (new URL(response.url()).pathname.startsWith('/assets/')) assets.push(response.body().then((body) => [response.url(), body]));
    });
    const tab = `load${index}`;
    await page.goto(`http://127.0.0.1:${port}/tab/${tab}`);
    await publish(configFrame(tab, 'o1'));
    await publish(caption(tab, 'r1', 'First words'));
    await waitForLines(page, ['First words']);
    assert.equal(await page.evaluate(() => document.documentElement.lang), locale.slice(0, 2), `${locale}: the page's language`);
    const loaded = await Promise.all(assets);
    const brotli = (body) => brotliCompressSync(body, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    const bytes = loaded.reduce((sum, [, body]) => sum + brotli(body), 0);
    console.log(`browser source in ${locale}: ${loaded.length} files before the first caption, ${bytes} B brotli`);
    assert.ok(bytes <= 100_000, `${locale}: ${bytes} B in ${loaded.map(([url]) => path.basename(url)).join(', ')}`);
    await context.close();
  }
});

// OBS loads its sources when it starts, usually before the application has made any overlay.
test('a composite source opened before the tab has any overlay draws its captions once they come, with no reload', async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  const response = await page.goto(`http://127.0.0.1:${port}/tab/early`);
  assert.equal(response.status(), 200);
  assert.match(await page.textContent('body'), /language not enabled/);
  await command({ cmd: 'register', topic: { tabId: 'early', overlayId: 'o1', sessionId: 's1' } });
  await publish(configFrame('early', 'o1'));
  await publish(caption('early', 'r1', 'Here from the start'));
  await waitForLines(page, ['Here from the start']);
  await page.screenshot({ path: path.join(artifacts, 'opened-early.png') });
  await page.close();
});

// Many sources loading at once can find every place of the server taken: each part of the page is refused once,
// as the server refuses when it is full, the entry script included.
test('a page whose script, chunks and styles were refused while the server was full loads them again by itself', async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  const asked = new Map();
  await page.route(`http://127.0.0.1:${port}/assets/**`, (route) => {
    const { pathname } = new URL(route.request().url());
    asked.set(pathname, (asked.get(pathname) ?? 0) + 1);
    if (asked.get(pathname) > 1) return route.continue();
    return route.fulfill(BUSY);
  });
  const response = await page.goto(`http://127.0.0.1:${port}/tab/busy`);
  assert.equal(response.status(), 200);
  await publish(configFrame('busy', 'o1'));
  await publish(caption('busy', 'r1', 'Through the crowd'));
  await waitForLines(page, ['Through the crowd']);
  await page.screenshot({ path: path.join(artifacts, 'refused-parts.png') });

  const refused = [...asked.keys()];
  for (const part of [/\/index-.*\.js$/, /\/obsMain-.*\.js$/, /\/obsMain-.*\.css$/]) {
    assert.ok(refused.some((asset) => part.test(asset)), `${part} was refused once: ${refused.join(', ')}`);
  }
  // Styled by its own sheets, which came on the second asking.
  assert.equal(await page.$eval('.obs-browser-source-root', (root) => getComputedStyle(root).position), 'relative');
  const box = await boxOf(page);
  assert.deepEqual([box.left, box.bottom], [80, 640]);

  // Whole now, the page stays: its refresh was stopped, and its feed still brings captions.
  let navigations = 0;
  page.on('framenavigated', (frame) => (navigations += frame === page.mainFrame() ? 1 : 0));
  await page.waitForTimeout(4_000);
  await publish(caption('busy', 'r2', 'Still here'));
  await waitForLines(page, ['Through the crowd', 'Still here']);
  assert.equal(navigations, 0);
  await page.close();
});

const connectRaw = () =>
  new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => resolve(socket));
    socket.once('error', reject);
  });

// Whether a request on a new connection is answered "503 Busy".
async function answeredBusy() {
  const socket = await connectRaw();
  let reply = '';
  socket.on('data', (data) => (reply += data));
  socket.write(`GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
  await new Promise((resolve) => socket.on('close', resolve).on('error', resolve));
  return reply.startsWith('HTTP/1.1 503 ');
}

// Takes every place of the server with connections that say nothing (the server lets each go once its head's
// time is up); answers them, to be let go.
async function takeEveryPlace() {
  const held = [];
  while (held.length < 128) held.push(await connectRaw());
  // Places another test's page still held a moment ago are taken as they come free.
  for (let extra = 0; !(await answeredBusy()); extra += 1) {
    assert.ok(extra < 64, 'the server never answered busy');
    held.push(await connectRaw());
  }
  return held;
}

test('a source whose page was answered "Busy" while every place was taken comes back by itself once places are free', async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  const held = await takeEveryPlace();
  try {
    const response = await page.goto(`http://127.0.0.1:${port}/tab/full`);
    assert.equal(response.status(), 503);
    assert.equal(await page.textContent('body'), 'Busy');
  } finally {
    for (const socket of held) socket.destroy();
  }
  await publish(configFrame('full', 'o1'));
  await publish(caption('full', 'r1', 'A place came free'));
  await waitForLines(page, ['A place came free']);
  await page.close();
});

// Keeps every place of the server but `free` taken with connections that say nothing, taking again each place
// the server lets go; answers, once they are taken, the operation that gives them all up.
async function holdPlacesBut(free) {
  const held = new Set();
  let holding = true;
  const keep = async () => {
    while (holding) {
      if (held.size < 128 - free) {
        const socket = await connectRaw().catch(() => null);
        if (!socket) continue;
        held.add(socket);
        socket.on('close', () => held.delete(socket));
        if (!holding) socket.destroy();
      } else {
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
    }
  };
  const kept = keep();
  await waitFor(() => (held.size === 128 - free ? true : undefined), WAIT_MS, `${128 - free} places taken`);
  return async () => {
    holding = false;
    await kept;
    for (const socket of held) socket.destroy();
  };
}

// With one place free, the page's requests but one are refused each time they are asked for together: once its
// first script has come, the page loads the rest by asking again, never by the server's refresh.
test('with one place free on the server, a page whose first script came is never refreshed and draws its caption', async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  let navigations = 0;
  let navigationsWithScript = null;
  page.on('framenavigated', (frame) => (navigations += frame === page.mainFrame() ? 1 : 0));
  page.on('response', (response) => {
    const first = /^\/assets\/index-[^/]*\.js$/.test(new URL(response.url()).pathname);
    if (first && response.status() === 200 && navigationsWithScript === null) navigationsWithScript = navigations;
  });
  const release = await holdPlacesBut(1);
  try {
    await page.goto(`http://127.0.0.1:${port}/tab/crowded`);
    await publish(configFrame('crowded', 'o1'));
    await publish(caption('crowded', 'r1', 'Room for one'));
    await waitForLines(page, ['Room for one']);
    // Longer than the server's refresh of 3 s.
    await page.waitForTimeout(4_000);
  } finally {
    await release();
  }
  await publish(caption('crowded', 'r2', 'Still the same page'));
  await waitForLines(page, ['Room for one', 'Still the same page']);
  assert.equal(navigations, navigationsWithScript, 'no navigation after the first script came');
  await page.close();
});

// Parts refused again and again keep the entry from rendering until long after the page's load event, which is
// when the server's refresh starts counting: the page still never reloads itself once its script runs.
test('a page whose entry renders long after its load, its chunk refused again and again, is not reloaded', async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  let refusals = 0;
  await page.route(`http://127.0.0.1:${port}/assets/**`, (route) => {
    const { pathname } = new URL(route.request().url());
    if (!/\/obsMain-[^/]*\.js$/.test(pathname) || refusals === 6) return route.continue();
    refusals += 1;
    return route.fulfill(BUSY);
  });
  let navigations = 0;
  page.on('framenavigated', (frame) => (navigations += frame === page.mainFrame() ? 1 : 0));
  assert.equal((await page.goto(`http://127.0.0.1:${port}/tab/late`)).status(), 200);
  await publish(configFrame('late', 'o1'));
  await publish(caption('late', 'r1', 'Late but here'));
  await waitForLines(page, ['Late but here']);
  assert.equal(refusals, 6);

  await page.waitForTimeout(4_000);
  await publish(caption('late', 'r2', 'Still the same page'));
  await waitForLines(page, ['Late but here', 'Still the same page']);
  assert.equal(navigations, 1, 'the page loaded once');
  await page.close();
});

test('LAN mode on, then off: the page retries through the refusals and heals without duplicated lines', async () => {
  const page = await openSource('/tab/heal');
  const sockets = [];
  page.on('websocket', (socket) => {
    const entry = { socket, frames: 0, closed: false };
    socket.on('framereceived', () => (entry.frames += 1));
    socket.on('close', () => (entry.closed = true));
    sockets.push(entry);
  });
  await publish(configFrame('heal', 'o1'));
  await publish(caption('heal', 'r1', 'Before the switch'));
  await waitForLines(page, ['Before the switch']);

  const lan = await command({ cmd: 'lan', enabled: true });
  try {
    assert.equal(lan.port, port);
    // Without the LAN token every reconnection is refused; let a few retries happen.
    await waitFor(() => (sockets.filter((entry) => entry.closed).length >= 2 ? true : undefined), WAIT_MS, 'refused retries');
  } finally {
    const loopback = await command({ cmd: 'lan', enabled: false });
    assert.equal(loopback.port, port);
  }
  const healed = await waitFor(
    () => sockets.find((entry) => !entry.closed && entry.frames > 0),
    WAIT_MS,
    'a reconnected feed with its replay',
  );
  assert.ok(healed);

  await publish(caption('heal', 'r2', 'After the switch'));
  await waitForLines(page, ['Before the switch', 'After the switch']);
  assert.equal(await page.locator('.obs-browser-source-root__layer').count(), 1);
  await page.screenshot({ path: path.join(artifacts, 'healed.png') });
  await page.close();
});

test('after the server is started again, a composite page drops the last run\'s overlays and draws this run\'s alone', async () => {
  const layers = (page) => page.locator('.obs-browser-source-root__layer').count();
  let current = await startOverlayServer(serverPath, 'overlay_app_assets_server');
  let page;
  try {
    await current.command({ cmd: 'register', topic: { tabId: 'again', overlayId: 'o1', sessionId: 's1' } });
    await current.command({ cmd: 'publish', frame: configFrame('again', 'o1') });
    await current.command({ cmd: 'publish', frame: caption('again', 'r1', 'The last run\'s line') });
    page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    await page.goto(`http://127.0.0.1:${current.port}/tab/again`);
    await waitForLines(page, ['The last run\'s line']);

    await current.stop();
    const { port: lastPort } = current;
    current = await startOverlayServer(serverPath, 'overlay_app_assets_server', { port: lastPort });
    assert.equal(current.port, lastPort);
    // The feed is back with nothing to replay: the last run's box goes.
    await waitFor(async () => ((await layers(page)) === 0 ? true : undefined), WAIT_MS, 'no layer once the feed is back');

    await current.command({ cmd: 'register', topic: { tabId: 'again', overlayId: 'o2', sessionId: 's1' } });
    await current.command({ cmd: 'publish', frame: configFrame('again', 'o2') });
    await current.command({ cmd: 'publish', frame: { ...caption('again', 'r1', 'This run\'s line'), overlayId: 'o2' } });
    await waitForLines(page, ['This run\'s line']);
    assert.equal(await layers(page), 1);
  } finally {
    await page?.close();
    await current.stop();
  }
});

test('unregistering an overlay clears its layer of the composite page', async () => {
  const page = await openSource('/tab/layers');
  await publish(configFrame('layers', 'o1'));
  await publish({ ...configFrame('layers', 'o2'), position: { preset: 'top-left', x: 80, y: 80 } });
  await waitFor(async () => ((await page.locator('.obs-browser-source-root__layer').count()) === 2 ? true : undefined), WAIT_MS, 'two layers');
  await command({ cmd: 'unregister', tabId: 'layers', overlayId: 'o2' });
  await waitFor(async () => ((await page.locator('.obs-browser-source-root__layer').count()) === 1 ? true : undefined), WAIT_MS, 'one layer');
  assert.equal(await page.locator('.overlay-window__placement').first().evaluate((block) => block.style.bottom), '80px');
  await page.close();
});

// OBS writes a browser source's console and failed loads into its own log: a page that works says nothing there.
test('the composite and overlay pages log no warning or error and load nothing that fails', async () => {
  const noise = [];
  const pages = [];
  for (const address of ['/tab/quiet', '/tab/quiet/overlay/o1']) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    page.on('console', (message) => {
      if (message.type() === 'warning' || message.type() === 'error') noise.push(`${address}: ${message.type()} ${message.text()} ${message.location().url}`);
    });
    page.on('pageerror', (error) => noise.push(`${address}: page error ${error.message}`));
    page.on('requestfailed', (request) => noise.push(`${address}: ${request.url()} failed: ${request.failure()?.errorText}`));
    page.on('response', (response) => {
      if (response.status() >= 400) noise.push(`${address}: ${response.url()} answered ${response.status()}`);
    });
    await page.goto(`http://127.0.0.1:${port}${address}`);
    pages.push(page);
  }
  await publish(configFrame('quiet', 'o1'));
  await publish({ ...configFrame('quiet', 'o2'), position: { preset: 'top-left', x: 80, y: 80, verticalAnchor: 'top' } });
  await publish(caption('quiet', 'r1', 'Nothing to report'));
  for (const page of pages) await waitForLines(page, ['Nothing to report']);
  for (const page of pages) await page.waitForLoadState('networkidle');
  assert.deepEqual(noise, []);
  for (const page of pages) await page.close();
});

test('a partial whose final never comes clears after the silence, and the next caption shows alone', async () => {
  const page = await openSource('/tab/stale', { clock: true });
  await publish(configFrame('stale', 'o1', { clearAfterSilenceMs: 15000 }));
  await publish(caption('stale', 'r1', 'Still speaking', true));
  await waitForLines(page, ['Still speaking|']);
  await page.clock.fastForward(15_000);
  await page.waitForSelector('.caption-viewport--clearing');
  await page.clock.fastForward(200);
  await waitForLines(page, []);
  await page.screenshot({ path: path.join(artifacts, 'stale-cleared.png') });
  await publish(caption('stale', 'r2', 'Back again'));
  await waitForLines(page, ['Back again']);
  await page.close();
});

// Records every content-policy violation of the page, from before its first script.
async function watchPolicy(page) {
  await page.addInitScript(() => {
    window.policyViolations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.policyViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  const heads = [];
  page.on('response', (response) => heads.push({ url: response.url(), headers: response.headers() }));
  return heads;
}

const PAGE_POLICY = "default-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'";

test('the page and every asset send no referrer and the own-origin policy, under which the page, its feed and its QR code work', async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  const heads = await watchPolicy(page);
  await page.goto(`http://127.0.0.1:${port}/tab/policy`);
  await publish({
    ...configFrame('policy', 'o1'),
    composition: { ...COMPOSITION, showQr: true },
    stats: { viewerCount: 0, joinUrl: 'https://join.example/s1' },
  });
  await publish(caption('policy', 'r1', 'Under the policy'));
  await waitForLines(page, ['Under the policy']);
  const qr = await waitFor(
    () => page.$eval('.overlay-window__qr img', (image) => (image.complete && image.naturalWidth > 0 ? image.naturalWidth : undefined)).catch(() => undefined),
    WAIT_MS,
    'the QR code drawn',
  );
  assert.ok(qr > 0);
  await page.screenshot({ path: path.join(artifacts, 'policy-qr.png') });

  assert.deepEqual(await page.evaluate(() => window.policyViolations), []);
  const served = heads.filter((head) => head.url.startsWith(`http://127.0.0.1:${port}/`));
  assert.ok(served.some((head) => head.url.includes('/assets/') && head.url.endsWith('.css')), 'style sheets were loaded');
  for (const { url, headers } of served) {
    assert.equal(headers['referrer-policy'], 'no-referrer', url);
    assert.equal(headers['content-security-policy'], PAGE_POLICY, url);
    assert.equal(headers['x-content-type-options'], 'nosniff', url);
  }
  await page.close();
});

test('the setup and placeholder pages keep their own styles under their policy', async () => {
  const page = await browser.newPage();
  await watchPolicy(page);
  for (const [address, ground] of [['/', 'rgb(15, 23, 42)'], ['/tab/nothing-here?bg=solid%3D112233', 'rgb(17, 34, 51)']]) {
    const response = await page.goto(`http://127.0.0.1:${port}${address}`);
    assert.equal(response.headers()['referrer-policy'], 'no-referrer', address);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), ground, address);
    assert.deepEqual(await page.evaluate(() => window.policyViolations), [], address);
  }
  await page.close();
});

// The server answers such addresses 404; should a page ever be loaded under one (a proxy, a cached page), it
// is the browser source's, and it draws nothing: never the control panel on the stream.
test('a browser-source address that names no tab draws an empty, transparent page', async () => {
  const entryPage = await (await fetch(`http://127.0.0.1:${port}/tab/policy`)).text();
  for (const address of ['/tab/%FF', '/tab/abc/x']) {
    const page = await browser.newPage({ viewport: { width: 640, height: 360 } });
    const sockets = [];
    page.on('websocket', (socket) => sockets.push(socket.url()));
    await page.route(`http://127.0.0.1:${port}${address}`, (route) =>
      route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: entryPage }));
    const loaded = page.waitForEvent('console', (message) => message.text().includes('page: loaded'));
    await page.goto(`http://127.0.0.1:${port}${address}`);
    await loaded;
    await page.waitForLoadState('networkidle');
    await page.waitForTimeout(1_000); // a root, had one been chosen, renders once the translations are ready
    const png = await page.screenshot({ omitBackground: true, path: path.join(artifacts, `no-tab-${address.split('/').at(-1)}.png`) });
    const picture = await analyse(png, { left: 0, top: 0, right: 0, bottom: 0 });
    assert.equal(picture.opaqueOutside, 0, `${address}: nothing is drawn`);
    assert.equal(await page.locator('#root > *').count(), 0, `${address}: nothing is rendered`);
    assert.deepEqual(sockets, [], `${address}: no feed is opened`);
    await page.close();
  }
});
