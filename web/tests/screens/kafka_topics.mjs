#!/usr/bin/env node
// Browser test of a Kafka cluster's topic screens against the real backend connected to the Kafka
// test broker: the topic list (server sort, search, the stored switches, favorites, internal
// topics), the creation form and its rules, the topic page with its tabs, the partition purge,
// the settings editor with its danger zone, recreation and deletion.
import { execFileSync } from 'node:child_process';
import { kafkaTestBroker, listsClosed, outDir, registerKafka, runScreens } from './harness.mjs';

const bootstrap = await kafkaTestBroker([
  '--brokers',
  '3',
  '--topic',
  'orders:3',
  '--topic',
  'audit:1',
  '--internal-topic',
  '__consumer_offsets:1',
]);
const produce = (topic, partition, lines) =>
  execFileSync('kcat', ['-b', bootstrap, '-P', '-t', topic, '-p', String(partition)], {
    input: lines.join('\n') + '\n',
    timeout: 20000,
  });
produce('orders', 0, ['a', 'b', 'c', 'd', 'e']);
produce('audit', 0, ['x', 'y']);

await runScreens('kafka_topics', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
  await registerKafka(api, 'k', bootstrap);
  const list = `${base}/ui/brokers/kafka/k/all-topics`;
  const row = (name) => page.locator('tr.ant-table-row', { has: page.getByRole('link', { name, exact: true }) });
  const cellTexts = async (name) => (await row(name).locator('td').allInnerTexts()).map((s) => s.trim());
  const topicsRequests = () =>
    requestsTo('GET', '/core/topics/k').filter((r) => new URL(r.url).pathname === '/core/topics/k');
  const lastList = () => new URL(topicsRequests().at(-1).url).searchParams;
  const menuItem = (text) => page.locator('.ant-dropdown:visible .ant-dropdown-menu-item', { hasText: text }).first();
  const dialog = page.locator('.ant-modal:visible');

  // The list: the address gets its page and size, the internal topic stays hidden.
  await page.goto(list);
  await row('orders').waitFor({ timeout: 20000 });
  check(
    'the list opens at page 1 with 20 per page',
    /page=1/.test(page.url()) && /perPage=20/.test(page.url()),
    page.url(),
  );
  const orders = await cellTexts('orders');
  check(
    'a row shows partitions, the message count and the size',
    orders.includes('3') && orders.includes('5'),
    orders.join('|'),
  );
  check(
    'internal topics are hidden at first',
    (await page.getByRole('link', { name: '__consumer_offsets' }).count()) === 0,
  );
  await shoot('kafka-topics', () => row('orders').waitFor());

  // Server sort and search.
  await page.locator('th', { hasText: 'Разделы' }).click();
  await page.mouse.move(0, 0); // the header's sort tooltip would cover the switches
  await until('the sorted request', async () => lastList().get('orderBy') === 'TOTAL_PARTITIONS');
  check(
    'sorting writes the address and asks the server',
    /sortBy=TOTAL_PARTITIONS/.test(page.url()) && lastList().get('sortOrder') === 'ASC',
  );
  await page.getByPlaceholder('Поиск по имени топика').fill('aud');
  await until(
    'the searched list',
    async () => (await row('orders').count()) === 0 && (await row('audit').count()) === 1,
  );
  check('the search is sent as "search" from "q"', lastList().get('search') === 'aud' && /q=aud/.test(page.url()));
  await page.getByPlaceholder('Поиск по имени топика').fill('');
  await row('orders').waitFor();

  // "Только внутренние" is stored in the user's search settings and shows the internal topic.
  await page.locator('label', { hasText: 'Только внутренние' }).getByRole('switch').click();
  await row('__consumer_offsets').waitFor();
  const internalRow = row('__consumer_offsets');
  check(
    'an internal topic carries the tag IN',
    (await internalRow.locator('.ant-tag', { hasText: 'IN' }).count()) === 1,
  );
  check(
    'an internal topic has its row actions disabled',
    await internalRow.getByRole('button', { name: /Действия/ }).isDisabled(),
  );
  await until(
    'the stored switch',
    async () => (await api('GET', '/core/user/settings/search')).json?.kafkaSearchSettings?.showInternal === true,
  );
  check('the request asks for internal topics', lastList().get('showInternal') === 'true');
  await page.goto(list);
  await row('__consumer_offsets').waitFor();
  check('the stored switch comes back on entry', /showInternal=true/.test(page.url()));
  await page.locator('label', { hasText: 'Только внутренние' }).getByRole('switch').click();
  await until('internal hidden', async () => (await row('__consumer_offsets').count()) === 0);

  // Favorites: the star of a row, "Только избранные".
  const star = row('orders').locator('.vorn-fav-cell');
  check('the star offers "Добавить в избранное"', (await star.getAttribute('title')) === 'Добавить в избранное');
  await row('orders').hover();
  await star.click();
  await toast('Топик добавлен в избранное').waitFor();
  const favorites = (await api('GET', '/core/favorites')).json ?? [];
  check(
    'the favorite is stored for the cluster as a Kafka topic',
    favorites.some(
      (f) => f.resourceName === 'orders' && f.brokerName === 'k' && f.brokerType === 'KAFKA' && f.type === 'TOPIC',
    ),
    JSON.stringify(favorites),
  );
  await until('the filled star', async () => (await star.getAttribute('title')) === 'Удалить из избранного');
  await page.locator('label', { hasText: 'Только избранные' }).getByRole('switch').click();
  await until('only favorites', async () => (await row('audit').count()) === 0 && (await row('orders').count()) === 1);
  await page.locator('label', { hasText: 'Только избранные' }).getByRole('switch').click();
  await row('audit').waitFor();

  // The creation form and its rules.
  await page.getByRole('button', { name: 'Добавить топик' }).click();
  const create = page.getByRole('button', { name: 'Создать топик' });
  await create.waitFor();
  const name = page.getByLabel('Имя топика');
  await name.fill('a'.repeat(250));
  await page.getByText('Максимальная длина — 249 символов').waitFor();
  await name.fill('with blank');
  await page.getByText('Разрешены только буквенно-цифровые символы, _, - и .').waitFor();
  await page.getByLabel('Количество разделов').fill('2');
  check('a refused name keeps "Создать топик" disabled', await create.isDisabled());
  await name.fill('events');
  await page.getByLabel('Политика очистки').click();
  await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: /^Compact$/ }).click();
  await page.getByRole('button', { name: '1 день' }).click();
  await until('the duration beside the label', async () =>
    ((await page.getByTestId('retention-duration').textContent()) ?? '').includes('1 день'),
  );
  check(
    'the quick button lights up when equal',
    (await page.getByRole('button', { name: '1 день' }).getAttribute('class')).includes('ant-btn-primary'),
  );
  await page.getByRole('button', { name: 'Добавить дополнительный параметр' }).click();
  await page.getByTestId('extra-row-0').getByLabel('Дополнительный параметр').click();
  await page.keyboard.type('segment.ms');
  await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: /^segment\.ms$/ }).click();
  await until(
    'the prefilled value',
    async () => (await page.getByTestId('extra-row-0').getByLabel('Значение *').inputValue()) === '604800000',
  );
  // The first row's list closes before the second's opens, so that its chosen option (the same
  // name) is not taken for the second list's.
  await listsClosed(page, 'the first list closed');
  await page.getByRole('button', { name: 'Добавить дополнительный параметр' }).click();
  await page.getByTestId('extra-row-1').getByLabel('Дополнительный параметр').click();
  await page.keyboard.type('segment.ms');
  const taken = page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: /^segment\.ms$/ });
  check(
    'a parameter chosen in one row is disabled in the other',
    (await taken.getAttribute('class')).includes('disabled'),
  );
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Удалить поле пользовательского параметра 1' }).click();
  await until('the form valid', async () => !(await create.isDisabled()));
  // The form comes back empty after the dark pass; it is filled again below.
  await shoot('kafka-topic-create', () => page.getByRole('button', { name: 'Создать топик' }).waitFor());
  await page.getByLabel('Имя топика').waitFor();
  await page.getByLabel('Имя топика').fill('events');
  await page.getByLabel('Количество разделов').fill('2');
  await page.getByLabel('Политика очистки').click();
  await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: /^Compact$/ }).click();
  await page.getByRole('button', { name: '1 день' }).click();
  await until('the form valid again', async () => !(await create.isDisabled()));
  await create.click();
  await toast('Топик создан').waitFor({ timeout: 20000 });
  const sent = JSON.parse(requestsTo('POST', '/core/topics/k').at(-1).body);
  check(
    'creation sends the policy, retention and the named configs without empty values, no replication factor',
    sent.name === 'events' &&
      sent.partitions === 2 &&
      !('replicationFactor' in sent) &&
      sent.configs['cleanup.policy'] === 'compact' &&
      sent.configs['retention.ms'] === '86400000' &&
      sent.configs['retention.bytes'] === '-1' &&
      !('max.message.bytes' in sent.configs),
    JSON.stringify(sent),
  );

  // The new topic's page: header, tabs, a compacted topic cannot be purged.
  await page.getByText('Топик events').waitFor({ timeout: 20000 });
  const tabs = await page.locator('nav[aria-label="Topic"] a').allInnerTexts();
  check(
    'the topic page has its tabs in order',
    tabs.join('|') === 'Обзор|Сообщения|Схемы|Потребители|Настройки|Статистика|Шаблоны',
    tabs.join('|'),
  );
  await page.locator('.vorn-tile', { hasText: 'Политика очистки' }).getByText('Сжатие').waitFor();
  check(
    'a compacted topic cannot be purged from the partition table',
    await page.getByRole('button', { name: 'Очистить сообщения 0' }).isDisabled(),
  );
  await page.getByRole('button', { name: 'Действия' }).click();
  check('nor from the header', (await menuItem('Очистить сообщения').getAttribute('class')).includes('disabled'));
  await page.keyboard.press('Escape');

  // orders: overview, a partition purge, the other tabs.
  await page.goto(`${list}/orders`);
  const countTile = page.locator('.vorn-tile', { hasText: 'Количество сообщений' });
  await until('the message count', async () => (await countTile.innerText()).includes('5'));
  await page.getByRole('button', { name: 'Удалить из избранного' }).waitFor();
  check('the favorite star of the page is filled', true);
  const leader = page.locator('tr.ant-table-row').first().locator('.ant-tag[title="Leader"]');
  check('the partition table marks the leader replica', (await leader.count()) === 1);
  await shoot('kafka-topic-overview', () => page.locator('.vorn-tile', { hasText: 'Количество сообщений' }).waitFor());
  await page.getByRole('button', { name: 'Очистить сообщения 0' }).click();
  await dialog.getByText('Вы уверены, что хотите очистить сообщения?').waitFor();
  await dialog.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Сообщения orders успешно очищены').waitFor();
  const purge = requestsTo('DELETE', '/core/kafka/messages/k/orders').at(-1);
  check(
    'the partition purge names that one partition',
    new URL(purge.url).searchParams.getAll('partitions').join(',') === '0',
    purge.url,
  );
  // A message sent from the overview counts there and in the list without a reload.
  await until('the purged count', async () => (await countTile.innerText()).includes('0'));
  await page.getByRole('button', { name: 'Отправить сообщение' }).click();
  const panel = page.locator('.vorn-side-panel');
  await panel.getByTestId('kafka-send-form').waitFor({ timeout: 15000 });
  await panel.getByTestId('send-content').locator('.monaco-editor').click();
  await page.keyboard.type('{"sent": "from the overview"');
  await panel.getByRole('button', { name: 'Отправить сообщение' }).click();
  await toast('Сообщение отправлено!').waitFor();
  await until('the panel closed', async () => (await panel.count()) === 0);
  const counted = await until('the count after the send', async () => /\b1\b/.test(await countTile.innerText()), 10000)
    .then(() => true)
    .catch(() => false);
  check('a sent message counts on the overview without a reload', counted, await countTile.innerText());

  await page.locator('nav[aria-label="Topic"] a', { hasText: 'Настройки' }).click();
  await page.getByRole('cell', { name: 'cleanup.policy' }).waitFor();
  await page.locator('nav[aria-label="Topic"] a', { hasText: 'Схемы' }).click();
  await page.getByText('Данный топик не использует никаких схем из Schema Registry.').waitFor();
  await page.locator('nav[aria-label="Topic"] a', { hasText: 'Статистика' }).click();
  await page.getByRole('button', { name: 'Начать анализ' }).waitFor();
  await page.waitForTimeout(500);
  check(
    'the analysis the backend does not offer is shown disabled with its note, asking nothing',
    (await page.getByRole('button', { name: 'Начать анализ' }).isDisabled()) &&
      ((await page.getByTestId('not-offered').textContent()) ?? '').includes('Функция не поддерживается') &&
      requestsTo('GET', '/core/topics/k/orders/analysis').length === 0 &&
      (await toast('unimplemented').count()) === 0,
  );
  await shoot('kafka-topic-statistics', () => page.getByTestId('not-offered').waitFor());
  await page.getByRole('button', { name: 'Отправить сообщение' }).click();
  await page.locator('.vorn-side-panel-header', { hasText: 'Отправить сообщение orders' }).waitFor();
  await page.keyboard.press('Escape');

  // The settings editor and the danger zone.
  await page.getByRole('button', { name: 'Действия' }).click();
  await menuItem('Изменить настройки').click();
  const update = page.getByRole('button', { name: 'Обновить топик' });
  await update.waitFor();
  check('the editor shows without the tab row', (await page.locator('nav[aria-label="Topic"]').count()) === 0);
  check('the editor cannot change the name', await page.getByLabel('Имя топика').isDisabled());
  check('an unchanged editor cannot be sent', await update.isDisabled());
  await page.getByRole('button', { name: '12 часов' }).click();
  await until('the changed editor', async () => !(await update.isDisabled()));
  await shoot('kafka-topic-edit', async () => {
    await page.getByRole('button', { name: 'Обновить топик' }).waitFor();
    await page.getByRole('button', { name: '12 часов' }).click();
  });
  await update.click();
  await toast('Топик обновлен').waitFor();
  const patch = JSON.parse(requestsTo('PATCH', '/core/topics/k/orders').at(-1).body);
  check(
    'the update sends the changed retention with the other named configs',
    patch.configs['retention.ms'] === '43200000' && patch.configs['cleanup.policy'] === 'delete',
    JSON.stringify(patch),
  );
  const stored = (await api('GET', '/core/topics/k/orders/config')).json.find((c) => c.name === 'retention.ms');
  check('the cluster holds the new retention', stored?.value === '43200000', JSON.stringify(stored));

  await page.goto(`${list}/orders/edit`);
  const zone = page.getByTestId('danger-zone');
  await zone.waitFor();
  const partitions = zone.getByLabel('Количество разделов');
  await partitions.fill('2');
  await zone.getByRole('button', { name: 'Применить' }).first().click();
  await zone.getByText('Можно только увеличить количество разделов!').waitFor();
  check(
    'lowering the partition count sends nothing',
    requestsTo('PUT', '/core/topics/k/orders/partitions').length === 0,
  );
  await partitions.fill('4');
  await zone.getByRole('button', { name: 'Применить' }).first().click();
  await dialog.getByText(/увеличить количество разделов\?/).waitFor();
  await dialog.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Количество разделов увеличено').waitFor();
  check(
    'the increase goes out as PUT with the new count',
    JSON.parse(requestsTo('PUT', '/core/topics/k/orders/partitions')[0].body).totalPartitionsCount === 4,
  );
  check('the cluster has four partitions', (await api('GET', '/core/topics/k/orders')).json.partitionCount === 4);
  check(
    'a change of the replication factor, which this backend does not serve, is shown as not offered',
    (await zone.getByRole('button', { name: 'Применить' }).nth(1).isDisabled()) &&
      (await zone.getByLabel('Фактор репликации').isDisabled()),
  );

  // Recreating from the header.
  await page.goto(`${list}/events`);
  await page.getByRole('button', { name: 'Действия' }).click();
  await menuItem('Пересоздать топик').click();
  await dialog.locator('b', { hasText: 'events' }).waitFor();
  await dialog.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Топик events успешно пересоздан!').waitFor({ timeout: 20000 });

  // Deleting a topic that holds messages needs the ticked box; afterwards the list shows.
  await page.goto(`${list}/audit`);
  await page.getByRole('button', { name: 'Действия' }).click();
  await menuItem('Удалить топик').click();
  const box = dialog.getByRole('checkbox', { name: 'Удалить топик содержащий сообщения' });
  await box.waitFor();
  const confirmButton = dialog.getByRole('button', { name: 'Подтвердить' });
  check('the box starts ticked', await box.isChecked());
  await box.uncheck();
  check('an unticked box keeps "Подтвердить" disabled', await confirmButton.isDisabled());
  await box.check();
  await confirmButton.click();
  await toast('Топик audit успешно удален!').waitFor({ timeout: 20000 });
  await until('back on the list', async () => new URL(page.url()).pathname.endsWith('/all-topics'));
  check('the cluster no longer has the topic', (await api('GET', '/core/topics/k/audit')).status !== 200);

  // Deleting from the list: a topic without messages has no box.
  await row('events').waitFor({ timeout: 20000 });
  await row('events')
    .getByRole('button', { name: /Действия/ })
    .click();
  await menuItem('Удалить топик').click();
  await dialog.getByText('Вы уверены, что хотите удалить топик').waitFor();
  check('a topic without messages is deleted without the box', (await dialog.getByRole('checkbox').count()) === 0);
  await dialog.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Топик events успешно удален!').waitFor({ timeout: 20000 });
  await until('the row gone', async () => (await row('events').count()) === 0);

  // An internal topic's page: no star, the action menu disabled.
  await page.goto(`${list}/__consumer_offsets`);
  await page.locator('.vorn-tile', { hasText: 'Тип' }).getByText('Внутренний').waitFor();
  check(
    'an internal topic shows no favorite star and its actions are disabled',
    (await page.getByRole('button', { name: /в избранное|из избранного/ }).count()) === 0 &&
      (await page.getByRole('button', { name: 'Действия' }).isDisabled()),
  );
  await page.screenshot({ path: `${outDir}/kafka-topic-internal-light.png` });
});
