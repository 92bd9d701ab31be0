// What the browser tests share: the real backend on a port of its own, the built interface served
// under the shell's content security policy, headless Chromium, a check counter, the requests the
// page sends, and screenshots in both themes.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, startRealBackend } from '../smoke/real-backend.mjs';
import { serveDist } from '../smoke/static-server.mjs';

export const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const chromiumPath = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
export const outDir = join(webDir, 'test-results', 'screens');

export async function until(what, fn, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Clicks until the target shows (a click during an opening animation may land on nothing).
export async function clickUntil(click, target, tries = 4) {
  for (let i = 1; ; i++) {
    await click();
    try {
      await target.waitFor({ timeout: 8000 });
      return;
    } catch (e) {
      if (i >= tries) throw e;
    }
  }
}

// Waits until no popup (a menu, a submenu, a select's list, a dialog) is in its opening or closing
// motion. A press on a list that still moves is let go over another of its entries (a click on
// neither), and a hover on a menu entry that moves away from the mouse closes its submenu again.
export async function motionsDone(page) {
  await until('the motions done', () =>
    page.evaluate(
      () =>
        ![...document.querySelectorAll('[class*="-appear"], [class*="-enter"], [class*="-leave"]')].some((e) =>
          [...e.classList].some((c) => /^ant-[a-z-]+-(appear|enter|leave)$/.test(c)),
        ),
    ),
  );
}

// Clicks a select's option until `chosen` says the choice was taken, each time once the list has
// stopped moving. Once the list has gone, the choice is only awaited.
export async function chooseOption(option, chosen, tries = 4) {
  for (let i = 1; i <= tries; i++) {
    await option.waitFor({ timeout: 5000 }).catch(() => {});
    await motionsDone(option.page());
    if (!(await option.click({ timeout: 5000 }).then(() => true, () => false))) break;
    if (await until('the choice', chosen, 3000).catch(() => false)) return;
    if (!(await option.isVisible().catch(() => false))) break;
  }
  await until('the choice', chosen);
}

// Waits until no select's list shows: a list still closing holds the option just chosen, which a
// next list's same option would be taken for.
export async function listsClosed(page, what = 'the list closed') {
  await until(what, async () => (await page.locator('.ant-select-dropdown:visible').count()) === 0);
}

// Opens a select (`field`, its search box) and takes the option with `text`, until the select shows
// it as its choice; returns once the list has closed.
export async function choose(field, text) {
  const page = field.page();
  await field.click();
  await chooseOption(
    page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: text }).first(),
    async () => (await field.locator('..').getAttribute('title')) === text,
  );
  await listsClosed(page);
}

// Replaces the text of the code editor inside `scope` by `text`, and waits until the editor shows
// all of it (it takes typed text in its own time).
export async function typeInto(scope, text) {
  const page = scope.page();
  const editor = scope.locator('.monaco-editor').first();
  await editor.waitFor({ timeout: 15000 });
  await editor.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type(text);
  await until('the editor shows the text', async () =>
    (await editor.locator('.view-lines').textContent())?.replace(/\u00a0/g, ' ').includes(text),
  );
}

// Goes to a section through its entry in the application's sidebar, once the motions are done.
export async function goTo(page, entry) {
  await page.locator('.vorn-sidebar').getByRole('menuitem', { name: entry }).click();
  await motionsDone(page);
}

// Closes the toasts still shown: they stack over the right-hand side of the screen, and one under
// the mouse stays until it is left, so a click meant for what lies beneath would land on it.
export async function dismissToasts(page) {
  const close = page.locator('.ant-notification-notice-close:visible');
  await until(
    'the toasts closed',
    async () => {
      const n = await close.count();
      if (n > 0) await close.first().click({ timeout: 2000 }).catch(() => {});
      return n === 0;
    },
    15000,
  );
}

// The texts of a select's options once they show: opens it (again when the list closed during an
// opening animation) until a visible list holds options with their texts.
export async function selectOptions(page, open, tries = 4) {
  const options = page.locator('.ant-select-dropdown:visible .ant-select-item-option');
  for (let i = 1; ; i++) {
    if ((await options.count()) === 0) await open();
    try {
      return await until(
        'the options',
        async () => {
          const texts = await options.allTextContents();
          return texts.length > 0 && texts.every((x) => x !== '') ? texts : undefined;
        },
        5000,
      );
    } catch (e) {
      if (i >= tries) throw e;
    }
  }
}

// How many times the browser laid out the page (its own count, layouts forced by scripts included)
// from a navigation to `url` until `ready` resolves; `ready` should wait without reading the layout.
export async function layoutsUntil(page, url, ready) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const count = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'LayoutCount').value;
  const before = await count();
  await page.goto(url, { waitUntil: 'commit' });
  await ready();
  const layouts = (await count()) - before;
  await cdp.detach();
  return layouts;
}

// The layouts that the page's own scripts forced (by reading the layout while it was out of date)
// from a navigation to `url` until `ready` resolves, from the browser's trace: each with its time
// and the page's function that read, beside the times of the page's user timing marks by name.
export async function forcedLayouts(page, url, ready) {
  const browser = page.context().browser();
  await browser.startTracing(page, {
    categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline.stack', 'blink.user_timing'],
  });
  await page.goto(url, { waitUntil: 'commit' });
  await ready();
  const { traceEvents } = JSON.parse((await browser.stopTracing()).toString());
  const site = new URL(url).origin;
  const marks = {};
  for (const e of traceEvents) if (e.cat.includes('user_timing') && !(e.name in marks)) marks[e.name] = e.ts;
  const forced = traceEvents
    .filter((e) => e.name === 'Layout' && e.ph === 'X')
    .map((e) => ({ ts: e.ts, by: e.args?.beginData?.stackTrace?.find((f) => f.url?.startsWith(site)) }))
    .filter((e) => e.by)
    .map((e) => ({ ts: e.ts, by: `${e.by.functionName || '(anonymous)'} ${e.by.url.replace(site, '')}` }));
  return { marks, forced };
}

export function policy(backend) {
  const ws = backend.replace(/^http/, 'ws');
  return [
    "default-src 'self'",
    "script-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    `connect-src 'self' ${backend} ${ws}`,
    "worker-src 'self' blob:",
    "img-src 'self' data: blob:",
    "font-src 'self' data:",
  ].join('; ');
}

// A real server of the project's test scripts (scripts/test-NAME.sh) in a scratch folder of its
// own, stopped when the run ends; `read(file)` reads what the script wrote there (ports,
// passwords). RabbitMQ listens on fixed ports, so it comes from the CTest fixture's folder
// (VORN_TEST_RABBITMQ_DIR) and is null without it.
const startedServers = [];
export function testServer(name) {
  const script = resolve(webDir, '..', 'scripts', `test-${name}.sh`);
  let dir;
  if (name === 'rabbitmq') {
    dir = process.env.VORN_TEST_RABBITMQ_DIR;
    if (!dir || !existsSync(join(dir, 'address'))) return null;
  } else {
    dir = mkdtempSync(join(tmpdir(), `vorn-web-${name}-`));
    execFileSync('/bin/bash', [script, 'start', dir], { stdio: ['ignore', 'ignore', 'inherit'], timeout: 60000 });
    let stopped = false;
    const stop = () => {
      if (stopped) return;
      stopped = true;
      execFileSync('/bin/bash', [script, 'stop', dir], { stdio: 'ignore', timeout: 60000 });
    };
    startedServers.push(stop);
    return { dir, stop, read: (file) => readFileSync(join(dir, file), 'utf8').trim() };
  }
  return { dir, stop: () => {}, read: (file) => readFileSync(join(dir, file), 'utf8').trim() };
}

// The Kafka test broker program (tests/kafka_broker/) on loopback ports of its own, stopped when
// the run ends: `args` are its flags (`--brokers 3 --topic orders:3`); resolves with the
// bootstrap text of its first listener.
export async function kafkaTestBroker(args) {
  const binary =
    process.env.VORN_KAFKA_TEST_BROKER ||
    resolve(webDir, '..', 'build', 'debug', 'tests', 'kafka_broker', 'kafka_test_broker');
  if (!existsSync(binary)) throw new Error(`the Kafka test broker ${binary} is missing`);
  const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  startedServers.push(() => child.kill('SIGTERM'));
  let out = '';
  return new Promise((done, fail) => {
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) done(out.split('\n')[0].split(' ')[1].trim());
    });
    child.on('exit', (code) => fail(new Error(`the Kafka test broker ended (${code})`)));
  });
}

// The tests' Jolokia endpoint for Artemis (the program tests/support/jolokia_main.cpp,
// `VORN_JOLOKIA_FIXTURE_BIN`), stopped when the run ends. It listens on a fixed port, so it takes
// the first free address of 127.0.0.150-127.0.0.159; resolves with that address and its stop.
export async function jolokiaFixture(name) {
  const binary =
    process.env.VORN_JOLOKIA_FIXTURE_BIN || resolve(webDir, '..', 'build', 'debug', 'tests', 'vorn_jolokia_fixture');
  if (!existsSync(binary)) {
    console.error(
      `${name}: the Jolokia fixture ${binary} is missing (cmake --build build/debug --target vorn_jolokia_fixture)`,
    );
    process.exit(1);
  }
  for (let i = 150; i < 160; i++) {
    const address = `127.0.0.${i}`;
    const child = spawn(binary, [address], { stdio: ['pipe', 'pipe', 'inherit'] });
    const ready = await new Promise((done) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        if (out.includes('READY')) done(true);
      });
      child.on('exit', () => done(false));
    });
    if (ready) {
      const stop = () => child.stdin.end();
      startedServers.push(stop);
      return { address, stop };
    }
  }
  throw new Error('no loopback address of 127.0.0.150-159 is free for the Jolokia fixture');
}

// Runs `body` with the window at 1280×720, the smallest size the screens are laid out for, then
// gives the window back its usual size.
export async function inSmallWindow(page, body) {
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.waitForTimeout(300);
  try {
    return await body();
  } finally {
    await page.setViewportSize({ width: 1400, height: 860 });
  }
}

// Whether an element of a table shows whole: its right edge within the table's frame and the
// window, and nothing else drawn over its middle.
export async function shownInTable(locator) {
  return locator.evaluate((el) => {
    const frame = (el.closest('.ant-table-container') ?? el.closest('.ant-table')).getBoundingClientRect();
    const box = el.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    const ok = box.right <= Math.min(frame.right, window.innerWidth) + 1 && el.contains(hit);
    return { ok, detail: `right ${box.right} frame ${frame.right} window ${window.innerWidth} hit ${hit?.className}` };
  });
}

// Registers the test broker as the Kafka cluster `name` through the API; it must come out verified.
export async function registerKafka(api, name, bootstrap) {
  const added = await api('POST', '/core/brokers/management', { type: 'KAFKA', name, bootstrapServers: bootstrap });
  if (!added.json?.verified) throw new Error(`the cluster is not verified: ${JSON.stringify(added.json)}`);
}

// Registers the tests' RabbitMQ server at `address` (its AMQP and management ports) as the broker
// `name` through the API; it must come out verified.
export async function registerRabbit(api, name, address) {
  const added = await api('POST', '/core/brokers/management', {
    type: 'RABBITMQ',
    name,
    url: `${address}:5672`,
    vhost: '/',
    managementHost: `${address}:15672`,
    username: 'guest',
    password: 'guest',
  });
  if (added.status !== 201 || !added.json?.verified) {
    throw new Error(`the RabbitMQ broker is not verified: ${added.status} ${JSON.stringify(added.json)}`);
  }
}

// A task node of a scenario's stored schema, at `x` on the row y 40: its kind's `properties` over
// the ones every task has, and the ids of the connections into (`refs.in`) and out of (`refs.out`) it.
export function scenarioNode(uuid, type, name, x, properties, refs = { in: [], out: [] }) {
  return {
    uuid,
    type,
    name,
    description: null,
    timeout: null,
    iterations: 1,
    properties: { type, hasErrorEvent: false, ...properties },
    position: { x, y: 40 },
    sourceRefs: refs.in,
    targetRefs: refs.out,
  };
}

// The run history of the scenario `id` once its one launch has ended (90 s at most).
export function oneRunEnded(api, id) {
  return until(
    'the run to end',
    async () => {
      const items = (await api('GET', `/core/scenarios/history/${id}`)).json?.items ?? [];
      return items.length === 1 && items[0].state !== 'STARTED' ? items : undefined;
    },
    90000,
  );
}

// Calls of the backend's API from the test itself: a JSON body in, the status and the JSON answer
// (or its text) out.
export function backendApi(backend) {
  return async (method, path, body) => {
    const r = await fetch(`${backend}${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    let json;
    try {
      json = text ? JSON.parse(text) : undefined;
    } catch {
      json = text;
    }
    return { status: r.status, json };
  };
}

// A palette entry of the scenario designer dragged onto the canvas and dropped at a point given in
// pixels from the canvas's top left corner.
export async function paletteDrop(page, type, px, py) {
  await page.evaluate(
    ({ type, px, py }) => {
      const box = document.querySelector('.react-flow').getBoundingClientRect();
      const x = box.left + px;
      const y = box.top + py;
      const dt = new DataTransfer();
      const entry = document.querySelector(`[data-palette="${type}"]`);
      entry.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: dt }));
      const target = document.elementFromPoint(x, y);
      const init = { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: dt };
      target.dispatchEvent(new DragEvent('dragover', init));
      target.dispatchEvent(new DragEvent('drop', init));
      entry.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: dt }));
    },
    { type, px, py },
  );
}

// Runs `body(t)` against a fresh backend and a fresh page; exits with the result. Fails without
// chromium. `options.env` adds to the backend's environment (its configuration keys);
// `options.settings` are the user's settings stored before the page opens (Russian and light by
// default; null leaves the new installation's own).
// An HTTP status with its English phrase ("409 Conflict"), as a server or the browser words it.
const ENGLISH_STATUS =
  /\b[45]\d\d (Bad Request|Unauthorized|Forbidden|Not Found|Method Not Allowed|Request Timeout|Conflict|Payload Too Large|Content Too Large|Unprocessable|Too Many Requests|Internal Server Error|Not Implemented|Bad Gateway|Service Unavailable|Gateway Timeout)\b/;

export async function runScreens(name, body, options = {}) {
  if (!existsSync(chromiumPath)) {
    console.error(`${name}: chromium not found at ${chromiumPath} (apt-get install chromium, or set CHROMIUM_PATH)`);
    process.exit(1);
  }
  const distDir = process.env.VORN_WEB_DIST ? resolve(process.env.VORN_WEB_DIST) : join(webDir, 'dist');
  if (!existsSync(join(distDir, 'index.html'))) {
    console.error(`${name}: ${distDir}/index.html is missing; run \`npm run build\` first`);
    process.exit(1);
  }
  const binary = process.env.VORN_BACKEND_BIN || resolve(webDir, '..', 'build', 'debug', 'cmd', 'vorn', 'vorn');
  if (!existsSync(binary)) {
    console.error(`${name}: the backend ${binary} is missing (cmake --build build/debug --target vorn)`);
    process.exit(1);
  }
  const { chromium } = await import('playwright-core');
  const port = await freePort();
  const backend = `http://127.0.0.1:${port}`;
  const site = await serveDist(distDir, policy(backend));
  const real = await startRealBackend({ binary, port, origins: [site.url], env: options.env });
  let passed = 0;
  let failed = 0;
  const check = (what, ok, detail = '') => {
    if (ok) passed++;
    else failed++;
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? `: ${detail}` : ''}`);
  };
  const api = backendApi(backend);
  mkdirSync(outDir, { recursive: true });
  const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  let browser;
  let page;
  try {
    browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args });
    const context = await browser.newContext({ viewport: { width: 1400, height: 860 } });
    await context.addInitScript((url) => {
      window.__VORN_BACKEND_URL__ = url;
      window.localStorage.setItem('isActiveNYTheme', 'false');
    }, backend);
    // Every notice the page shows, read when it appears (a reload keeps the list).
    const notices = [];
    await context.exposeBinding('__vornNotice', (_source, text) => notices.push(text));
    await context.addInitScript(() => {
      const seen = new WeakSet();
      new MutationObserver(() => {
        for (const n of document.querySelectorAll('.ant-notification-notice, .ant-message-notice')) {
          if (seen.has(n) || !n.textContent) continue;
          seen.add(n);
          window.__vornNotice(n.textContent);
        }
      }).observe(document, { childList: true, subtree: true });
    });
    page = await context.newPage();
    const problems = [];
    const requests = [];
    page.on('pageerror', (e) => problems.push(e.stack ?? String(e)));
    page.on('console', (m) => {
      if (/Content Security Policy|Refused to/i.test(m.text())) problems.push(m.text());
    });
    page.on('request', (r) => requests.push({ method: r.method(), url: r.url(), body: r.postData() }));
    // The interface speaks Russian in these tests unless told otherwise.
    const settings = options.settings === undefined ? { lang: 'RU', theme: 'LIGHT' } : options.settings;
    if (settings) await api('PUT', '/core/user/settings', settings);

    const requestsTo = (method, pathPart) =>
      requests.filter((r) => r.method === method && new URL(r.url).pathname.startsWith(pathPart));
    const toast = (text) => page.locator('.ant-notification-notice, .ant-message-notice').filter({ hasText: text });

    // A screenshot of the page as it is (light), then the same address in the dark theme.
    const shoot = async (file, ready) => {
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(outDir, `${file}-light.png`), fullPage: true });
      await api('PUT', '/core/user/settings', { theme: 'DARK' });
      await page.evaluate(() => window.localStorage.removeItem('theme'));
      await page.reload();
      await page.locator('.vorn-theme-dark').waitFor({ timeout: 10000 });
      if (ready) await ready();
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(outDir, `${file}-dark.png`), fullPage: true });
      await api('PUT', '/core/user/settings', { theme: 'LIGHT' });
      await page.evaluate(() => window.localStorage.removeItem('theme'));
      await page.reload();
      await page.locator('.vorn-theme-light').waitFor({ timeout: 10000 });
      if (ready) await ready();
    };

    await body({ page, base: site.url, backend, real, api, check, until, requests, requestsTo, toast, shoot });

    const foreign = requests.filter((r) => {
      if (/^(data|blob):/.test(r.url)) return false;
      const origin = new URL(r.url).origin;
      return origin !== site.url && origin !== backend;
    });
    check('no request to any host but the backend', foreign.length === 0, foreign.map((r) => r.url).join(' '));
    check('no page errors and no policy violations', problems.length === 0, problems.join('; '));
    // Where the interface speaks Russian throughout, a status line in the server's English is a
    // missed text.
    if (settings?.lang === 'RU') {
      const english = notices.filter((text) => ENGLISH_STATUS.test(text));
      check('no notice shows a status in English', english.length === 0, english.join('; '));
    }
  } catch (e) {
    check(`${name} run`, false, String(e?.stack ?? e));
    await page?.screenshot({ path: join(outDir, `${name}-failure.png`) }).catch(() => {});
  } finally {
    await browser?.close();
    await site.close();
    await real.close();
    for (const stop of startedServers.reverse()) {
      try {
        stop();
      } catch (e) {
        console.error(`stopping a test server: ${e}`);
      }
    }
  }
  console.log(`${name}: ${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}
