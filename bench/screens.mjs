#!/usr/bin/env node
// Screen times of the built interface in headless Chromium (playwright-core of web/) against the
// real backend on loopback: the first contentful paint of a cold start, and for the heaviest
// screens the time from navigation until their data shows, cold (a fresh browser context, nothing
// cached) and warm (the same screen entered again from another one). Beside each, in the same run,
// the reference: the loading page's paint, and the backend's answer to the screen's main request
// asked directly, so that the difference is what the interface adds.
// Usage: node bench/screens.mjs   (after the build: VORN_WEB_DIST, else build/debug/web-dist or
// web/dist; VORN_BACKEND_BIN, else build/debug/cmd/vorn/vorn; VORN_KAFKA_TEST_BROKER adds the
// Kafka messages screen; BENCH_ROUNDS rounds, 5 by default, the median is printed; BENCH_WATERFALL=1
// prints, for the first cold load of each screen, every request the page made: when it was asked
// and when it ended after the navigation, and what asked for it; BENCH_COMPARE=<another build folder>
// times that build beside the first one, the two taking turns in every round (which goes first
// alternates), so that both meet the same load of the machine)
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const webDir = join(root, 'web');
const { freePort, startRealBackend } = await import(join(webDir, 'tests/smoke/real-backend.mjs'));
const { serveDist } = await import(join(webDir, 'tests/smoke/static-server.mjs'));
const { backendApi, policy } = await import(join(webDir, 'tests/screens/harness.mjs'));
const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core');

const pick = (...candidates) => candidates.find((c) => c && existsSync(c));
const dist = pick(process.env.VORN_WEB_DIST, join(root, 'build/debug/web-dist'), join(webDir, 'dist'));
const binary = pick(process.env.VORN_BACKEND_BIN, join(root, 'build/debug/cmd/vorn/vorn'));
const kafkaBroker = pick(process.env.VORN_KAFKA_TEST_BROKER, join(root, 'build/debug/tests/kafka_broker/kafka_test_broker'));
const chromiumPath = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
if (!dist || !existsSync(join(dist, 'index.html'))) throw new Error('no built interface (npm run build in web/)');
if (!binary) throw new Error('no backend program (cmake --build build/debug --target vorn)');
if (!existsSync(chromiumPath)) throw new Error(`chromium not found at ${chromiumPath}`);
const rounds = Number(process.env.BENCH_ROUNDS ?? '5');

const stops = [];
const port = await freePort();
const backend = `http://127.0.0.1:${port}`;
const other = process.env.BENCH_COMPARE;
if (other && !existsSync(join(other, 'index.html'))) throw new Error(`no built interface in ${other}`);
const builds = [];
for (const folder of other ? [dist, other] : [dist])
  builds.push({ folder, site: await serveDist(folder, policy(backend)) });
const real = await startRealBackend({ binary, port, origins: builds.map((b) => b.site.url) });
for (const { site } of builds) stops.push(() => site.close());
stops.push(() => real.close());
const api = backendApi(backend);
const timed = async (fn) => {
  const start = performance.now();
  await fn();
  return performance.now() - start;
};

// The data: 40 scenarios, one of them a designer document of 12 steps, 12 brokers in the list
// (not reachable, so stored unverified), and a Kafka topic of 200 records when the test broker is
// there.
for (let i = 1; i <= 40; i++) await api('POST', `/core/scenarios/${encodeURIComponent(`Сценарий ${i}`)}`);
const scenario = (await api('GET', '/core/scenarios?page=1&perPage=50')).json?.items?.[0];
const nodes = Array.from({ length: 12 }, (_, i) => ({
  uuid: `${String(i).padStart(8, '0')}-0000-4000-8000-000000000000`,
  type: i % 2 ? 'SCRIPT' : 'TIMER',
  name: `Шаг ${i + 1}`,
  timeout: null,
  iterations: 1,
  properties: i % 2 ? { type: 'SCRIPT', script: `println ${i}` } : { type: 'TIMER', duration: '1s' },
  position: { x: (i % 4) * 360, y: Math.floor(i / 4) * 260 },
  sourceRefs: [],
  targetRefs: [],
}));
await api('PUT', '/core/scenarios?force=true', {
  ...scenario,
  schema: { nodes, edges: [], boundaryEvents: [], errors: [] },
  startVariables: [],
});
for (let i = 1; i <= 12; i++)
  await api('POST', '/core/brokers/management', { type: 'REDIS', name: `cache-${i}`, url: 'redis://127.0.0.1:1' });

const screens = [
  { name: 'dashboard', path: '/', ready: '[data-testid="dashboard-counter"]', request: '/core/scenarios?page=1&perPage=15' },
  {
    name: 'scenario list',
    path: '/ui/scenarios/list',
    ready: '.vorn-scenario-card',
    request: '/core/scenarios?page=1&perPage=15',
  },
  {
    name: 'scenario designer',
    path: `/ui/scenarios/list/${scenario.id}`,
    ready: '.vorn-task-card',
    request: `/core/scenarios/${scenario.id}`,
  },
  {
    name: 'broker list',
    path: '/ui/management/brokers-list',
    ready: '.vorn-broker-item',
    request: '/core/brokers/management?page=1&perPage=15',
  },
];
if (kafkaBroker) {
  const child = spawn(kafkaBroker, ['--brokers', '1', '--topic', 'orders:3'], { stdio: ['ignore', 'pipe', 'inherit'] });
  stops.push(() => child.kill('SIGTERM'));
  const bootstrap = await new Promise((ok, fail) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /(127\.0\.0\.1:\d+)/.exec(out);
      if (m) ok(m[1]);
    });
    setTimeout(() => fail(new Error('the Kafka test broker did not start')), 20000);
  });
  await api('POST', '/core/brokers/management', { type: 'KAFKA', name: 'local', bootstrapServers: bootstrap });
  for (let i = 0; i < 200; i++)
    await api('POST', '/core/kafka/messages/local/orders', {
      partition: i % 3,
      key: `k${i}`,
      content: JSON.stringify({ order: i, note: 'x'.repeat(200) }),
      headers: {},
      type: 'KAFKA',
    });
  screens.push({
    name: 'kafka messages',
    path: '/ui/brokers/kafka/local/all-topics/orders/messages',
    ready: '.vorn-message-table .ant-table-tbody > tr.ant-table-row',
    request: '/core/kafka/messages/local/orders?page=1&limit=20',
  });
}

const median = (list) => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args });
stops.unshift(() => browser.close());
const context = async () => {
  const c = await browser.newContext({ viewport: { width: 1400, height: 860 } });
  await c.addInitScript((url) => {
    window.__VORN_BACKEND_URL__ = url;
  }, backend);
  return c;
};
const paint = (page) =>
  page.evaluate(
    () =>
      new Promise((ok) => {
        const seen = performance.getEntriesByName('first-contentful-paint')[0];
        if (seen) return ok(seen.startTime);
        new PerformanceObserver((l) => ok(l.getEntries()[0].startTime)).observe({ type: 'paint', buffered: true });
      }),
  );

// The requests of a cold load, from the browser's own records: start and end after the navigation,
// and the initiator (the script or the page that asked).
const recordRequests = async (page, site) => {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  const seen = new Map();
  cdp.on('Network.requestWillBeSent', (e) =>
    seen.set(e.requestId, {
      url: e.request.url,
      start: e.timestamp,
      by: e.initiator?.stack?.callFrames?.[0]?.url || e.initiator?.url || e.initiator?.type || '',
    }),
  );
  cdp.on('Network.loadingFinished', (e) => {
    const r = seen.get(e.requestId);
    if (r) Object.assign(r, { end: e.timestamp, bytes: e.encodedDataLength });
  });
  // Times count from the page's own request, the first one recorded.
  return () => {
    const from = Math.min(...[...seen.values()].map((r) => r.start));
    const short = (u) => u.replace(site.url, '').replace(backend, '[api]');
    return [...seen.values()]
      .sort((a, b) => a.start - b.start)
      .map(
        (r) =>
          `${((r.start - from) * 1000).toFixed(0).padStart(6)} ${r.end ? ((r.end - from) * 1000).toFixed(0).padStart(6) : '     -'} ms ` +
          `${String(Math.round((r.bytes ?? 0) / 1024)).padStart(5)} KiB  ${short(r.url)}  <- ${short(r.by).replace(/^\/assets\//, '')}`,
      );
  };
};
const waterfalls = [];

// The builds' order in round r: the first one first in even rounds, the other first in odd ones.
const inTurn = (r) => (r % 2 ? [...builds.keys()].reverse() : [...builds.keys()]);
// Each line: what, the times of each build, the reference's times.
const results = [];
try {
  // Cold start: the interface's first contentful paint beside the loading page's.
  const fcp = builds.map(() => []);
  const reference = [];
  for (let r = 0; r < rounds; r++) {
    const c = await context();
    const page = await c.newPage();
    await page.goto(`${builds[0].site.url}/loading.html`);
    reference.push(await paint(page));
    await c.close();
    for (const b of inTurn(r)) {
      const { site } = builds[b];
      const c2 = await context();
      const page2 = await c2.newPage();
      await page2.goto(`${site.url}/`);
      fcp[b].push(await paint(page2));
      await c2.close();
    }
  }
  results.push(['first contentful paint, cold', fcp, 'loading page paint', reference]);

  for (const s of screens) {
    const cold = builds.map(() => []);
    const warm = builds.map(() => []);
    const direct = [];
    for (let r = 0; r < rounds; r++) {
      direct.push(await timed(() => fetch(`${backend}${s.request}`).then((x) => x.text())));
      for (const b of inTurn(r))
        await screenRound(s, builds[b].site, cold[b], warm[b], r === 0 ? builds[b].folder : null);
    }
    results.push([`${s.name}: data shown, cold`, cold, 'its request asked directly', direct]);
    results.push([`${s.name}: data shown, warm`, warm, 'its request asked directly', direct]);
  }
} finally {
  for (const stop of stops) await Promise.resolve(stop()).catch(() => {});
}

// One cold entry of a screen in a fresh context, then a warm one through the interface's own
// navigation; `waterfallOf` names the build whose requests are printed.
async function screenRound(s, site, cold, warm, waterfallOf) {
  const c = await context();
  const page = await c.newPage();
  const requests = process.env.BENCH_WATERFALL && waterfallOf ? await recordRequests(page, site) : null;
  cold.push(
    await timed(async () => {
      await page.goto(`${site.url}${s.path}`, { waitUntil: 'commit' });
      await page.locator(s.ready).first().waitFor({ timeout: 30000 });
    }),
  );
  if (requests) waterfalls.push([`${s.name} (${waterfallOf})`, requests(), cold.at(-1)]);
  // Warm: away to another screen of the frame and back through the interface's own navigation, once
  // the cold entry has settled (a screen whose data shows in its first render may still be writing
  // its address, which would take the page back to it).
  await page.waitForTimeout(300);
  await page.evaluate(() => window.history.pushState({}, '', '/ui/faq'));
  await page.evaluate(() => window.dispatchEvent(new PopStateEvent('popstate')));
  await page.waitForTimeout(300);
  warm.push(
    await timed(async () => {
      await page.evaluate((p) => {
        window.history.pushState({}, '', p);
        window.dispatchEvent(new PopStateEvent('popstate'));
      }, s.path);
      await page.locator(s.ready).first().waitFor({ timeout: 30000 });
    }),
  );
  await c.close();
}

const ms = (v) => `${v.toFixed(0).padStart(6)} ms`;
console.log(`screens (median of ${rounds} rounds; ${builds.map((b) => b.folder).join(' | ')})`);
for (const [what, values, refWhat, ref] of results)
  console.log(
    `${what.padEnd(40)} ${values.map((v) => ms(median(v))).join(' | ')}    reference (${refWhat}): ${ms(median(ref))}`,
  );
for (const [name, lines, shown] of waterfalls) {
  console.log(
    `\n${name}, cold: requests (asked, ended after the page's own request; data shown at ${shown.toFixed(0)} ms)`,
  );
  for (const line of lines) console.log(line);
}

// The figures once more in the benchmarks' table form (figure, this build, its reference, their
// ratio), which bench/all.sh gathers into its table of all; a run comparing builds has none.
if (builds.length === 1) {
  const col = (v, w) => String(v).padStart(w);
  console.log(`\n${'figure'.padEnd(44)}${col('vorn', 13)}${col('reference', 13)}${col('ratio', 8)}`);
  for (const [what, values, , ref] of results) {
    const ours = median(values[0]);
    const theirs = median(ref);
    const ratio = theirs > 0 ? (ours / theirs).toFixed(2) : '';
    console.log(`${`${what} (ms)`.padEnd(44)}${col(ours.toFixed(0), 13)}${col(theirs.toFixed(0), 13)}${col(ratio, 8)}`);
  }
}
