#!/usr/bin/env node
// Browser test of the NATS screens against the real backend and a real nats-server with
// JetStream: the overview with its settings, stream creation with the fixed settings, editing
// through the typed parameter editor, sending to a subject (a concrete one, never a wildcard), the
// stream page's tabs, purging a subject, consumers with their form, templates, and deleting.
import net from 'node:net';
import { join } from 'node:path';
import { clickUntil, outDir, runScreens, testServer } from './harness.mjs';

const nats = testServer('nats');

await runScreens('nats', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
  const port = nats.read('ports').match(/open (\d+)/)[1];
  const added = await api('POST', '/core/brokers/management', {
    type: 'NATS',
    name: 'events',
    url: `nats://127.0.0.1:${port}`,
  });
  if (added.json?.verified !== true) throw new Error(`the NATS broker is not verified: ${JSON.stringify(added.json)}`);
  const drawer = page.locator('.ant-drawer-open');
  const option = (text) =>
    page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: text }).first();
  const heading = page.locator('#page-header-title-container');
  const bodyOf = (r) => JSON.parse(r.body ?? 'null');
  const screen = page.locator('.vorn-brokers-right');
  const lastUrl = (method, path) => new URL(requestsTo(method, path).at(-1).url);

  // Overview: the bare broker path lands on broker/info.
  await page.goto(`${base}/ui/brokers/nats/events`);
  await heading.getByText('Брокер events').waitFor({ timeout: 15000 });
  check('the broker path opens its overview', page.url().endsWith('/ui/brokers/nats/events/broker/info'), page.url());
  await page.getByText('Максимальное количество непрочитанных сообщений').waitFor();
  check('a limit of -1 reads "Без ограничения"', (await page.getByText('Без ограничения').count()) > 0);
  await page.getByRole('cell', { name: 'port', exact: true }).waitFor();
  await screen.getByRole('searchbox', { name: 'Поиск' }).fill('versi');
  await until(
    'the settings filtered',
    async () => (await page.getByRole('cell', { name: 'port', exact: true }).count()) === 0,
  );
  check(
    'the settings search keeps the matching names',
    (await page.getByRole('cell', { name: 'version', exact: true }).count()) === 1,
  );
  await shoot('nats-overview', () => page.getByText('Итого').waitFor());

  // Stream list: defaults in the address, creation with the fixed settings.
  await page.goto(`${base}/ui/brokers/nats/events/all-streams`);
  await heading.getByText('Потоки').waitFor();
  await until('the list defaults', async () => page.url().includes('perPage=20') && page.url().includes('page=1'));
  check('the stream list opens at page 1 with 20 rows', true);
  await clickUntil(
    () => page.getByRole('button', { name: 'Добавить поток' }).click(),
    drawer.getByText('Создать поток'),
  );
  await drawer.getByLabel('Название', { exact: true }).fill(' orders ');
  await drawer.locator('#nats-stream-subjects').fill('orders.created');
  await page.keyboard.press('Enter');
  await drawer.locator('#nats-stream-subjects').fill('orders.cancelled');
  await page.keyboard.press('Enter');
  // The editor's value does not reach the creation request.
  await drawer.getByLabel('Параметр 1 Название').click();
  await page.keyboard.type('maxMsgs');
  await option('maxMsgs').click();
  await drawer.getByLabel('Параметр 1 Значение').fill('5');
  await drawer.getByRole('button', { name: 'Добавить', exact: true }).click();
  await toast('Поток успешно создан').first().waitFor();
  const create = bodyOf(requestsTo('POST', '/core/nats/streams/events').at(-1));
  check(
    'a new stream is created with its subjects and the fixed settings only',
    JSON.stringify(create) ===
      JSON.stringify({
        name: 'orders',
        config: {
          name: 'orders',
          subjects: ['orders.created', 'orders.cancelled'],
          denyDelete: false,
          denyPurge: false,
          allowRollup: false,
          allowDirect: true,
          maxMsgs: -1,
          maxConsumers: -1,
          noAck: false,
          firstSeq: 1,
        },
      }),
    JSON.stringify(create),
  );
  const row = page.locator('tr', { has: page.getByRole('link', { name: 'orders', exact: true }) });
  await row.waitFor();
  check(
    'the row lists the subjects one per line',
    (await row.textContent()).includes('orders.createdorders.cancelled') ||
      (await row.innerText()).includes('orders.created\norders.cancelled'),
  );

  // Sending from the row menu: a subject is required.
  await row.getByRole('button', { name: 'menu orders' }).click();
  await page.getByRole('menuitem', { name: 'Отправить сообщение' }).click();
  await drawer.getByText('Отправить сообщение orders').waitFor();
  const submit = drawer.getByRole('button', { name: 'Отправить сообщение' });
  check('no send without a subject', await submit.isDisabled());
  await drawer.getByLabel('Тема').click();
  await option('orders.created').click();
  await drawer.locator('[data-testid=send-payload] .monaco-editor').click();
  await page.keyboard.type('{"id": 7');
  await drawer.getByRole('button', { name: 'Параметры', exact: true }).waitFor();
  await submit.click();
  await toast('Сообщение успешно отправлено').first().waitFor();
  const sent = requestsTo('POST', '/core/nats/messages/events/orders/orders.created').at(-1);
  const sentBody = bodyOf(sent);
  check(
    'the message goes to the chosen subject of the stream',
    sentBody?.type === 'NATS' && sentBody.payload.startsWith('{"id": 7') && JSON.stringify(sentBody.headers) === '{}',
    sent?.body,
  );
  await until('the panel closed', async () => (await drawer.count()) === 0);

  // A stream whose only subject is a wildcard: it is offered as a start, and sending waits for a
  // concrete subject written from it.
  const audit = await api('POST', '/core/nats/streams/events', {
    name: 'audit',
    config: { name: 'audit', subjects: ['audit.>'], storage: 'memory', retention: 'limits', discard: 'old', num_replicas: 1 },
  });
  if (audit.status >= 300) throw new Error(`createNatsStream answered ${audit.status} ${JSON.stringify(audit.json)}`);
  await page.reload();
  const auditRow = page.locator('tr', { hasText: 'audit.>' }).first();
  await auditRow.waitFor({ timeout: 15000 });
  await auditRow.getByRole('button', { name: 'menu audit' }).click();
  await page.getByRole('menuitem', { name: 'Отправить сообщение' }).click();
  await drawer.getByText('Отправить сообщение audit').waitFor();
  const subject = drawer.getByLabel('Тема');
  await subject.click();
  await option('audit.>').click();
  await drawer.getByText('Укажите конкретную тему: без * и >').waitFor({ timeout: 5000 });
  check('the wildcard subject is not sent to', await submit.isDisabled());
  await drawer.screenshot({ path: join(outDir, 'nats-send-wildcard.png') });
  for (const [typed, ready] of [
    ['audit.*', false],
    ['audit..login', false],
    ['audit.login', true],
  ]) {
    await subject.fill(typed);
    await page.waitForTimeout(200);
    check(`sending to ${JSON.stringify(typed)} is ${ready ? 'allowed' : 'disabled'}`, (await submit.isDisabled()) === !ready);
  }
  await submit.click();
  await toast('Сообщение успешно отправлено').first().waitFor();
  check(
    'the message goes to the concrete subject written',
    requestsTo('POST', '/core/nats/messages/events/audit/audit.login').length === 1 &&
      requestsTo('POST', '/core/nats/messages/events/audit/audit.%3E').length === 0,
  );
  await until('the panel closed', async () => (await drawer.count()) === 0);

  // The stream page: the bare path opens its messages.
  await page.goto(`${base}/ui/brokers/nats/events/all-streams/orders`);
  await until('the messages tab', async () => page.url().includes('/all-streams/orders/messages'));
  await heading.getByText('Поток orders').waitFor();
  const message = page.locator('tr', { hasText: 'orders.created' }).first();
  await message.waitFor({ timeout: 15000 });
  check('the message lists its subject', true);
  const when = (await message.innerText()).match(/\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d/)?.[0];
  check(
    "the message's time is in the common date format, not raw RFC 3339",
    !!when && !/\d{4}-\d\d-\d\dT/.test(await message.innerText()),
    await message.innerText(),
  );
  const read = requestsTo('GET', '/core/nats/messages/events/orders').at(-1);
  check(
    'messages are read page by page, newest first',
    /page=1/.test(read.url) && /perPage=20/.test(read.url) && /orderBy=NEWEST_FIRST/.test(read.url),
    read.url,
  );
  // The column settings hide a column and keep that in the user's table settings.
  await screen.getByRole('button', { name: 'Настройка таблицы сообщений' }).click();
  await page.getByTestId('message-table-settings').getByText('Тема').click();
  await until(
    'the column hidden',
    async () => (await screen.getByRole('columnheader', { name: 'Тема' }).count()) === 0,
  );
  const saved = (await api('GET', '/core/user/settings/table')).json ?? [];
  const natsTable = saved.find((e) => e.type === 'NATS_MESSAGE_TABLE');
  check(
    'the hidden column is saved with the table kind',
    natsTable?.columns?.some((c) => c.name === 'subject' && c.isVisible === false),
    JSON.stringify(saved),
  );
  await page.getByTestId('message-table-settings').getByText('Тема').click();
  await screen.getByRole('columnheader', { name: 'Тема' }).waitFor();
  await page.keyboard.press('Escape');

  // Dragging a header's edge widens its column; the width is stored under the table's kind and
  // applied after a reload. A drag to the left stops at the least width.
  const subjectHeader = screen.getByRole('columnheader', { name: 'Тема' });
  // The width the table gives the column (its <col>; a table narrower than the screen is stretched).
  const widthOf = async () =>
    subjectHeader.evaluate((th) =>
      parseFloat(th.closest('table').querySelectorAll('colgroup col')[th.cellIndex].style.width),
    );
  const drag = async (dx) => {
    const handle = (await subjectHeader.locator('.vorn-col-resize').boundingBox()) ?? {};
    const x = handle.x + handle.width / 2;
    const y = handle.y + handle.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + dx / 2, y, { steps: 4 });
    await page.mouse.move(x + dx, y, { steps: 4 });
    await page.mouse.up();
  };
  const widthBefore = await widthOf();
  const puts = requestsTo('PUT', '/core/user/settings').length;
  await drag(120);
  await until('the column widened', async () => (await widthOf()) === widthBefore + 120);
  await until('the width stored', async () => requestsTo('PUT', '/core/user/settings').length > puts);
  const storedWidth = (await api('GET', '/core/user/settings/table')).json
    ?.find((e) => e.type === 'NATS_MESSAGE_TABLE')
    ?.columns?.find((c) => c.name === 'subject');
  check(
    'the dragged width is stored with the table kind, the column still visible',
    Number(storedWidth?.width) === widthBefore + 120 && storedWidth?.isVisible !== false,
    JSON.stringify(storedWidth),
  );
  await page.reload();
  await message.waitFor({ timeout: 15000 });
  check(
    'the stored width applies after a reload',
    (await widthOf()) === Number(storedWidth?.width),
    String(await widthOf()),
  );
  await drag(-400);
  await until('the narrowed width stored', async () =>
    (await api('GET', '/core/user/settings/table')).json
      ?.find((e) => e.type === 'NATS_MESSAGE_TABLE')
      ?.columns?.some((c) => c.name === 'subject' && c.width === '180'),
  );
  check('a column is never dragged below its least width', (await widthOf()) === 180, String(await widthOf()));

  // A stored shared-message reference opens its message once.
  await page.evaluate(() =>
    window.localStorage.setItem(
      'sharedMessage',
      JSON.stringify({ brokerName: 'events', streamName: 'orders', seq: '1' }),
    ),
  );
  await page.reload();
  const shared = page.locator('.ant-modal', { hasText: 'Сообщение' });
  await shared.locator('.monaco-editor').waitFor({ timeout: 15000 });
  await until('the shared message', async () =>
    ((await shared.locator('.view-lines').textContent()) ?? '').includes('orders.created'),
  );
  check(
    'the shared message is read by its sequence',
    requestsTo('GET', '/core/nats/messages/events/orders/1').length === 1,
  );
  check(
    'the reference is used once',
    (await page.evaluate(() => window.localStorage.getItem('sharedMessage'))) === null,
  );
  await page.keyboard.press('Escape');
  await until('the modal closed', async () => (await page.locator('.ant-modal-wrap:visible').count()) === 0);

  // "Добавить как шаблон" of the row menu stores the message as a template of the stream.
  await message.getByRole('button', { name: /^menu / }).click();
  await page.getByRole('menuitem', { name: 'Добавить как шаблон' }).click();
  const addTpl = page.locator('.ant-modal:visible');
  await addTpl.getByRole('textbox').fill('from-row');
  await addTpl.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Шаблон создан').first().waitFor();
  const tplAdd = requestsTo('POST', '/core/templates/events/orders').at(-1);
  check(
    'the template holds the message',
    new URL(tplAdd.url).searchParams.get('templateName') === 'from-row' &&
      JSON.parse(tplAdd.body).payload === '{"id": 7}',
    tplAdd.body,
  );
  await message.click();
  await page.getByText('Номер потока').waitFor();
  check('an expanded message shows its stream sequence', (await page.getByText('Тема подписки').count()) === 1);
  await shoot('nats-messages', () => page.locator('tr', { hasText: 'orders.created' }).first().waitFor());

  // Overview tab: state, subjects, purge of one subject.
  await page.getByRole('tab', { name: 'Обзор' }).click();
  await page.getByText('Количество тем').waitFor();
  await page
    .getByRole('row', { name: /orders\.cancelled/ })
    .getByRole('button', { name: 'Очистить' })
    .click();
  const dialog = page.locator('.ant-modal', { hasText: 'Подтверждение действия' });
  await dialog.getByText('Вы уверены, что хотите удалить все сообщения в выбранной теме?').waitFor();
  check('the purge dialog is preset to the row subject', (await dialog.getByText('orders.cancelled').count()) > 0);
  // The choice is made again until the select shows it (a click during the opening animation
  // may land on nothing).
  const subjectSelect = dialog.locator('.ant-select').first();
  await until(
    'orders.created chosen',
    async () => {
      if ((await subjectSelect.innerText()).includes('orders.created')) return true;
      await dialog.getByLabel('Название темы').click();
      await option('orders.created')
        .click({ timeout: 3000 })
        .catch(() => {});
      await page.waitForTimeout(200);
      return (await subjectSelect.innerText()).includes('orders.created');
    },
    20000,
  );
  await dialog.getByRole('button', { name: 'Удалить' }).click();
  await toast('Поток успешно очищен').first().waitFor();
  const purge = requestsTo('POST', '/core/nats/streams/events/orders').at(-1);
  check(
    'the purge names the chosen subject',
    new URL(purge.url).searchParams.get('subjectName') === 'orders.created',
    purge.url,
  );
  await shoot('nats-stream-overview', () => page.getByText('Количество тем').waitFor());

  // Editing: the typed editor stores booleans, the update sends the whole config.
  await page.goto(`${base}/ui/brokers/nats/events/all-streams`);
  await row.getByRole('button', { name: 'menu orders' }).click();
  await page.getByRole('menuitem', { name: 'Редактировать' }).click();
  await drawer.getByText('Обновить поток').waitFor();
  check('the name cannot change while editing', await drawer.getByLabel('Название', { exact: true }).isDisabled());
  const addParam = drawer.getByRole('button', { name: 'Добавить параметр', exact: true });
  const before = await drawer.locator('[data-testid^=param-row-]').count();
  check('the editor starts with one row per member of the stream holding a value', before > 3, String(before));
  await addParam.click();
  await until(
    'a new row on top',
    async () => (await drawer.locator('[data-testid^=param-row-]').count()) === before + 1,
  );
  check(
    'the new row is on top with the highest number',
    (await drawer.locator('[data-testid^=param-row-]').first().getAttribute('data-testid')) ===
      `param-row-${before + 1}`,
  );
  const rollup = drawer.locator('[data-key=allowRollup]');
  await rollup.getByLabel(/Значение$/).click();
  await option('Да').click();
  await drawer.getByLabel('Описание').fill('  order events ');
  await page.screenshot({ path: join(outDir, 'nats-stream-edit-light.png') });
  await drawer.getByRole('button', { name: 'Обновить', exact: true }).click();
  await toast('Поток успешно обновлен').first().waitFor();
  const update = bodyOf(requestsTo('PUT', '/core/nats/streams/events/orders').at(-1));
  check(
    '"Да" is stored as true and the description trimmed',
    update?.allowRollup === true && update?.description === 'order events',
    JSON.stringify(update),
  );
  check('the update keeps the subjects', JSON.stringify(update?.subjects) === '["orders.created","orders.cancelled"]');
  const stored = await api('GET', '/core/nats/streams/get/events/orders');
  check(
    'the server holds the description',
    stored.json?.config?.description === 'order events',
    JSON.stringify(stored.json?.config),
  );

  // Consumers: creation, the stream's tab, editing, deletion.
  await page.goto(`${base}/ui/brokers/nats/events/consumers`);
  await heading.getByText('Потребители').waitFor();
  await clickUntil(
    () => page.getByRole('button', { name: 'Добавить потребителя' }).click(),
    drawer.getByText('Добавить потребителя'),
  );
  const addConsumer = drawer.getByRole('button', { name: 'Добавить', exact: true });
  await drawer.getByLabel('Название', { exact: true }).fill('worker');
  check('a consumer needs its stream', await addConsumer.isDisabled());
  await drawer.getByLabel('Имя потока').fill('orders');
  await drawer.getByLabel('Параметр 1 Название').click();
  await page.keyboard.type('ackPolicy');
  await option('ackPolicy').click();
  await drawer.getByLabel('Параметр 1 Значение').click();
  await option('explicit').click();
  await addConsumer.click();
  await toast('Потребитель успешно создан').first().waitFor();
  const consumerBody = bodyOf(requestsTo('POST', '/core/nats/consumers/events').at(-1));
  check(
    'the consumer form sends its name, stream and config',
    consumerBody?.name === 'worker' &&
      consumerBody?.streamName === 'orders' &&
      consumerBody?.config?.ackPolicy === 'explicit',
    JSON.stringify(consumerBody),
  );
  const consumerRow = page.locator('tr', { hasText: 'worker' });
  await consumerRow.waitFor();
  await shoot('nats-consumers', () => page.locator('tr', { hasText: 'worker' }).waitFor());
  await consumerRow.getByRole('button', { name: 'menu worker' }).click();
  await page.getByRole('menuitem', { name: 'Изменить' }).click();
  await drawer.getByText('Редактировать потребителя').waitFor();
  check(
    'editing keeps the name and stream fixed',
    (await drawer.getByLabel('Название', { exact: true }).isDisabled()) &&
      (await drawer.getByLabel('Имя потока').isDisabled()),
  );
  check(
    'the editing form starts from the row',
    (await drawer.getByLabel('Название', { exact: true }).inputValue()) === 'worker',
  );
  await drawer.getByRole('button', { name: 'Отмена' }).click();

  await page.goto(`${base}/ui/brokers/nats/events/all-streams/orders/consumers`);
  await page.locator('tr', { hasText: 'worker' }).first().click();
  await page.getByRole('cell', { name: 'ackPolicy', exact: true }).waitFor();
  check('a consumer row expands into its config', true);

  // A consumer without pending messages is deleted.
  await page.goto(`${base}/ui/brokers/nats/events/consumers`);
  await consumerRow.getByRole('button', { name: 'menu worker' }).click();
  await page.getByRole('menuitem', { name: 'Удалить' }).click();
  await page.locator('.ant-modal').getByText('Вы уверены, что хотите удалить потребителя').waitFor();
  await page.locator('.ant-modal').getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Потребитель успешно удален').first().waitFor();

  // Purging the whole stream from its row.
  await page.goto(`${base}/ui/brokers/nats/events/all-streams`);
  await row.getByRole('button', { name: 'menu orders' }).click();
  await page.getByRole('menuitem', { name: 'Очистить поток' }).click();
  const purgeAll = page.locator('.ant-modal', { hasText: 'Вы уверены, что хотите очистить поток' });
  await purgeAll.locator('.ant-modal-confirm-title', { hasText: 'Очистить поток' }).waitFor();
  await purgeAll.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Поток успешно очищен').first().waitFor();
  const purgeAllUrl = lastUrl('POST', '/core/nats/streams/events/orders');
  check('purging from the list names no subject', !purgeAllUrl.searchParams.has('subjectName'), purgeAllUrl.toString());

  // Templates: one made through the API, used for a send.
  const tpl = await api('POST', '/core/templates/events/orders?brokerType=NATS&templateName=created', {
    type: 'NATS',
    payload: 'hello',
    headers: { k: 'v' },
    subject: 'orders.created',
  });
  check('a template is stored', tpl.status === 200 || tpl.status === 201, JSON.stringify(tpl.json));
  await page.goto(`${base}/ui/brokers/nats/events/all-streams/orders/templates`);
  await page.getByRole('tab', { name: 'Шаблоны' }).click();
  await page.getByText('Выберите шаблон из списка или создайте новый, нажав на кнопку «+»').waitFor();
  await page.locator('.vorn-templates-list').getByText('created', { exact: true }).click();
  await page.getByRole('button', { name: 'Использовать шаблон' }).waitFor();
  await shoot('nats-templates', async () => {
    await page.getByRole('tab', { name: 'Шаблоны' }).click();
    await page.locator('.vorn-templates-list').getByText('created', { exact: true }).click();
    await page.getByRole('button', { name: 'Использовать шаблон' }).waitFor();
  });
  await page.getByRole('button', { name: 'Использовать шаблон' }).click();
  await drawer.getByText('Отправить сообщение orders').waitFor();
  await drawer.getByRole('button', { name: 'Отправить сообщение' }).click();
  await toast('Сообщение успешно отправлено').first().waitFor();
  const fromTemplate = bodyOf(requestsTo('POST', '/core/nats/messages/events/orders/orders.created').at(-1));
  check(
    'a send from a template carries its payload, headers and subject',
    fromTemplate?.payload === 'hello' && fromTemplate?.headers?.k === 'v',
    JSON.stringify(fromTemplate),
  );

  // Editing the template: a placeholder inserted at the cursor, "Отмена" going back to the stored
  // template, then an edit saved with its subject, headers and the placeholder's parameter.
  await until('the send panel closed after the send', async () => (await drawer.count()) === 0);
  const tplForm = page.locator('.vorn-templates');
  const tplPayload = tplForm.getByTestId('send-payload').locator('.monaco-editor');
  const tplCancel = tplForm.getByRole('button', { name: 'Отмена' });
  await tplPayload.click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' world');
  await until('the edit enables "Отмена"', async () => !(await tplCancel.isDisabled()));
  await tplCancel.click();
  await until('"Отмена" restores the stored payload', async () => {
    const text = await tplPayload.locator('.view-lines').innerText();
    return text.includes('hello') && !text.includes('world') && (await tplCancel.isDisabled());
  });
  await tplPayload.click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' ');
  await tplForm.getByRole('button', { name: 'Вставить параметр в шаблон' }).click();
  await tplForm.getByRole('button', { name: 'Сохранить изменения' }).click();
  await until('the template saved', async () => requestsTo('PUT', `/core/templates/${tpl.json.id}`).length === 1);
  const savedTpl = bodyOf(requestsTo('PUT', `/core/templates/${tpl.json.id}`)[0]);
  const paramKey = savedTpl?.template?.paramsV1?.[0]?.key;
  check(
    'the saved template keeps its subject and headers and carries the inserted placeholder',
    savedTpl?.name === 'created' &&
      savedTpl?.queue?.brokerType === 'NATS' &&
      savedTpl?.template?.subject === 'orders.created' &&
      savedTpl?.template?.headers?.k === 'v' &&
      savedTpl?.template?.type === 'NATS' &&
      typeof paramKey === 'string' &&
      savedTpl?.template?.payload?.startsWith('hello ') &&
      savedTpl?.template?.payload?.includes(paramKey),
    JSON.stringify(savedTpl),
  );

  // Deleting the stream that still holds messages.
  await until(
    'the message stored',
    async () => ((await api('GET', '/core/nats/streams/get/events/orders')).json?.streamState?.msgs ?? 0) > 0,
  );
  await page.goto(`${base}/ui/brokers/nats/events/all-streams`);
  await row.getByRole('button', { name: 'menu orders' }).click();
  await page.getByRole('menuitem', { name: 'Удалить поток' }).click();
  const del = page.locator('.ant-modal', { hasText: 'Удалить поток' });
  await del.getByText('Удалить поток содержащий сообщения').waitFor();
  await del.getByText('Удалить поток содержащий сообщения').click();
  await del.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Поток успешно удален').first().waitFor();
  const deletion = requestsTo('DELETE', '/core/nats/streams/events/orders').at(-1);
  check(
    'the delete is forced by the checkbox',
    new URL(deletion.url).searchParams.get('forceDelete') === 'true',
    deletion.url,
  );
  await until(
    'the stream gone',
    async () => (await page.getByRole('link', { name: 'orders', exact: true }).count()) === 0,
  );

  // A message whose payload is not UTF-8 text (published over the protocol itself) is marked with
  // its size and offers no template, which would change its bytes.
  const raw = await api('POST', '/core/nats/streams/events', {
    name: 'raw',
    config: { subjects: ['raw.>'], storageType: 'memory' },
  });
  check('the raw stream is made', raw.status === 200, JSON.stringify(raw.json));
  await new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), '127.0.0.1', () => {
      const bytes = Buffer.from([0xff, 0xfe, 0x00, 0x61]);
      socket.write('CONNECT {"verbose":false,"pedantic":false}\r\n');
      socket.write(Buffer.concat([Buffer.from(`PUB raw.bin ${bytes.length}\r\n`), bytes, Buffer.from('\r\nPING\r\n')]));
    });
    socket.on('data', (d) => {
      if (d.toString('latin1').includes('PONG')) {
        socket.end();
        resolve();
      }
    });
    socket.on('error', reject);
  });
  await until(
    'the raw message stored',
    async () => ((await api('GET', '/core/nats/streams/get/events/raw')).json?.streamState?.msgs ?? 0) > 0,
  );
  await page.goto(`${base}/ui/brokers/nats/events/all-streams/raw`);
  const binary = page.locator('tr', { hasText: 'raw.bin' }).first();
  await binary.waitFor({ timeout: 15000 });
  await binary.click();
  await page.getByText('Не текст UTF-8').waitFor();
  check(
    'the expanded message gives the payload size',
    (await page.getByText('4 байт полезной нагрузки', { exact: false }).count()) === 1,
  );
  check(
    'the expanded message offers no template',
    (await page.getByRole('button', { name: '+ Добавить как шаблон' }).count()) === 0,
  );
  await binary.getByRole('button', { name: /^menu / }).click();
  check('nor does its row menu', (await page.getByRole('menuitem', { name: 'Добавить как шаблон' }).count()) === 0);
  await page.keyboard.press('Escape');
});
