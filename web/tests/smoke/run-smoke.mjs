#!/usr/bin/env node
// Browser test of the built interface in headless Chromium (Debian's package). Serves dist/ on a
// loopback port of its own as the shell does, under a content security policy like the shell's
// (no eval, no inline scripts), talks to a backend on another loopback port (the stand-in of
// mock-backend.mjs, or a real one given by VORN_BACKEND_URL), and drives the frame: navigation,
// language switch persisted in the backend, a notification appearing live, the code editor,
// the not-found page and the loading page. Screenshots go to test-results/.
// Skips (exit 0) when chromium is not installed.
// Usage: node tests/smoke/run-smoke.mjs   (after `npm run build`; VORN_WEB_DIST names another
// build folder than dist/)
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startMockBackend } from './mock-backend.mjs';
import { serveDist } from './static-server.mjs';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const chromiumPath = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
const outDir = join(webDir, 'test-results');
const distDir = process.env.VORN_WEB_DIST ? resolve(process.env.VORN_WEB_DIST) : join(webDir, 'dist');

if (!existsSync(chromiumPath)) {
  console.log(`smoke: chromium not found at ${chromiumPath}; 0 passed, 0 failed, 1 skipped`);
  process.exit(0);
}
if (!existsSync(join(distDir, 'index.html'))) {
  console.error(`smoke: ${distDir}/index.html is missing; run \`npm run build\` first`);
  process.exit(1);
}

const { chromium } = await import('playwright-core');

async function until(what, fn, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const mock = process.env.VORN_BACKEND_URL ? null : await startMockBackend();
const backend = process.env.VORN_BACKEND_URL || mock.url;
const wsBackend = backend.replace(/^http/, 'ws');
const CSP = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  `connect-src 'self' ${backend} ${wsBackend}`,
  "worker-src 'self' blob:",
  "img-src 'self' data: blob:",
  "font-src 'self' data:",
].join('; ');
const site = await serveDist(distDir, CSP);
const base = site.url;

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
  mkdirSync(outDir, { recursive: true });
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript((url) => {
    window.__VORN_BACKEND_URL__ = url;
    window.localStorage.setItem('isActiveNYTheme', 'false');
  }, backend);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) problems.push(m.text());
  });

  // Frame and language: a new installation ("SYSTEM") shows English.
  await page.goto(`${base}/`);
  await page.getByRole('heading', { name: 'Dashboard' }).waitFor({ timeout: 15000 });
  check('index.html renders the frame', await page.locator('nav[aria-label="Page Header"]').isVisible());
  check('English until the user chooses', await page.getByRole('menuitem', { name: 'Scenarios' }).isVisible());
  const version = await page
    .locator('.vorn-version')
    .textContent()
    .catch(() => '');
  if (mock) check('sidebar shows the backend version without -SNAPSHOT', version === 'VoRn v5.2514.0', version ?? '');
  await page.getByTestId('user-menu').waitFor();
  await page.screenshot({ path: join(outDir, 'index.png') });

  // Navigation through the sidebar.
  await page.getByRole('menuitem', { name: 'Brokers' }).click();
  await page.waitForURL('**/ui/brokers');
  await page.getByRole('menuitem', { name: 'Management' }).click();
  await page.waitForURL('**/ui/management/brokers-list');
  check('sidebar navigation (brokers, management → brokers-list)', true);

  // Language switch through the user menu, stored in the backend and kept after a reload.
  await page.getByTestId('user-menu').click();
  await page.getByRole('menuitem', { name: /Language:.*English/ }).click();
  await page.getByRole('menuitem', { name: 'Рабочий стол' }).waitFor();
  check('language switches to Russian', true);
  if (mock) {
    await until('settings update', () => mock.state.updates.length > 0);
    check(
      'the choice is stored as {"userSettings": {"lang": "RU"}}',
      JSON.stringify(mock.state.updates.at(-1)) === '{"userSettings":{"lang":"RU"}}',
    );
  }
  await page.reload();
  await page.getByRole('menuitem', { name: 'Рабочий стол' }).waitFor({ timeout: 10000 });
  check('Russian survives a reload', true);

  // The global search: nothing matches in an empty workspace.
  await page.getByRole('button', { name: 'Поиск' }).click();
  await page.getByPlaceholder('Поиск').fill('orders');
  await page.getByText('Ничего не найдено').waitFor();
  check('the global search answers "Ничего не найдено"', true);
  await page.screenshot({ path: join(outDir, 'search.png') });
  await page.keyboard.press('Escape');

  // A notification inserted through the backend appears live.
  if (mock) {
    await until(
      'notification subscription',
      () =>
        [...mock.state.notifications, 0] &&
        fetch(`${backend}/test/state`)
          .then((r) => r.json())
          .then((s) => s.subscribers.includes('/user/queue/notifications')),
    );
    await fetch(`${backend}/test/notifications`, {
      method: 'POST',
      body: JSON.stringify({ subType: 'BROKER_DISABLED', messageArgs: { brokerName: 'prod' } }),
    });
    const badge = page.getByTestId('notifications-count').locator('.ant-badge-count, .ant-scroll-number');
    await until(
      'bell count',
      async () => (await badge.count()) > 0 && (await badge.first().textContent())?.includes('1'),
    );
    check('a notification inserted through the backend appears live', true);
    await page.getByText('Новое уведомление').first().waitFor();
    check('the live notification is announced in the chosen language', true);
    await page.screenshot({ path: join(outDir, 'notification-live.png') });

    // The notifications page with the code viewer in an expanded row.
    await page.goto(`${base}/ui/notifications`);
    await page.getByText('BROKER_DISABLED').click();
    await page.locator('.monaco-editor').waitFor({ timeout: 15000 });
    await until('viewer text', async () =>
      (await page.locator('.monaco-editor .view-lines').textContent())?.includes('brokerName'),
    );
    check('the code viewer (bundled Monaco) shows the notification', true);
    await page.screenshot({ path: join(outDir, 'notifications.png') });

    // The theme toggle stores the theme; the dark theme follows.
    await page.getByTestId('user-menu').click();
    await page.getByRole('menuitem', { name: /Тема/ }).click();
    await until('theme update', () => mock.state.settings.theme === 'DARK');
    await page.locator('.vorn-theme-dark').waitFor();
    check('the theme toggle stores "DARK" and switches the theme', true);
    await page.screenshot({ path: join(outDir, 'dark.png') });
  }

  await page.goto(`${base}/ui/whatever`);
  await page.waitForURL('**/ui/404', { timeout: 10000 });
  check('unknown address ends on /ui/404', page.url().endsWith('/ui/404'));

  await page.goto(`${base}/loading.html`);
  const text = page.locator('#loadingText');
  await text.waitFor();
  await page.waitForTimeout(600);
  const shown = (await text.textContent()) ?? '';
  check('loading.html rotates its texts', shown !== '' && shown !== 'Инициализирую приложение...', shown);
  check(
    'loading.html keeps its version text outside the desktop',
    (await page.locator('#versionInfo').textContent()) === 'v1.0.0',
  );
  await page.screenshot({ path: join(outDir, 'loading.png') });

  check('no page errors and no policy violations', problems.length === 0, problems.join('; '));
} catch (e) {
  check('smoke run', false, String(e?.stack ?? e));
} finally {
  await browser?.close();
  await site.close();
  await mock?.close();
}
console.log(`smoke: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
