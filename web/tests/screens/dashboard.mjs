#!/usr/bin/env node
// Browser test of the dashboard against the real backend, with favorites on real servers of five
// broker kinds (the Kafka test broker, the Jolokia fixture for Artemis, RabbitMQ when the CTest
// fixture is there, Redis and NATS): the empty cards, the access-refused redirect, the favorite
// tree, sending from a favorite, clearing a Kafka topic, removing a favorite, a template used,
// copied and deleted, favorite scenarios paged by scrolling, and a favorite collection's request
// sent to a loopback HTTP server, renamed, copied and deleted.
import { createServer } from 'node:http';
import { join } from 'node:path';
import { freePort } from '../smoke/real-backend.mjs';
import {
  clickUntil,
  jolokiaFixture,
  kafkaTestBroker,
  outDir,
  registerKafka,
  registerRabbit,
  runScreens,
  testServer,
} from './harness.mjs';

// The target of the collection's request: records what reached it.
const received = [];
const targetPort = await freePort();
const target = createServer((req, res) => {
  received.push({ method: req.method, url: req.url });
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end('{"pong":true}');
});
await new Promise((ok) => target.listen(targetPort, '127.0.0.1', ok));

const redis = testServer('redis');
const nats = testServer('nats');
const rabbit = testServer('rabbitmq');
const artemis = await jolokiaFixture('dashboard');
const bootstrap = await kafkaTestBroker(['--brokers', '1', '--topic', 'orders:1']);
// The RabbitMQ server is shared with other tests: this run's queue carries a mark of its own.
const rabbitQueue = `dash${Date.now().toString(36)}`;

try {
  await runScreens(
    'dashboard',
    async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
      const ok = async (method, path, body) => {
        const r = await api(method, path, body);
        if (r.status >= 300) throw new Error(`${method} ${path} answered ${r.status} ${JSON.stringify(r.json)}`);
        return r.json;
      };
      const q = (o) => new URLSearchParams(o).toString();
      const favorite = (o) => ok('POST', `/core/favorites?${q(o)}`);
      const favorites = async () => (await api('GET', '/core/favorites')).json ?? [];
      const card = (id) => page.getByTestId(`dashboard-${id}`);
      const counter = (id) => card(id).getByTestId('dashboard-counter');
      const menuItem = (name) => page.locator('.ant-dropdown:visible').getByRole('menuitem', { name, exact: true });
      const confirmDialog = page.getByRole('dialog').filter({ hasText: 'Подтверждение действия' });
      const openMenu = async (row, name, item) => {
        await clickUntil(() => row.getByRole('button', { name: `${name}: menu` }).click(), menuItem(item));
        await menuItem(item).click();
      };

      // ----- no favorites: titles, zero counters, empty bodies ---------------------------------
      await page.goto(`${base}/`);
      for (const title of ['Мои очереди', 'Мои сценарии', 'Мои шаблоны', 'Мои коллекции'])
        await page.getByRole('heading', { name: title }).waitFor({ timeout: 15000 });
      await until('the counters loaded', async () => (await page.locator('.ant-spin').count()) === 0, 15000);
      const zeros = await Promise.all(['queues', 'scenarios', 'collections'].map((c) => counter(c).textContent()));
      check(
        'with no favorites every card shows a counter of 0',
        zeros.every((z) => z === '0'),
        zeros.join(','),
      );
      check(
        'the empty cards have empty bodies',
        (await card('queues').locator('li').count()) === 0 && (await card('collections').locator('li').count()) === 0,
      );
      check(
        'the title is written into the header',
        (await page.locator('#page-header-title-container').textContent()) === 'Рабочий стол',
      );

      // ----- a refused route's state sends the user to the access-refused page -----------------
      await page.evaluate(() => {
        window.localStorage.setItem('sharedMessage', '{"topicName":"x"}');
        window.history.pushState({ usr: { accessDenied: true, from: '/ui/rest' }, key: 'denied', idx: 1 }, '', '/');
        window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
      });
      await until('the access-refused page', async () => page.url().endsWith('/ui/access-denied'));
      check(
        'the access-refused state goes to /ui/access-denied and drops "sharedMessage"',
        (await page.evaluate(() => window.localStorage.getItem('sharedMessage'))) === null,
      );

      // ----- brokers, their resources and favorites --------------------------------------------
      await registerKafka(api, 'kafka', bootstrap);
      await ok('POST', '/core/brokers/management', {
        type: 'ARTEMIS',
        name: 'art',
        url: `tcp://${artemis.address}:61616`,
        username: 'admin',
        password: 's3cret',
        managementAddress: 'activemq.management',
      });
      await ok('POST', '/core/brokers/management', {
        type: 'REDIS',
        name: 'cache',
        url: `redis://127.0.0.1:${redis.read('port')}`,
      });
      await ok('POST', '/core/redis/streams/cache/jobs');
      await ok('POST', '/core/redis/groups/cache/stream_jobs/workers');
      await ok('POST', '/core/brokers/management', {
        type: 'NATS',
        name: 'events',
        url: `nats://127.0.0.1:${nats.read('ports').match(/open (\d+)/)[1]}`,
      });
      await ok('POST', '/core/nats/streams/events', {
        name: 'audit',
        config: { name: 'audit', subjects: ['audit.log'] },
      });
      const brokerNames = ['kafka', 'art', 'cache', 'events'];
      if (rabbit) {
        await registerRabbit(api, 'rmq', rabbit.read('address'));
        await ok('POST', `/core/rabbitmq/queues/rmq/${rabbitQueue}`, { type: 'CLASSIC', durable: false });
        await favorite({ resourceName: rabbitQueue, brokerName: 'rmq', brokerType: 'RABBITMQ', type: 'QUEUE' });
        brokerNames.push('rmq');
      } else console.log('(no RabbitMQ test server: VORN_TEST_RABBITMQ_DIR is not set)');
      await favorite({ resourceName: 'orders', brokerName: 'kafka', brokerType: 'KAFKA', type: 'TOPIC' });
      await favorite({ resourceName: 'orders.q', brokerName: 'art', brokerType: 'ARTEMIS', type: 'QUEUE' });
      await favorite({ resourceName: 'orders.paused', brokerName: 'art', brokerType: 'ARTEMIS', type: 'QUEUE' });
      await favorite({ resourceName: 'stream_jobs', brokerName: 'cache', brokerType: 'REDIS', type: 'STREAM' });
      await favorite({
        resourceName: 'workers',
        resourcePath: 'stream_jobs',
        brokerName: 'cache',
        brokerType: 'REDIS',
        type: 'GROUP',
      });
      await favorite({
        resourceName: 'orphans',
        resourcePath: 'stream_other',
        brokerName: 'cache',
        brokerType: 'REDIS',
        type: 'GROUP',
      });
      await favorite({ resourceName: 'stream_idle', brokerName: 'cache', brokerType: 'REDIS', type: 'STREAM' });
      await favorite({ resourceName: 'audit', brokerName: 'events', brokerType: 'NATS', type: 'STREAM' });
      await until(
        'the brokers in the statistics',
        async () => {
          const listed = ((await api('GET', '/core/brokers')).json ?? []).map((b) => b.name);
          return brokerNames.every((n) => listed.includes(n));
        },
        30000,
      );

      // Scenarios: twelve favorites, more than one page of ten.
      for (let i = 1; i <= 12; i++) {
        const name = `Сценарий ${String(i).padStart(2, '0')}`;
        await ok('POST', `/core/scenarios/${encodeURIComponent(name)}`);
        await favorite({ resourceName: name, type: 'SCENARIO' });
      }
      await ok('POST', '/core/scenarios/Не избранный');
      // A collection with one request to the loopback server; a second collection not a favorite.
      const shop = await ok('POST', '/core/rest/collections', { name: 'Магазин' });
      await ok('POST', '/core/rest/collections', { name: 'Чужая' });
      const request = await ok('POST', `/core/rest/v1/requests/${shop.id}`, { name: 'Ping', type: 'REQUEST' });
      await ok('PUT', '/core/rest/requests', {
        ...request,
        url: `http://127.0.0.1:${targetPort}/ping`,
        method: 'POST',
      });
      await favorite({ resourceName: 'Магазин', resourcePath: String(shop.id), type: 'COLLECTION' });
      // A Kafka template.
      const tpl = await ok('POST', '/core/templates/kafka/orders?brokerType=KAFKA&templateName=greeting', {
        type: 'KAFKA',
        key: 'tpl-key',
        content: '{"hello": "template"}',
        headers: {},
      });

      // ----- the queues card: the tree -------------------------------------------------------
      await page.goto(`${base}/`);
      const queues = card('queues');
      const brokerRow = (name) =>
        queues.getByTestId('dashboard-broker-row').filter({ hasText: new RegExp(`^\\S*${name}$`) });
      await brokerRow('kafka').waitFor({ timeout: 15000 });
      const heads = await queues.getByTestId('dashboard-broker-row').allTextContents();
      check(
        'one broker row per available broker, ordered by name',
        JSON.stringify(heads.map((h) => h.replace(/^(K|A|Rd|N|R)/, ''))) === JSON.stringify([...brokerNames].sort()),
        heads.join('|'),
      );
      check(
        'the counter counts the favorites of available brokers',
        (await counter('queues').textContent()) === String(brokerNames.length + 4),
        await counter('queues').textContent(),
      );
      await brokerRow('art').click();
      const addressRows = queues.getByTestId('dashboard-address-row');
      await addressRows.first().waitFor();
      check(
        'two favorite Artemis queues of an address that is not a favorite give one address row',
        (await addressRows.allTextContents()).join('|') === 'orders',
        (await addressRows.allTextContents()).join('|'),
      );
      await addressRows.filter({ hasText: 'orders' }).click();
      const leaf = (name) => queues.getByTestId('dashboard-queue-row').filter({ hasText: new RegExp(`^${name}$`) });
      await leaf('orders.q').waitFor();
      check('the address row holds both queues', await leaf('orders.paused').isVisible());
      await brokerRow('cache').click();
      await addressRows.filter({ hasText: 'stream_jobs' }).click();
      await leaf('workers').waitFor();
      check('a Redis group whose stream is not a favorite is not shown', (await leaf('orphans').count()) === 0);
      await addressRows.filter({ hasText: 'stream_idle' }).click();
      await queues.getByTestId('dashboard-no-queues').waitFor();
      check(
        'an opened stream without favorite groups says "Нет избранных очередей"',
        (await queues.getByTestId('dashboard-no-queues').textContent()) === 'Нет избранных очередей',
      );
      await brokerRow('kafka').click();
      await brokerRow('events').click();
      await leaf('orders').waitFor();
      // The tree as opened above, after each reload of the screenshots.
      const reopen = async () => {
        await brokerRow('kafka').waitFor({ timeout: 15000 });
        for (const b of ['art', 'cache', 'kafka', 'events']) await brokerRow(b).click();
        await addressRows.filter({ hasText: 'orders' }).click();
        await addressRows.filter({ hasText: 'stream_jobs' }).click();
        await leaf('orders.q').waitFor();
        await page.getByTestId('dashboard-scenarios').locator('.vorn-scenario-card').first().waitFor();
      };
      await shoot('dashboard', reopen);

      // ----- send from a favorite: Kafka, Artemis ----------------------------------------------
      await leaf('orders').waitFor();
      await openMenu(leaf('orders'), 'orders', 'Отправить сообщение');
      const kafkaPanel = page.locator('.vorn-side-panel');
      await kafkaPanel.getByTestId('kafka-send-form').waitFor({ timeout: 15000 });
      check(
        'the panel is titled "Отправить сообщение" and the topic',
        (await kafkaPanel.textContent()).includes('Отправить сообщение orders'),
      );
      const content = kafkaPanel.getByTestId('send-content').locator('.monaco-editor');
      await content.waitFor({ timeout: 15000 });
      await content.click();
      await page.keyboard.press('Control+A');
      await page.keyboard.press('Delete');
      await page.keyboard.type('{"from": "dashboard"');
      await clickUntil(
        () => kafkaPanel.getByRole('button', { name: 'Отправить сообщение' }).click(),
        toast('Сообщение отправлено!'),
      );
      const kafkaSent = JSON.parse(requestsTo('POST', '/core/kafka/messages/kafka/orders').at(-1).body);
      check(
        'the send reaches the favorite topic',
        kafkaSent.topic === 'orders' && kafkaSent.content.includes('dashboard'),
      );
      await until('the Kafka panel closed', async () => (await kafkaPanel.count()) === 0);

      await openMenu(leaf('orders.q'), 'orders.q', 'Отправить сообщение');
      const drawer = page.locator('.ant-drawer-open').last();
      await drawer.getByText('Отправить сообщение orders.q').waitFor({ timeout: 15000 });
      await drawer.getByRole('button', { name: 'Отправить', exact: true }).click();
      await toast('Сообщение отправлено').first().waitFor({ timeout: 15000 });
      check(
        'the Artemis form sends to the queue on its address',
        requestsTo('POST', '/core/artemis/messages/art/orders/orders.q').length === 1,
      );
      await until('the Artemis panel closed', async () => (await page.locator('.ant-drawer-open').count()) === 0);

      if (rabbit) {
        await brokerRow('rmq').click();
        await openMenu(leaf(rabbitQueue), rabbitQueue, 'Отправить сообщение');
        const rd = page.locator('.ant-drawer-open').last();
        await rd.getByText(`Отправить сообщение ${rabbitQueue}`).waitFor({ timeout: 15000 });
        await rd.getByRole('button', { name: 'Отправить', exact: true }).click();
        await toast('Сообщение отправлено').first().waitFor({ timeout: 15000 });
        const sentTo = requestsTo('POST', '/core/rabbitmq/messages/rmq/ROUTING_KEY').at(-1);
        check(
          'the RabbitMQ form sends to the favorite queue',
          !!sentTo && new URL(sentTo.url).searchParams.get('routingKey') === rabbitQueue,
        );
        await until('the RabbitMQ panel closed', async () => (await page.locator('.ant-drawer-open').count()) === 0);
      }

      // ----- clear a Kafka topic -------------------------------------------------------------
      await openMenu(leaf('orders'), 'orders', 'Очистить сообщения');
      await confirmDialog.getByText('Вы уверены, что хотите удалить сообщения топика orders?').waitFor();
      await confirmDialog.getByRole('button', { name: 'Подтвердить' }).click();
      await toast('Сообщения orders успешно очищены').waitFor({ timeout: 15000 });
      const purge = requestsTo('DELETE', '/core/kafka/messages/kafka/orders').at(-1);
      check('clearing purges the whole topic', !!purge && !new URL(purge.url).searchParams.has('partitions'));

      // ----- remove a favorite -----------------------------------------------------------------
      await openMenu(leaf('audit'), 'audit', 'Удалить из избранного');
      await confirmDialog.getByText('Вы уверены, что хотите удалить поток audit из избранного?').waitFor();
      await confirmDialog.getByRole('button', { name: 'Подтвердить' }).click();
      await toast('Поток удален из избранного').waitFor({ timeout: 15000 });
      await until('the stream gone from the tree', async () => (await brokerRow('events').count()) === 0);
      check(
        'removing deletes the favorite with its fields and the broker row goes',
        !(await favorites()).some((f) => f.resourceName === 'audit') &&
          new URL(requestsTo('DELETE', '/core/favorites').at(-1).url).searchParams.get('type') === 'STREAM',
      );

      // ----- double-click opens the messages screen --------------------------------------------
      await leaf('workers').dblclick();
      await until('the group messages', async () =>
        page.url().endsWith('/ui/brokers/redis/cache/all-streams/stream_jobs/all-groups/workers/messages'),
      );
      check('double-clicking a favorite group opens its messages screen', true);
      await page.goto(`${base}/`);

      // ----- templates: use, copy, delete ------------------------------------------------------
      const templates = card('templates');
      await templates.getByTestId('dashboard-template-broker').filter({ hasText: 'kafka' }).waitFor({ timeout: 15000 });
      const tcounters = await templates.getByTestId('dashboard-counter').allTextContents();
      check(
        'the template counters: personal, active, shared',
        tcounters.join('|') === '1Личные|1Активные|0Общие',
        tcounters.join('|'),
      );
      await templates.getByTestId('dashboard-template-broker').filter({ hasText: 'kafka' }).click();
      await templates.getByTestId('dashboard-template-queue').filter({ hasText: 'orders' }).click();
      const tplRow = templates.getByTestId('dashboard-template-row').filter({ hasText: 'greeting' });
      await tplRow.waitFor();
      await openMenu(tplRow, 'greeting', 'Использовать шаблон');
      await kafkaPanel.getByTestId('kafka-send-form').waitFor({ timeout: 15000 });
      await until('the form filled from the template', async () =>
        (await kafkaPanel.getByTestId('send-content').textContent()).includes('template'),
      );
      check('"Использовать шаблон" opens the send panel filled from the template', true);
      await page.keyboard.press('Escape');
      await until('the template panel closed', async () => (await kafkaPanel.count()) === 0);

      await openMenu(tplRow, 'greeting', 'Скопировать');
      const copy = page.locator('.ant-drawer-open').filter({ hasText: 'Копировать шаблон' });
      await copy.waitFor({ timeout: 15000 });
      check('the copy drawer opens with the broker filled in', (await copy.textContent()).includes('kafka'));
      await copy.getByPlaceholder('Имя шаблона').fill('greeting copy');
      await copy.getByLabel('Выберите топик').click();
      await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: 'orders' }).click();
      await copy.getByRole('button', { name: 'Подтвердить' }).click();
      await toast('Шаблон успешно скопирован').first().waitFor({ timeout: 15000 });
      await until('two templates', async () => (await templates.getByTestId('dashboard-template-row').count()) === 2);
      check('the copy is listed beside the original', true);

      await openMenu(tplRow.filter({ hasText: /^greeting$/ }), 'greeting', 'Удалить шаблон');
      await toast('Шаблон успешно удалён').waitFor({ timeout: 15000 });
      await until('one template', async () => (await templates.getByTestId('dashboard-template-row').count()) === 1);
      const left = (await api('GET', '/core/templates/kafka/orders?brokerType=KAFKA')).json ?? [];
      await templates.getByTestId('dashboard-template-row').first().dblclick();
      await until('the templates screen', async () =>
        page.url().includes('/ui/brokers/kafka/kafka/all-topics/orders/templates'),
      );
      check(
        "double-clicking a template opens its queue's templates screen with the template chosen",
        new URL(page.url()).searchParams.get('templateId') === String(left[0]?.id),
        page.url(),
      );
      await page.goto(`${base}/`);
      check(
        'deleting needs no confirmation and removes the template',
        left.length === 1 && left[0].name === 'greeting copy' && !left.some((l) => l.id === tpl.id),
        JSON.stringify(left),
      );

      // ----- scenarios: ten, then the rest after scrolling --------------------------------------
      const scenarios = card('scenarios');
      const cards = scenarios.locator('.vorn-scenario-card');
      await until('ten scenario cards', async () => (await cards.count()) === 10, 15000);
      const cardsText = (await cards.allTextContents()).join('|');
      check(
        'the first page of ten favorites is read with onlyFavorites',
        requestsTo('GET', '/core/scenarios').some((r) => {
          const s = new URL(r.url).searchParams;
          return s.get('page') === '1' && s.get('perPage') === '10' && s.get('onlyFavorites') === 'true';
        }),
      );
      const second = (await api('GET', '/core/scenarios?page=2&perPage=10&onlyFavorites=true')).json?.items ?? [];
      const later = second.map((x) => x.name);
      check(
        'a favorite beyond the first ten is not shown before scrolling',
        later.length === 2 && !later.some((n) => n !== undefined && cardsText.includes(n)),
        later.join('|'),
      );
      await scenarios.getByTestId('dashboard-scenarios-body').evaluate((el) => {
        el.scrollTop = el.scrollHeight;
      });
      await until('twelve scenario cards', async () => (await cards.count()) === 12, 15000);
      check(
        'scrolling to the bottom reads page 2 and shows the rest',
        later.every((n) => n !== undefined) &&
          (await cards.allTextContents()).filter((c) => later.some((n) => c.includes(n))).length === 2 &&
          (await counter('scenarios').textContent()) === '12',
      );

      // ----- collections: send, rename, copy, delete ------------------------------------------
      const collections = card('collections');
      const coll = collections.getByTestId('dashboard-collection-row');
      await coll.first().waitFor({ timeout: 15000 });
      check('only the favorite collection is listed', (await coll.allTextContents()).join('|') === 'Магазин');
      await coll.click();
      const reqRow = () => collections.getByTestId('dashboard-request-row');
      await reqRow().first().waitFor();
      check('a request row shows its method and name', (await reqRow().first().textContent()) === 'POSTPing');
      await openMenu(reqRow().first(), 'Ping', 'Отправить запрос');
      const restPanel = page.locator('.ant-drawer-open').last();
      await restPanel.getByTestId('rest-editor').waitFor({ timeout: 15000 });
      check(
        'the panel is titled with the request name',
        (await restPanel.locator('.ant-drawer-title').textContent()).includes('Ping'),
      );
      check(
        'the editor in the panel offers no repeated send',
        (await restPanel.getByTestId('rest-editor').locator('.ant-dropdown-trigger').count()) === 0,
      );
      await restPanel.getByRole('tab', { name: 'Заголовки' }).click();
      check("the panel's tabs leave the address alone", new URL(page.url()).pathname === '/');
      await restPanel.getByRole('button', { name: 'Отправить', exact: true }).click();
      await until(
        'the request reached the server',
        async () => received.some((r) => r.method === 'POST' && r.url === '/ping'),
        15000,
      );
      check('"Отправить запрос" sends the request through the backend to its URL', true);
      await restPanel.getByText('"pong"').first().waitFor({ timeout: 15000 });
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(outDir, 'dashboard-request-light.png') });
      // The same panel in the dark theme.
      const setTheme = async (theme) => {
        await api('PUT', '/core/user/settings', { theme });
        await page.evaluate(() => window.localStorage.removeItem('theme'));
        await page.reload();
        await page.locator(`.vorn-theme-${theme.toLowerCase()}`).waitFor({ timeout: 10000 });
      };
      await setTheme('DARK');
      await coll.click();
      await openMenu(reqRow().first(), 'Ping', 'Отправить запрос');
      await restPanel.getByTestId('rest-editor').waitFor({ timeout: 15000 });
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(outDir, 'dashboard-request-dark.png') });
      await restPanel.getByRole('button', { name: 'close' }).click();
      await until('the request panel closed', async () => (await page.locator('.ant-drawer-open').count()) === 0);
      await setTheme('LIGHT');
      await coll.click();
      await reqRow().first().waitFor();

      await openMenu(reqRow().first(), 'Ping', 'Редактировать запрос');
      const dialog = page.getByRole('dialog').filter({ hasText: 'Редактировать запрос' });
      const save = dialog.getByRole('button', { name: 'Подтвердить' });
      check('saving waits for a change', await save.isDisabled());
      await dialog.getByLabel('Имя запроса').fill('x'.repeat(33));
      await dialog.getByText('Максимальная длина строки — 32 символов').waitFor();
      check('a name over 32 characters is refused', await save.isDisabled());
      await dialog.getByLabel('Имя запроса').fill('  Pong  ');
      await save.click();
      await toast('Запрос успешно обновлен').waitFor({ timeout: 15000 });
      const renamed = (await api('GET', `/core/rest/requests/${shop.id}?showInternal=true`)).json ?? [];
      check(
        'renaming stores the trimmed name and keeps URL and method',
        renamed.length === 1 &&
          renamed[0].name === 'Pong' &&
          renamed[0].method === 'POST' &&
          renamed[0].url.endsWith('/ping'),
        JSON.stringify(renamed),
      );
      await reqRow().filter({ hasText: 'Pong' }).waitFor();

      await openMenu(reqRow().first(), 'Pong', 'Скопировать запрос');
      await toast('Запрос успешно скопирован').waitFor({ timeout: 15000 });
      await until('two requests', async () => (await reqRow().count()) === 2);
      check('the copy is listed in the collection', true);

      await openMenu(reqRow().first(), 'Pong', 'Удалить запрос');
      const del = page.getByRole('dialog').filter({ hasText: 'Вы уверены, что хотите удалить запрос Pong?' });
      await del.waitFor();
      check(
        'the delete dialog offers "Отмена" and "Удалить"',
        await del.getByRole('button', { name: 'Отмена' }).isVisible(),
      );
      await del.getByRole('button', { name: 'Удалить' }).click();
      await toast('Запрос успешно удален').waitFor({ timeout: 15000 });
      await until('one request', async () => (await reqRow().count()) === 1);
      check(
        'deleting removes the request',
        ((await api('GET', `/core/rest/requests/${shop.id}?showInternal=true`)).json ?? []).length === 1,
      );
    },
    { env: { 'STATISTIC.INTERVAL': '1s' } },
  );
} finally {
  target.close();
}
