#!/usr/bin/env node
// Smoke test of the built interface in headless Chromium: serves dist/ on a loopback port of its
// own, opens index.html and loading.html, checks that they render and saves screenshots under
// test-results/. Skips (exit 0, "skipped") when Debian's chromium is not installed.
// Usage: node tests/smoke/run-smoke.mjs   (after `npm run build`)
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const chromiumPath = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
const outDir = join(webDir, 'test-results');

if (!existsSync(chromiumPath)) {
  console.log(`smoke: chromium not found at ${chromiumPath}; 0 passed, 0 failed, 1 skipped`);
  process.exit(0);
}
if (!existsSync(join(webDir, 'dist', 'index.html'))) {
  console.error('smoke: dist/index.html is missing; run `npm run build` first');
  process.exit(1);
}

const { chromium } = await import('playwright-core');

function freePort() {
  return new Promise((ok, fail) => {
    const srv = createServer();
    srv.once('error', fail);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => ok(port));
    });
  });
}

async function waitFor(url, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    try {
      if ((await fetch(url)).ok) return;
    } catch {
      // not up yet
    }
    await new Promise((r) => setTimeout(r, 150));
  }
  throw new Error(`server at ${url} did not start`);
}

const port = await freePort();
// The backend is absent: point the interface at a closed loopback port so no request leaves.
const deadBackend = `http://127.0.0.1:${await freePort()}`;
const server = spawn(
  process.execPath,
  [join(webDir, 'node_modules', 'vite', 'bin', 'vite.js'), 'preview', '--host', '127.0.0.1', '--port', String(port), '--strictPort'],
  { cwd: webDir, stdio: ['ignore', 'ignore', 'inherit'] },
);
const base = `http://127.0.0.1:${port}`;
let passed = 0;
let failed = 0;
const check = (name, ok, detail = '') => {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? `: ${detail}` : ''}`);
};

const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
let browser;
try {
  await waitFor(`${base}/index.html`, 15000);
  mkdirSync(outDir, { recursive: true });
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript((url) => {
    window.__VORN_BACKEND_URL__ = url;
  }, deadBackend);
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));

  await page.goto(`${base}/`);
  await page.waitForSelector('[aria-label="Sidebar"]', { timeout: 15000 });
  check('index.html renders the frame', await page.locator('nav[aria-label="Page Header"]').isVisible());
  // Until the stored language arrives the frame shows English.
  check('sidebar entries in English', await page.getByText('Dashboard', { exact: true }).first().isVisible());
  await page.screenshot({ path: join(outDir, 'index.png') });

  await page.goto(`${base}/ui/whatever`);
  await page.waitForURL('**/ui/404', { timeout: 10000 });
  check('unknown address ends on /ui/404', page.url().endsWith('/ui/404'));
  await page.screenshot({ path: join(outDir, 'not-found.png') });

  await page.goto(`${base}/ui/management`);
  await page.waitForURL('**/ui/management/brokers-list', { timeout: 10000 });
  check('/ui/management redirects to brokers-list', true);

  await page.goto(`${base}/loading.html`);
  const text = page.locator('#loadingText');
  await text.waitFor();
  await page.waitForTimeout(600);
  const shown = (await text.textContent()) ?? '';
  check('loading.html rotates its texts', shown !== '' && shown !== 'Инициализирую приложение...', shown);
  check('loading.html shows the version element', (await page.locator('#versionInfo').textContent()) === 'v1.0.0');
  await page.screenshot({ path: join(outDir, 'loading.png') });

  check('no uncaught page errors', pageErrors.length === 0, pageErrors.join('; '));
} catch (e) {
  check('smoke run', false, String(e?.stack ?? e));
} finally {
  await browser?.close();
  server.kill('SIGTERM');
}
console.log(`smoke: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
