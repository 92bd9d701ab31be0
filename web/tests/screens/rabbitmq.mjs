#!/usr/bin/env node
// Browser test of the RabbitMQ screens against the real backend and the tests' real RabbitMQ
// server: the broker overview and its tabs, the queue list with its switches and paging, queue
// creation with the per-type argument order, the queue send form, the messages tab with its
// filter, bindings with their column filters, exchange creation and page, the exchange send
// form, consumers, the delete dialog and the templates tab.
import {
  clickUntil,
  inSmallWindow,
  outDir,
  registerRabbit,
  runScreens,
  shownInTable,
  testServer,
  typeInto,
} from './harness.mjs';

const rabbit = testServer('rabbitmq');
if (!rabbit) {
  console.log('rabbitmq: no RabbitMQ test server (VORN_TEST_RABBITMQ_DIR is not set); 0 passed, 0 failed, 1 skipped');
  process.exit(0);
}
const addr = rabbit.read('address');
// The server is shared with other tests: this run's names carry a mark of their own.
const mark = `ui${Date.now().toString(36)}`;
const Q = `${mark}-orders`;
const Q2 = `${mark}-empty`;
const QB = `${mark}-bytes`;
const X = `${mark}-fan`;
// First in the name order of the list, so it is on the page the purge returns to.
const QP = `0${mark}-purge`;

await runScreens('rabbitmq', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
  await registerRabbit(api, 'rmq', addr);
  const area = `${base}/ui/brokers/rabbitmq/rmq`;
  const note = (text) => toast(text).last();
  const drawer = page.locator('.ant-drawer-open').last();
  const option = (text) =>
    page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: new RegExp(`^${text}$`) }).first();
  const query = (r) => Object.fromEntries(new URL(r.url).searchParams);

  try {
    // ----- overview -------------------------------------------------------------------------
    await page.goto(area);
    await page.getByText('Свободное место на диске').waitFor({ timeout: 20000 });
    check(
      'the broker base path lands on broker/info',
      new URL(page.url()).pathname.endsWith('/broker/info'),
      page.url(),
    );
    const sections = page.getByTestId('sections');
    await until('the review', async () => (await sections.textContent())?.includes('Количество очередей'));
    const labels = await sections.locator('.ant-descriptions-item-label').allTextContents();
    check(
      'the review sections come in order, from "Запущен" to "Слушатели"',
      labels[0] === 'Запущен' &&
        labels.indexOf('Каналов создано') > labels.indexOf('Имя кластера') &&
        labels[labels.length - 1] === 'Слушатели',
      labels.join(' | '),
    );
    check(
      'the tabs "Соединения", "Каналы", "Настройки" show',
      await page.getByRole('tab', { name: 'Каналы' }).isVisible(),
    );
    await until('connections read', async () => requestsTo('GET', '/core/rabbitmq/connections/rmq').length > 0);
    check(
      'the connections tab reads page 1 with 20 rows',
      query(requestsTo('GET', '/core/rabbitmq/connections/rmq')[0]).perPage === '20',
    );
    await shoot('rabbitmq-overview', () => page.getByText('Свободное место на диске').waitFor());
    await page.getByRole('tab', { name: 'Настройки' }).click();
    await page.getByRole('cell', { name: 'managementVersion' }).waitFor({ timeout: 15000 });
    const cfgRows = await page.locator('.ant-tabs ~ * .ant-table-row, .vorn-data-table .ant-table-row').count();
    await page.getByRole('searchbox').last().fill('erlang');
    await until(
      'filtered settings',
      async () => (await page.locator('.vorn-data-table .ant-table-row').count()) < cfgRows,
    );
    const names = await page.locator('.vorn-data-table .ant-table-row td:first-child').allTextContents();
    check(
      'the settings search keeps the names holding the text',
      names.length > 0 && names.every((n) => n.includes('erlang')),
      names.join(','),
    );
    await page.getByRole('tab', { name: 'Каналы' }).click();
    await until('channels asked', async () => requestsTo('GET', '/core/rabbitmq/channels/rmq').length > 0);
    check('the channels tab asks the backend (which does not serve it)', true);

    // ----- queue list and creation -----------------------------------------------------------
    await page.goto(`${area}/all-queues`);
    await page.getByRole('button', { name: 'Добавить очередь' }).waitFor({ timeout: 15000 });
    await until('page defaults', async () => page.url().includes('page=1') && page.url().includes('perPage=20'));
    await until('queues read', async () =>
      requestsTo('GET', '/core/rabbitmq/queues/rmq').some((r) => query(r).page === '1'),
    );
    check(
      'the queue list opened without paging asks page 1 with 20 rows',
      requestsTo('GET', '/core/rabbitmq/queues/rmq').some((r) => query(r).page === '1' && query(r).perPage === '20'),
    );
    await page.getByRole('switch', { name: 'Только устойчивые' }).click();
    await until('durable key', async () => page.url().includes('onlyDurable=true'));
    await until('durable read', async () =>
      requestsTo('GET', '/core/rabbitmq/queues/rmq').some((r) => query(r).onlyDurable === 'true'),
    );
    check('"Только устойчивые" writes the URL key and sends onlyDurable', true);
    await page.getByRole('switch', { name: 'Только устойчивые' }).click();
    await until('durable key gone', async () => !page.url().includes('onlyDurable'));

    await clickUntil(
      () => page.getByRole('button', { name: 'Добавить очередь' }).click(),
      drawer.getByTestId('queue-create'),
    );
    const fields = async () =>
      drawer
        .getByTestId('queue-arguments')
        .locator('[data-field]')
        .evaluateAll((els) => els.map((e) => e.getAttribute('data-field')));
    const checked = async (label) =>
      drawer.locator('label.ant-checkbox-wrapper', { hasText: label }).locator('input').isChecked();
    await drawer.getByLabel('Тип').click();
    await option('Quorum').click();
    const quorum = await fields();
    check(
      'QUORUM shows its arguments: single active consumer first, then by their order numbers',
      JSON.stringify(quorum) ===
        JSON.stringify([
          'xSingleActiveConsumer',
          'xQuorumInitialGroupSize',
          'xQueueLeaderLocator',
          'xDeliveryLimit',
          'xMaxLength',
          'xMaxLengthBytes',
          'xMessageTtl',
          'xExpires',
          'xDeadLetterRoutingKey',
          'xDeadLetterExchange',
          'xOverflow',
        ]),
      quorum.join(','),
    );
    await drawer.getByLabel('Тип').click();
    await option('Stream').click();
    const stream = await fields();
    check(
      'STREAM shows max age, segment size, filter size, cluster size, autodelete, then max length bytes',
      JSON.stringify(stream) ===
        JSON.stringify([
          'xMaxAge',
          'xStreamMaxSegmentSizeBytes',
          'xStreamFilterSizeBytes',
          'xInitialClusterSize',
          'autoDelete',
          'xMaxLengthBytes',
        ]),
      stream.join(','),
    );
    await drawer.getByLabel('Тип').click();
    await option('Classic').click();
    check(
      'CLASSIC starts as queues usually are: durable, not exclusive, not auto-deleted, no single active consumer',
      (await checked('Durable')) &&
        !(await checked('Exclusive')) &&
        !(await checked('Autodelete')) &&
        !(await drawer.locator('[data-field=xSingleActiveConsumer] input').isChecked()),
    );
    await drawer.getByLabel('Имя', { exact: true }).fill(Q);
    await drawer.getByLabel('Message ttl').fill('60000');
    await drawer.getByRole('button', { name: 'Добавить параметр' }).click();
    await drawer.getByLabel('Параметр 1').fill('x-note');
    await drawer.getByLabel('Значение 1').fill('kept');
    await drawer.screenshot({ path: `${outDir}/rabbitmq-queue-create-light.png` });
    await drawer.getByRole('button', { name: 'Применить' }).click();
    await note('Успешно создана очередь').waitFor({ timeout: 15000 });
    const created = requestsTo('POST', `/core/rabbitmq/queues/rmq/${Q}`)[0];
    const body = JSON.parse(created.body);
    check(
      'the creation body is the classic union without empty members (no x-max-length), the rows as properties',
      body.type === 'CLASSIC' &&
        body['x-message-ttl'] === 60000 &&
        !('x-max-length' in body) &&
        body.properties?.['x-note'] === 'kept' &&
        body.durable === true &&
        body.exclusive === false &&
        body.autoDelete === false &&
        body['x-single-active-consumer'] === false,
      created.body,
    );
    await page.getByRole('link', { name: Q }).waitFor({ timeout: 15000 });
    check('the new queue is listed', true);
    const r2 = await api('POST', `/core/rabbitmq/queues/rmq/${Q2}`, { type: 'CLASSIC', durable: true });
    if (r2.status !== 200) throw new Error(`second queue: ${r2.status}`);

    const row = (name) => page.locator('.ant-table-row', { has: page.getByRole('link', { name, exact: true }) });

    // ----- purge -----------------------------------------------------------------------------
    // The count shown after a purge is 0 without a reload, although the server's statistics give
    // the count from before the purge for a while.
    await api('POST', `/core/rabbitmq/queues/rmq/${QP}`, { type: 'CLASSIC', durable: true });
    for (let i = 0; i < 5; i++)
      await api('POST', `/core/rabbitmq/messages/rmq/ROUTING_KEY?routingKey=${QP}`, { type: 'RABBITMQ', payload: 'p' });
    await until(
      'five messages counted',
      async () => (await api('GET', `/core/rabbitmq/queues/rmq?search=${QP}`)).json?.queues?.[0]?.messagesCount === 5,
      20000,
    );
    const countOf = async (name) => {
      const texts = await row(name).locator('td').allTextContents();
      return texts[(await page.locator('.ant-table-thead th').allTextContents()).indexOf('Количество сообщений')];
    };
    await page.reload();
    await row(QP).waitFor({ timeout: 15000 });
    await until('the five shown', async () => (await countOf(QP)) === '5');
    await row(QP).getByRole('button', { name: 'menu' }).click();
    await page.getByRole('menuitem', { name: 'Очистить очередь' }).click();
    await page.getByRole('button', { name: 'Подтвердить' }).click();
    await note('Очередь успешно очищена').waitFor({ timeout: 15000 });
    await row(QP).waitFor({ timeout: 15000 });
    // (The list's read after the purge waits for the management API, slow on a loaded machine.)
    const purgedShown = await until('the purged count', async () => (await countOf(QP)) === '0', 20000)
      .then(() => true)
      .catch(() => false);
    check('a purged queue shows 0 messages without a reload', purgedShown, await countOf(QP));
    await api('DELETE', `/core/rabbitmq/queues/rmq/${QP}`);

    // ----- queue send form -------------------------------------------------------------------
    await page.reload();
    await row(Q).waitFor({ timeout: 15000 });
    await row(Q).getByRole('button', { name: 'menu' }).click();
    await page.getByRole('menuitem', { name: 'Отправить сообщение' }).click();
    await drawer.getByTestId('rabbit-message-form').waitFor({ timeout: 15000 });
    check(
      'the send panel is titled with the queue name',
      (await drawer.locator('.ant-drawer-title').textContent()) === `Отправить сообщение ${Q}`,
    );
    await typeInto(drawer.getByTestId('payload-editor'), '{"order": "{{orderId}}"');
    await typeInto(drawer.getByTestId('headers-editor'), '[1]');
    await drawer.getByText('Недопустимый объект JSON').waitFor({ timeout: 5000 });
    check('headers "[1]" are refused as not a JSON object', true);
    const sendsBefore = requestsTo('POST', '/core/rabbitmq/messages/rmq').length;
    await drawer.getByRole('button', { name: 'Отправить', exact: true }).click();
    await toast('Wrong header format').first().waitFor({ timeout: 5000 });
    check(
      'a send with bad headers shows "Validation Error" and sends nothing',
      requestsTo('POST', '/core/rabbitmq/messages/rmq').length === sendsBefore,
    );
    await typeInto(drawer.getByTestId('headers-editor'), '{"kind": "ui"');
    await drawer.getByLabel('Режим доставки').click();
    await option('PERSISTENT').click();
    await drawer.screenshot({ path: `${outDir}/rabbitmq-send-light.png` });
    await drawer.getByRole('button', { name: 'Отправить', exact: true }).click();
    await note('Успешная отправка сообщения').waitFor({ timeout: 15000 });
    const sent = requestsTo('POST', '/core/rabbitmq/messages/rmq/ROUTING_KEY').pop();
    const msg = JSON.parse(sent.body);
    check(
      'the queue send goes to ROUTING_KEY with the queue name, the placeholder as a local parameter',
      query(sent).routingKey === Q &&
        msg.type === 'RABBITMQ' &&
        msg.deliveryMode === 'PERSISTENT' &&
        msg.headers.kind === 'ui' &&
        msg.params?.[0]?.key === 'orderId' &&
        msg.payloadEncoding === 'STRING',
      sent.body,
    );
    await drawer.waitFor({ state: 'hidden', timeout: 10000 });
    // two more, by the API, of different sizes
    for (const payload of ['small', 'a much longer payload of this run'])
      await api('POST', `/core/rabbitmq/messages/rmq/ROUTING_KEY?routingKey=${Q}`, { type: 'RABBITMQ', payload });

    // ----- messages tab ----------------------------------------------------------------------
    await page.goto(`${area}/all-queues/${Q}/messages`);
    await until('messages read', async () => requestsTo('GET', `/core/rabbitmq/messages/rmq/${Q}`).length > 0, 15000);
    const firstRead = query(requestsTo('GET', `/core/rabbitmq/messages/rmq/${Q}`)[0]);
    check(
      'the messages read waits for page, perPage and orderBy (NEWEST_FIRST by default)',
      firstRead.page === '1' && firstRead.perPage === '20' && firstRead.orderBy === 'NEWEST_FIRST',
      JSON.stringify(firstRead),
    );
    await until(
      'three messages',
      async () => (await page.locator('.vorn-data-table .ant-table-row').count()) === 3,
      20000,
    );
    check('the messages tab lists the queue messages', true);
    await page.getByRole('button', { name: /Фильтр/ }).click();
    const filter = page.getByTestId('message-filter');
    await filter.getByLabel('Тип поиска').click();
    await option('Размер').click();
    await filter.getByLabel('От size').fill('10');
    await filter.getByLabel('До size').fill('5');
    await filter.getByText("Значение размера 'От' не может быть больше значения 'До'").waitFor({ timeout: 5000 });
    check(
      'from-size 10 above to-size 5 shows both errors and disables "Применить"',
      (await filter.getByText("Значение размера 'До' не может быть меньше значения 'От'").isVisible()) &&
        (await filter.getByRole('button', { name: 'Применить' }).isDisabled()),
    );
    await filter.getByLabel('До size').fill('20');
    await filter.getByRole('button', { name: 'Применить' }).click();
    await until('size keys', async () => page.url().includes('fromSize=10') && page.url().includes('toSize=20'));
    await until('size read', async () =>
      requestsTo('GET', `/core/rabbitmq/messages/rmq/${Q}`).some((r) => query(r).fromSize === '10'),
    );
    await until(
      'one message',
      async () => (await page.locator('.vorn-data-table .ant-table-row').count()) === 1,
      15000,
    );
    check('the size filter reaches the URL and the backend, leaving the one message in range', true);
    await filter.getByRole('button', { name: 'Очистить всё' }).click();
    await until('size keys gone', async () => !page.url().includes('fromSize'));
    await until(
      'three again',
      async () => (await page.locator('.vorn-data-table .ant-table-row').count()) === 3,
      15000,
    );
    await page.locator('.vorn-data-table .ant-table-row').last().click();
    const view = page.getByTestId('message-view');
    await view.waitFor({ timeout: 10000 });
    await view.getByRole('button', { name: 'Характеристики' }).click();
    check(
      'a row expands into the message view with its tabs',
      await view.getByRole('button', { name: 'Заголовки' }).isVisible(),
    );
    await shoot('rabbitmq-messages', async () => {
      await page.locator('.vorn-data-table .ant-table-row').first().waitFor({ timeout: 15000 });
    });

    // A message whose payload is not UTF-8 (four bytes sent as Base64): marked with its byte size,
    // offered as no template.
    await api('POST', `/core/rabbitmq/queues/rmq/${QB}`, { type: 'CLASSIC', durable: true });
    await api('POST', `/core/rabbitmq/messages/rmq/ROUTING_KEY?routingKey=${QB}`, {
      type: 'RABBITMQ',
      payload: 'AAEC/w==',
      payloadEncoding: 'BASE64',
    });
    await page.goto(`${area}/all-queues/${QB}/messages`);
    const binaryRow = page.locator('.vorn-data-table .ant-table-row').first();
    await binaryRow.waitFor({ timeout: 20000 });
    await binaryRow.click();
    await page.getByText('Не текст UTF-8').waitFor({ timeout: 10000 });
    check(
      'the binary message gives its payload size',
      (await page.getByText('4 байт полезной нагрузки', { exact: false }).count()) === 1,
    );
    check(
      'the binary message offers no template',
      (await page.getByTestId('message-view').getByRole('button', { name: 'Добавить как шаблон' }).count()) === 0,
    );

    // A shared-message link opens the queue's messages with that message in the modal.
    await page.goto(`${base}/sharedMessage?brokerName=rmq&queueName=${Q}&id=1`);
    const sharedModal = page.locator('.ant-modal', { hasText: 'RABBITMQ' });
    await sharedModal.getByTestId('message-view').waitFor({ timeout: 15000 });
    check(
      'a shared-message link opens the message in the modal on the messages tab',
      new URL(page.url()).pathname.endsWith(`/all-queues/${Q}/messages`) &&
        requestsTo('GET', `/core/rabbitmq/messages/rmq/${Q}/1`).length === 1,
      page.url(),
    );
    await sharedModal.locator('.ant-modal-close').click();

    // ----- a read cut at its count; a queue that counts each read as a delivery ----------------
    const S = `${mark}-stream`;
    const QL = `${mark}-limited`;
    await api('POST', `/core/rabbitmq/queues/rmq/${S}`, { type: 'STREAM' });
    for (const payload of ['s1', 's2', 's3'])
      await api('POST', `/core/rabbitmq/messages/rmq/ROUTING_KEY?routingKey=${S}`, { type: 'RABBITMQ', payload });
    await page.goto(`${area}/all-queues/${S}/messages?maxCount=2`);
    await page.getByText('Чтение остановлено после 2 сообщений').waitFor({ timeout: 20000 });
    check('a read that stopped at its count says so above the messages', true);

    await api('POST', `/core/rabbitmq/queues/rmq/${QL}`, { type: 'QUORUM' });
    const management = `http://${addr}:15672/api/policies/%2F/${QL}`;
    const auth = { authorization: `Basic ${Buffer.from('guest:guest').toString('base64')}` };
    const policy = await fetch(management, {
      method: 'PUT',
      headers: { ...auth, 'content-type': 'application/json' },
      body: JSON.stringify({ pattern: `^${QL}$`, 'apply-to': 'queues', definition: { 'delivery-limit': 2 } }),
    });
    if (!policy.ok) throw new Error(`policy: ${policy.status}`);
    await api('POST', `/core/rabbitmq/messages/rmq/ROUTING_KEY?routingKey=${QL}`, {
      type: 'RABBITMQ',
      payload: 'once',
    });
    await until(
      'the policy applies',
      async () => (await api('GET', `/core/rabbitmq/queues/rmq/${QL}/review`)).json?.deliveryLimit === 2,
      15000,
    );
    await page.goto(`${area}/all-queues/${QL}/messages`);
    await page.getByText('ее предел доставок 2').waitFor({ timeout: 15000 });
    check(
      'a queue with a delivery limit is not read before the user confirms',
      requestsTo('GET', `/core/rabbitmq/messages/rmq/${QL}`).length === 0,
    );
    await page.getByRole('button', { name: 'Все равно прочитать' }).click();
    await until(
      'confirmed read',
      async () => requestsTo('GET', `/core/rabbitmq/messages/rmq/${QL}`).length === 1,
      15000,
    );
    await until('the read warns', async () => (await page.getByText('delivery limit is 2').count()) > 0, 15000);
    check('the confirmed read runs once and its answer still warns of the limit', true);
    await fetch(management, { method: 'DELETE', headers: auth });
    for (const q of [S, QL]) await api('DELETE', `/core/rabbitmq/queues/rmq/${q}`);

    // ----- exchange creation, bindings -------------------------------------------------------
    await page.goto(`${area}/all-exchanges`);
    await page.getByRole('button', { name: 'Добавить точку обмена' }).click();
    await page.getByTestId('exchange-create').waitFor();
    await page.getByLabel('Имя').fill(X);
    await page.getByLabel('Тип').click();
    await option('Fanout').click();
    await page.getByText('Устойчивая').click();
    await page.getByRole('button', { name: 'Применить' }).click();
    await note('Точка обмена успешно создана').waitFor({ timeout: 15000 });
    const cx = requestsTo('POST', `/core/rabbitmq/exchanges/rmq/${X}/FANOUT`)[0];
    check(
      'the exchange is created with its type and flags',
      !!cx && query(cx).durable === 'true' && query(cx).internal === 'false',
      cx?.url,
    );
    await until(
      'back on the list',
      async () => page.url().includes('/all-exchanges?') || page.url().endsWith('/all-exchanges'),
    );
    // the default exchange cannot be deleted
    const defaultRow = page.locator('.ant-table-row', { has: page.getByRole('link', { name: '(AMQP default)' }) });
    await defaultRow.waitFor({ timeout: 15000 });
    check(
      '"Удалить точку обмена" is disabled for the default exchange',
      await defaultRow.getByRole('button', { name: 'Удалить точку обмена' }).isDisabled(),
    );
    const reservedRow = page.locator('.ant-table-row', { has: page.getByRole('link', { name: 'amq.direct', exact: true }) });
    check(
      'the server\'s own "amq." exchanges are not offered for deletion, and the button says why',
      (await reservedRow.getByRole('button', { name: 'Удалить точку обмена' }).isDisabled()) &&
        /amq\./.test(
          (await reservedRow.getByRole('button', { name: 'Удалить точку обмена' }).getAttribute('title')) ?? '',
        ),
    );

    await page.goto(`${area}/all-queues/${Q}/bindings`);
    await page.getByRole('button', { name: 'Добавить привязку' }).click();
    const panel = drawer.getByTestId('binding-panel');
    await panel.waitFor();
    await panel.getByLabel('Точка обмена').click();
    await page.keyboard.type(X);
    await option(X).click();
    await panel.getByLabel('Ключ маршрутизации').fill('rk-1');
    await panel.getByRole('button', { name: 'Добавить привязку' }).click();
    await note('Привязка успешно создана').waitFor({ timeout: 15000 });
    const bq = requestsTo('POST', `/core/rabbitmq/bindings/rmq/${Q}/${X}/bindQueue`)[0];
    check('the binding panel binds the queue with its routing key', !!bq && query(bq).routingKey === 'rk-1', bq?.url);
    await api('POST', `/core/rabbitmq/bindings/rmq/${Q}/amq.direct/bindQueue?routingKey=rk-2`);
    await page.reload();
    await page.getByRole('link', { name: X }).waitFor({ timeout: 15000 });
    const filterButton = page.getByRole('button', { name: 'filter source' });
    check('with several sources the source column has a filter', await filterButton.isVisible());
    check(
      'a single destination gives no destination filter',
      (await page.getByRole('button', { name: 'filter destination' }).count()) === 0,
    );
    await filterButton.click();
    const pop = page.getByTestId('filter-source');
    await pop.getByText(X).click();
    await pop.getByRole('button', { name: 'Применить' }).click();
    await until('source key', async () => page.url().includes('source='));
    await until('filtered rows', async () => (await page.locator('.vorn-data-table .ant-table-row').count()) === 1);
    check(
      "the source filter writes the URL key and keeps that source's rows",
      decodeURIComponent(new URL(page.url()).searchParams.get('source')) === X,
    );
    await shoot('rabbitmq-bindings', () => page.getByRole('link', { name: X }).waitFor({ timeout: 15000 }));

    // ----- exchange page, its send form ------------------------------------------------------
    await page.goto(`${area}/all-exchanges/${X}/bindings`);
    await page.getByText('Текущая').first().waitFor({ timeout: 15000 });
    check('the exchange page marks itself as the current source', true);
    await page.getByRole('button', { name: 'Отправить сообщение' }).click();
    await drawer.getByTestId('rabbit-message-form').waitFor();
    check('the exchange send form has no delivery mode', (await drawer.getByLabel('Режим доставки').count()) === 0);
    await drawer.getByLabel('Ключ маршрутизации').fill('any');
    await typeInto(drawer.getByTestId('payload-editor'), 'fanned out');
    await drawer.getByRole('button', { name: 'Отправить', exact: true }).click();
    await note('Успешная отправка сообщения').waitFor({ timeout: 15000 });
    const xs = requestsTo('POST', '/core/rabbitmq/messages/rmq/EXCHANGE').pop();
    check(
      'the exchange send names the exchange and the routing key, without iteration',
      query(xs).exchangeName === X && query(xs).routingKey === 'any' && !('iteration' in JSON.parse(xs.body)),
      xs.url + ' ' + xs.body,
    );
    await page.getByRole('tab', { name: 'Обзор' }).click();
    await page.getByText('Точка обмена по-умолчанию').waitFor({ timeout: 15000 });
    await shoot('rabbitmq-exchange', () => page.getByText('Точка обмена по-умолчанию').waitFor({ timeout: 15000 }));

    // ----- delete dialog, favorites, consumers ------------------------------------------------
    await page.goto(`${area}/all-queues?search=${mark}`);
    await row(Q2).waitFor({ timeout: 15000 });
    const menuShown = await inSmallWindow(page, () => shownInTable(row(Q2).getByRole('button', { name: 'menu' })));
    check("at 1280×720 a queue row's ⋮ shows whole at the table's right edge", menuShown.ok, menuShown.detail);
    await row(Q2).getByRole('button', { name: 'menu' }).click();
    await page.getByRole('menuitem', { name: 'Удалить очередь' }).click();
    const dialog = page.locator('.ant-modal', { hasText: 'Вы уверены, что хотите удалить очередь' });
    await dialog.waitFor();
    check(
      'an empty queue opens the delete dialog without the messages box',
      (await dialog.locator('.ant-checkbox').count()) === 0,
    );
    await dialog.getByRole('button', { name: 'Подтвердить' }).click();
    await note('Успешно удалена очередь').waitFor({ timeout: 15000 });
    await row(Q).getByRole('button', { name: 'favorite' }).click();
    await note('Очередь добавлена в избранное').waitFor({ timeout: 15000 });
    const fav = requestsTo('POST', '/core/favorites').pop();
    check(
      'the star adds the queue favorite of kind QUEUE',
      query(fav).type === 'QUEUE' && query(fav).brokerType === 'RABBITMQ',
      fav.url,
    );
    const favorites = (await api('GET', '/core/favorites')).json ?? [];
    check(
      'the favorite is stored',
      favorites.some((f) => f.resourceName === Q && f.type === 'QUEUE' && f.brokerName === 'rmq'),
      JSON.stringify(favorites),
    );
    await row(Q).getByRole('button', { name: 'menu' }).click();
    await page.getByRole('menuitem', { name: 'Удалить очередь' }).click();
    await dialog.waitFor();
    const box = dialog.locator('.ant-checkbox-input');
    check('a queue with messages shows the checked warning box', (await box.count()) === 1 && (await box.isChecked()));
    await box.uncheck();
    check(
      'unchecking the box disables "Подтвердить"',
      await dialog.getByRole('button', { name: 'Подтвердить' }).isDisabled(),
    );
    await dialog.getByRole('button', { name: 'Отмена' }).click();
    await shoot('rabbitmq-queues', () => row(Q).waitFor({ timeout: 15000 }));

    await page.goto(`${area}/consumers`);
    await page.getByText('Тег потребителя').waitFor({ timeout: 15000 });
    await until('consumers read', async () =>
      requestsTo('GET', '/core/rabbitmq/consumers/rmq').some((r) => query(r).page === '1'),
    );
    check('the consumer list reads page 1', true);

    // ----- templates tab ---------------------------------------------------------------------
    const tpl = await api('POST', `/core/templates/rmq/${Q}?brokerType=RABBITMQ&templateName=greeting`, {
      type: 'RABBITMQ',
      payload: 'hello',
      headers: { a: '1' },
      properties: {},
      deliveryMode: 'PERSISTENT',
      payloadEncoding: 'STRING',
    });
    await page.goto(`${area}/all-queues/${Q}/templates`);
    await page
      .getByText('Выберите шаблон из списка или создайте новый, нажав на кнопку «+»')
      .waitFor({ timeout: 15000 });
    check('without a selection the templates tab shows its placeholder', true);
    await page.getByTestId('template-greeting').click();
    const form = page.getByTestId('template-form');
    await form.getByTestId('headers-editor').locator('.monaco-editor').waitFor({ timeout: 15000 });
    await typeInto(form.getByTestId('headers-editor'), '[2]');
    await form.getByRole('button', { name: 'Сохранить изменения' }).click();
    await toast('Wrong header format').first().waitFor({ timeout: 5000 });
    check(
      'saving bad headers shows the "Validation Error" toast',
      requestsTo('PUT', `/core/templates/${tpl.json.id}`).length === 0,
    );
    await typeInto(form.getByTestId('headers-editor'), '{"a": "2"');
    await form.getByRole('button', { name: 'Сохранить изменения' }).click();
    await until('saved', async () => requestsTo('PUT', `/core/templates/${tpl.json.id}`).length === 1, 10000);
    const saved = JSON.parse(requestsTo('PUT', `/core/templates/${tpl.json.id}`)[0].body);
    check(
      'the saved template carries its queue and message members',
      saved.queue?.name === Q &&
        saved.queue?.brokerType === 'RABBITMQ' &&
        saved.template?.headers?.a === '2' &&
        saved.template?.deliveryMode === 'PERSISTENT',
      JSON.stringify(saved),
    );
    await form.getByRole('button', { name: 'Использовать шаблон' }).click();
    await drawer.getByTestId('rabbit-message-form').waitFor({ timeout: 10000 });
    check(
      '"Использовать шаблон" opens the send form with the template',
      (await drawer.getByText('PERSISTENT').count()) > 0,
    );
    await drawer.locator('.ant-drawer-close').click();
    await shoot('rabbitmq-templates', async () => {
      await page.getByTestId('template-greeting').click();
      await form.locator('.monaco-editor').first().waitFor({ timeout: 15000 });
    });
  } finally {
    for (const q of [Q, Q2, QB]) await api('DELETE', `/core/rabbitmq/queues/rmq/${q}`);
    await api('DELETE', `/core/rabbitmq/exchanges/rmq/${X}`);
  }
});
