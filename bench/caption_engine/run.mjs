#!/usr/bin/env node
// The caption engine benchmark: builds bench.tsx with the interface's Vite, serves it cross-origin isolated
// (for fine timer resolution) and runs it in headless Chromium. Prints median and p99 per case; asserts nothing.
//   node bench/caption_engine/run.mjs   (after npm ci in interface/ and tests/e2e/)
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const here = import.meta.dirname;
const repo = path.resolve(here, '../..');
const interfaceDir = path.join(repo, 'interface');
const modules = path.join(interfaceDir, 'node_modules');
const load = (relative) => import(pathToFileURL(path.join(repo, relative)).href);

const { build } = await load('interface/node_modules/vite/dist/node/index.js');
const { default: react } = await load('interface/node_modules/@vitejs/plugin-react/dist/index.js');
const { chromium } = await load('tests/e2e/node_modules/playwright-core/index.mjs');

const outDir = await mkdtemp(path.join(tmpdir(), 'caption-bench-'));
await build({
  root: here,
  logLevel: 'warn',
  configFile: false,
  plugins: [react()],
  // The bench lives outside the interface; its own imports of React resolve to the interface's copy.
  resolve: {
    alias: ['react-dom', 'react', 'mobx-react-lite', 'mobx', 'react-i18next', 'i18next'].map((name) => ({
      find: new RegExp(`^${name}(?=$|/)`),
      replacement: path.join(modules, name),
    })),
  },
  build: { outDir, emptyOutDir: true, target: 'es2022', modulePreload: { polyfill: false } },
});

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = http.createServer(async (request, response) => {
  const file = path.join(outDir, request.url === '/' ? 'index.html' : path.normalize(request.url.split('?')[0]));
  try {
    const body = await readFile(file);
    response.writeHead(200, {
      'content-type': types[path.extname(file)] ?? 'application/octet-stream',
      'cross-origin-opener-policy': 'same-origin',
      'cross-origin-embedder-policy': 'require-corp',
    });
    response.end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const outcome = await page.waitForFunction(() => window.__captionBench, null, { timeout: 300_000 }).then((handle) => handle.jsonValue());
  if (outcome.error) throw new Error(outcome.error);
  console.log(`caption engine in Chromium (cross-origin isolated timers: ${outcome.isolated}); target: median <= 1 ms`);
  for (const result of outcome.results) {
    console.log(
      `  ${result.name.padEnd(48)} median ${result.medianMs.toFixed(3)} ms   p99 ${result.p99Ms.toFixed(3)} ms   (${result.samples} samples)`,
    );
  }
} finally {
  await browser.close();
  server.close();
  await rm(outDir, { recursive: true, force: true });
}
