#!/usr/bin/env node
// Browser test of live notifications against the real backend and a real etcd server: a personal
// key watcher's event, created by the backend, reaches the open page over STOMP and shows in the
// bell at once, without a reload.
import { outDir, runScreens, testServer } from './harness.mjs';

const etcd = testServer('etcd');

await runScreens(
  'live',
  async ({ page, base, api, check, until, toast, requestsTo }) => {
    const added = await api('POST', '/core/brokers/management', {
      type: 'ETCD',
      name: 'config',
      host: `127.0.0.1:${etcd.read('plain/port')}`,
      timeout: 'PT3S',
    });
    check(
      'the etcd broker is verified',
      added.status === 201 && added.json.verified === true,
      JSON.stringify(added.json),
    );
    const watcher = await api('POST', '/core/etcd/watchers/config', {
      name: 'apps',
      key: 'app/',
      prefix: true,
      actions: [{ action: 'PUT', event: 'NOTIFICATION_CENTER' }],
    });
    if (watcher.status !== 200)
      throw new Error(`the watcher answered ${watcher.status} ${JSON.stringify(watcher.json)}`);
    // The broker's first status change is a notification too: wait for it and read it.
    await until(
      'the broker running',
      async () =>
        ((await api('GET', '/core/brokers')).json ?? []).some((b) => b.name === 'config' && b.status === 'RUNNING'),
      20000,
    );
    await page.waitForTimeout(500);
    await api('PUT', '/core/notifications/read');

    // What the page's live connection sends and receives.
    const sent = [];
    const received = [];
    page.on('websocket', (ws) => {
      ws.on('framesent', (f) => sent.push(String(f.payload)));
      ws.on('framereceived', (f) => received.push(String(f.payload)));
    });
    await page.goto(`${base}/`);
    const bell = page.getByTestId('notifications-count');
    await bell.waitFor({ timeout: 15000 });
    check('the bell starts without a dot', (await bell.locator('.ant-badge-dot').count()) === 0);
    await until('the subscription', async () =>
      sent.some((f) => f.startsWith('SUBSCRIBE') && f.includes('destination:/user/queue/notifications')),
    );
    check("the page subscribes to the user's notifications over STOMP", true);
    // A mark that a reload would lose.
    await page.evaluate(() => (window.__vornNoReload = true));
    const unreadReads = () => page.evaluate(() => performance.getEntriesByType('resource').length);
    const before = await unreadReads();

    const put = await api('POST', '/core/etcd/keys/config', { key: 'app/flag', value: 'on' });
    if (put.status !== 200) throw new Error(`the key answered ${put.status} ${JSON.stringify(put.json)}`);
    await until(
      'the notification frame',
      async () => received.some((f) => f.startsWith('MESSAGE') && f.includes('app/flag')),
      15000,
    );
    check('the backend pushes the notification to the page', true);
    await bell.locator('.ant-badge-dot').waitFor({ timeout: 10000 });
    check('the bell carries a dot at once', true);
    await toast('Новое уведомление').waitFor();
    check('a notice tells of the new notification', true);
    await bell.getByRole('button').click();
    const panel = page.getByTestId('notifications-panel');
    await panel.locator('.vorn-bell-item').first().waitFor();
    check(
      'the bell lists the new notification by its title',
      (await panel.locator('.vorn-bell-item').first().textContent()).includes('Обновление ключа'),
      await panel.locator('.vorn-bell-item').first().textContent(),
    );
    check(
      'all without a reload',
      (await page.evaluate(() => window.__vornNoReload === true)) && (await unreadReads()) > before,
    );
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${outDir}/live-bell-light.png` });
    // Opening it shows its text; the backend stored it read already, so closing sends nothing.
    await panel.locator('.vorn-bell-item').first().click();
    const view = page.getByRole('dialog').filter({ hasText: 'Просмотр уведомления' });
    await view.waitFor();
    const text = await view.textContent();
    check('the view shows the text', text.includes('Ключ app/flag обновили. ETCD: config'), text);
    await view.locator('.ant-modal-footer').getByRole('button', { name: 'Закрыть' }).click();
    await page.waitForTimeout(500);
    check(
      'closing sends nothing for a notification the backend stored read',
      requestsTo('PUT', '/core/notifications/read/').length === 0,
    );
    await bell.locator('.ant-badge-dot').waitFor({ state: 'detached' });
    check('the dot goes once it is opened', true);
    // The dark theme: a second key event while the page shows.
    await api('PUT', '/core/user/settings', { theme: 'DARK' });
    await page.evaluate(() => window.localStorage.removeItem('theme'));
    await page.reload();
    await page.locator('.vorn-theme-dark').waitFor();
    await until('subscribed again', async () => sent.filter((f) => f.startsWith('SUBSCRIBE')).length >= 2);
    await page.waitForTimeout(300);
    await api('POST', '/core/etcd/keys/config', { key: 'app/other', value: 'x' });
    await bell.locator('.ant-badge-dot').waitFor({ timeout: 10000 });
    await bell.getByRole('button').click();
    await panel.locator('.vorn-bell-item').first().waitFor();
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${outDir}/live-bell-dark.png` });
    await api('PUT', '/core/user/settings', { theme: 'LIGHT' });
  },
  { env: { 'STATISTIC.INTERVAL': '1s' } },
);
