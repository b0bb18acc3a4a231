// A real browser source: Chromium loads the overlay server's pages and follows its caption feed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { chromiumOptions, startOverlayServer } from './support/overlayServer.mjs';

const serverPath =
  process.env.OVERLAY_TEST_SERVER ??
  path.resolve(import.meta.dirname, '../../build/tests/native/overlay_test_server');

let server;
let port;
let context;
let profile;

const command = (value) => server.command(value);

before(async () => {
  server = await startOverlayServer(serverPath, 'overlay_test_server');
  ({ port } = server);
  await command({ cmd: 'register', topic: { tabId: 't1', overlayId: 'o1', sessionId: 's1' } });
  profile = await mkdtemp(path.join(tmpdir(), 'overlay-browser-'));
  context = await chromium.launchPersistentContext(profile, chromiumOptions);
});

after(async () => {
  await context?.close();
  server?.stop();
  if (profile) await rm(profile, { recursive: true, force: true });
});

function statusOnNewConnection(address) {
  return new Promise((resolve, reject) => {
    http.get(address, { agent: false }, (response) => {
      response.resume();
      resolve(response.statusCode);
    }).on('error', reject);
  });
}

async function followFeed(page, address) {
  const response = await page.goto(address);
  assert.equal(response.status(), 200);
  await page.waitForSelector('body[data-feed="open"]', { state: 'attached', timeout: 10_000 });
}

async function publishAndSee(page, text) {
  await command({ cmd: 'publish', frame: { tabId: 't1', overlayId: 'o1', type: 'translation', resultId: text, text } });
  await page.waitForFunction((t) => document.getElementById('log').textContent.includes(t), text, { timeout: 10_000 });
  const lines = (await page.textContent('#log')).trim().split('\n');
  return JSON.parse(lines.at(-1));
}

test('loopback: the setup page lists the tab and the feed delivers a published caption', async () => {
  const page = await context.newPage();
  const setup = await page.goto(`http://127.0.0.1:${port}/`);
  assert.equal(setup.status(), 200);
  assert.equal(await page.title(), 'OBS/vMix overlay');
  assert.match(await page.textContent('body'), new RegExp(`http://127.0.0.1:${port}/tab/t1/overlay/o1`));

  await followFeed(page, `http://127.0.0.1:${port}/tab/t1`);
  const frame = await publishAndSee(page, 'Guten Morgen');
  assert.deepEqual(frame, { tabId: 't1', overlayId: 'o1', type: 'translation', resultId: 'Guten Morgen', text: 'Guten Morgen' });
  await page.close();
});

test('LAN mode: pages are refused without the token and served with it', async () => {
  const info = await command({ cmd: 'lan', enabled: true });
  assert.equal(info.lanEnabled, true);
  // Asked on fresh connections: the browser may still hold a socket that the loopback listener accepted
  // before the switch, and such a connection keeps the rules of the listener that accepted it.
  for (const address of [`/tab/t1`, `/`]) {
    assert.equal(await statusOnNewConnection(`http://127.0.0.1:${port}${address}`), 403, address);
  }

  const page = await context.newPage();
  await followFeed(page, `http://127.0.0.1:${port}/tab/t1?t=${info.lanToken}`);
  const frame = await publishAndSee(page, 'Bonjour');
  assert.equal(frame.text, 'Bonjour');
  await page.close();
});
