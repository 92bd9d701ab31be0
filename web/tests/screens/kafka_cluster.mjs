#!/usr/bin/env node
// Browser test of a Kafka cluster's node and consumer-group screens against the real backend
// connected to the Kafka test broker: the node list with its polled statistics, a node's log
// directories, configuration (search, editing) and metrics; the consumer-group list with its
// filter and sort, a group's page, the offset reset dialog, deletion, and a topic's groups tab.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { kafkaTestBroker, outDir, registerKafka, runScreens } from './harness.mjs';

const bootstrap = await kafkaTestBroker(['--brokers', '3', '--topic', 'orders:3', '--topic', 'audit:1']);
const kcat = (args, input) => execFileSync('kcat', ['-b', bootstrap, ...args], { input, timeout: 30000 });
kcat(['-P', '-t', 'orders', '-p', '0'], 'a\nb\nc\nd\ne\n');
kcat(['-P', '-t', 'orders', '-p', '1'], 'f\ng\nh\n');
kcat(['-P', '-t', 'orders', '-p', '2'], 'i\n');
kcat(['-P', '-t', 'audit', '-p', '0'], 'x\n');
// Two groups that have committed offsets and no members left: "billing" read all nine records
// of orders (three partitions), two more arrived after; "spare" read the one of audit.
kcat(['-G', 'billing', '-X', 'auto.offset.reset=earliest', '-c', '9', '-q', 'orders']);
kcat(['-P', '-t', 'orders', '-p', '0'], 'j\nk\n');
kcat(['-G', 'spare', '-X', 'auto.offset.reset=earliest', '-c', '1', '-q', 'audit']);

await runScreens('kafka_cluster', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
  await registerKafka(api, 'k', bootstrap);
  const cluster = `${base}/ui/brokers/kafka/k`;
  const tile = (label) => page.locator('.vorn-tile', { hasText: label });
  const dialog = page.locator('.ant-modal:visible');
  const rows = page.locator('tr.ant-table-row');
  const option = (text) =>
    page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: text }).first();

  // The node list: the bare cluster address leads to it; statistics are polled.
  await page.goto(cluster);
  await until('the node list', async () => new URL(page.url()).pathname.endsWith('/k/brokers'));
  await page.getByText('Брокеры k', { exact: true }).waitFor({ timeout: 20000 });
  await until('the node rows', async () => (await rows.count()) === 3);
  check('the tiles show the node count', (await tile('Количество брокеров').innerText()).includes('3'));
  check('the active controller is named', (await tile('Активный контроллер').innerText()).includes('1'));
  const online = await tile('Онлайн').innerText();
  check('the online partitions show with their total', /4\s*из 4/.test(online), online);
  const first = (await rows.first().locator('td').allInnerTexts()).map((s) => s.trim());
  check('nodes without disk-usage figures show N/A', first[1] === 'N/A' && first[2] === 'N/A', first.join('|'));
  check(
    'the active controller row carries its mark',
    (await rows.first().getByLabel('Активный контроллер').count()) === 1,
  );
  const statsCalls = () => requestsTo('GET', '/core/kafka/k/stats').length;
  const before = statsCalls();
  await until('a second statistics read', async () => statsCalls() > before, 12000);
  check('the statistics are read again while the list is shown', statsCalls() > before);
  await shoot('kafka-nodes', () => rows.nth(2).waitFor());

  // A node's page: log directories, configuration, metrics.
  await rows.nth(1).click();
  await page.getByText('Брокер 2', { exact: true }).waitFor();
  check(
    'the node tiles show its port',
    (await tile('Порт').innerText()).includes(bootstrap.split(',')[1].split(':')[1]),
  );
  await page.getByText('Данные о логах директорий недоступны').waitFor();
  const logdirs = requestsTo('GET', '/core/kafka/nodes/k/logdirs').at(-1);
  check(
    'the log directories are asked for this node',
    new URL(logdirs.url).searchParams.getAll('nodes').join() === '2',
    logdirs.url,
  );

  await page.locator('nav[aria-label="Broker"] a', { hasText: 'Конфигурация' }).click();
  const search = page.getByPlaceholder('Поиск по ключу');
  await search.waitFor();
  await until('the configuration', async () => (await rows.count()) > 5);
  await search.fill('LOG.RETENTION');
  const upper = await rows.locator('td:first-child').allInnerTexts();
  await search.fill('log.retention');
  const lower = await rows.locator('td:first-child').allInnerTexts();
  check('the key search ignores case', upper.length > 0 && upper.join() === lower.join(), upper.join());
  await search.fill('message.max.bytes');
  await until('one entry', async () => (await rows.count()) === 1);
  await rows.first().getByRole('button', { name: 'Изменить' }).click();
  await rows.first().getByRole('button', { name: 'Сохранить' }).click();
  check(
    'saving an unchanged value only closes the input',
    requestsTo('PUT', '/core/kafka/nodes/k/2/configs').length === 0,
  );
  await rows.first().getByRole('button', { name: 'Изменить' }).click();
  await rows.first().getByRole('textbox').fill('2000000');
  await rows.first().getByRole('button', { name: 'Сохранить' }).click();
  await dialog.getByText('Вы уверены, что хотите изменить значение?').waitFor();
  await dialog.getByRole('button', { name: 'Подтвердить' }).click();
  await until('the stored value', async () =>
    (await api('GET', '/core/kafka/configs/k/2')).json.some(
      (c) => c.name === 'message.max.bytes' && c.value === '2000000' && c.source === 'DYNAMIC_BROKER_CONFIG',
    ),
  );
  const put = requestsTo('PUT', '/core/kafka/nodes/k/2/configs/message.max.bytes');
  check('the change is sent with its value', put.length === 1 && JSON.parse(put[0].body).value === '2000000');
  await search.fill('');
  await until('the dynamic entry first and bold', async () => {
    const cell = rows.first().locator('td').nth(1).locator('span').first();
    return (
      (await rows.first().locator('td').first().innerText()) === 'message.max.bytes' &&
      (await cell.evaluate((e) => getComputedStyle(e).fontWeight)) === '600'
    );
  });
  await page.locator('th').getByLabel('Источник').hover();
  const sources = await page.getByTestId('sources-tooltip').innerText();
  check(
    'the source tooltip lists the seven sources in order',
    sources
      .split('\n')
      .map((l) => l.split(' = ')[0])
      .join() ===
      'DYNAMIC_TOPIC_CONFIG,DYNAMIC_BROKER_LOGGER_CONFIG,DYNAMIC_BROKER_CONFIG,DYNAMIC_DEFAULT_BROKER_CONFIG,STATIC_BROKER_CONFIG,DEFAULT_CONFIG,UNKNOWN',
    sources,
  );
  await page.mouse.move(0, 0);
  await shoot('kafka-node-configs', () => rows.first().waitFor());
  await page.locator('nav[aria-label="Broker"] a', { hasText: 'Метрики' }).click();
  await page.getByText('Metrics data not available').waitFor();

  // The consumer-group list.
  await page.goto(`${cluster}/consumer-groups`);
  const group = (id) => rows.filter({ has: page.getByRole('link', { name: id, exact: true }) });
  await group('billing').waitFor({ timeout: 20000 });
  check(
    'the list opens at page 1 with 20 per page',
    /page=1/.test(page.url()) && /perPage=20/.test(page.url()),
    page.url(),
  );
  const billing = (await group('billing').locator('td').allInnerTexts()).map((s) => s.trim());
  const lag = (await api('GET', '/core/kafka/consumer-groups/k/billing')).json.messagesBehind;
  check(
    'a group shows its topics, lag and state',
    lag === 2 && billing[2] === '1' && billing[3] === String(lag) && billing[5] === 'EMPTY',
    billing.join('|'),
  );
  await page.locator('th', { hasText: 'Количество участников' }).click();
  await page.mouse.move(0, 0);
  const lastGroups = () => new URL(requestsTo('GET', '/core/kafka/consumer-groups/k/paged').at(-1).url).searchParams;
  await until('the sorted request', async () => lastGroups().get('orderBy') === 'MEMBERS');
  await page.getByPlaceholder('Поиск по идентификатору группы потребителей').fill('bill');
  await page.getByLabel('Выберите состояние').click();
  await option('STABLE').click();
  await option('EMPTY').click();
  await page.keyboard.press('Escape');
  await page.locator('.vorn-kafka-toolbar').getByRole('button', { name: 'Поиск', exact: true }).click();
  await until('the filtered list', async () => (await group('spare').count()) === 0);
  check(
    'the filter is written to the address and sent',
    /q=bill/.test(page.url()) && lastGroups().get('states') === 'STABLE,EMPTY' && lastGroups().get('search') === 'bill',
    page.url(),
  );
  await page.getByRole('button', { name: 'Очистить' }).click();
  await group('spare').waitFor();
  check('"Очистить" removes the filter and the sort', !/q=|states=|sortBy=/.test(page.url()), page.url());
  await shoot('kafka-groups', () => group('spare').waitFor());

  // The reset dialog: three offset partitions with one offset typed block the submit.
  await group('billing')
    .getByRole('button', { name: /Действия/ })
    .click();
  await page.locator('.ant-dropdown:visible .ant-dropdown-menu-item', { hasText: 'Сбросить смещение' }).click();
  await dialog.getByText('Сбросить смещения').first().waitFor();
  await until('the group loaded', async () =>
    (await dialog.locator('.ant-select-content, .ant-select-selection-item').first().innerText()).includes('orders'),
  );
  await dialog.getByLabel('Тип сброса').click();
  await option('OFFSET').click();
  await dialog.getByLabel('Разделы').click();
  for (const p of [0, 1, 2]) await option(`Раздел #${p}`).click();
  await page.keyboard.press('Escape');
  await dialog.getByLabel('Раздел #0').fill('1');
  const submit = dialog.getByRole('button', { name: 'Сбросить смещения' });
  await submit.click();
  await until('the marks', async () => (await dialog.getByText('Обязательное поле').count()) === 2);
  check(
    'nothing is sent while offsets are missing',
    requestsTo('POST', '/core/kafka/consumer-groups/k/billing/offsets').length === 0,
  );
  await dialog.getByLabel('Раздел #1').fill('-1');
  await dialog.getByText('must be greater than or equal to 0').waitFor();
  check('a negative offset disables the submit', await submit.isDisabled());
  await dialog.getByLabel('Раздел #1').fill('0');
  await dialog.getByLabel('Раздел #2').fill('0');
  await dialog.screenshot({ path: join(outDir, 'kafka-group-reset-light.png') });
  await submit.click();
  await toast('Смещения группы billing сброшены').waitFor({ timeout: 20000 });
  const sent = JSON.parse(requestsTo('POST', '/core/kafka/consumer-groups/k/billing/offsets')[0].body);
  check(
    'the reset carries the topic, type, partitions and numeric offsets',
    sent.topic === 'orders' &&
      sent.resetType === 'OFFSET' &&
      sent.partitions.join() === '0,1,2' &&
      JSON.stringify(sent.partitionsOffsets) ===
        JSON.stringify([
          { partition: 0, offset: 1 },
          { partition: 1, offset: 0 },
          { partition: 2, offset: 0 },
        ]),
    JSON.stringify(sent),
  );
  const details = (await api('GET', '/core/kafka/consumer-groups/k/billing')).json;
  const p0 = details.partitions.find((p) => p.topic === 'orders' && p.partition === 0);
  check('the group now stands at the chosen offset', p0?.currentOffset === 1, JSON.stringify(details));
  // The list's lag follows the reset without a reload.
  const listedLag = async () => (await group('billing').locator('td').allInnerTexts()).map((x) => x.trim())[3];
  const lagShown = await until('the new lag listed', async () => (await listedLag()) === String(details.messagesBehind), 10000)
    .then(() => true)
    .catch(() => false);
  check(
    'the list shows the group\'s lag after the reset without a reload',
    lagShown && details.messagesBehind !== lag,
    `${await listedLag()} listed, ${details.messagesBehind} now, ${lag} before`,
  );

  // With TIMESTAMP a missing date is marked on submit and nothing is sent.
  await group('billing')
    .getByRole('button', { name: /Действия/ })
    .click();
  await page.locator('.ant-dropdown:visible .ant-dropdown-menu-item', { hasText: 'Сбросить смещение' }).click();
  await dialog.getByLabel('Тип сброса').waitFor();
  await dialog.getByLabel('Тип сброса').click();
  await option('TIMESTAMP').click();
  await dialog.getByLabel('Разделы').click();
  await option('Раздел #1').click();
  await page.keyboard.press('Escape');
  await dialog.getByText('Дата').waitFor();
  await dialog.getByRole('button', { name: 'Сбросить смещения' }).click();
  await dialog.getByText('Обязательное поле').waitFor();
  check(
    'a missing date sends nothing',
    requestsTo('POST', '/core/kafka/consumer-groups/k/billing/offsets').length === 1,
  );
  await dialog.getByRole('button', { name: 'Отмена' }).click();

  // The dialog in the dark theme.
  const theme = async (name) => {
    await api('PUT', '/core/user/settings', { theme: name });
    await page.evaluate(() => window.localStorage.removeItem('theme'));
    await page.reload();
    await page.locator(`.vorn-theme-${name.toLowerCase()}`).waitFor({ timeout: 10000 });
  };
  await theme('DARK');
  await group('billing')
    .getByRole('button', { name: /Действия/ })
    .click();
  await page.locator('.ant-dropdown:visible .ant-dropdown-menu-item', { hasText: 'Сбросить смещение' }).click();
  await dialog.getByLabel('Тип сброса').waitFor();
  await page.waitForTimeout(300);
  await dialog.screenshot({ path: join(outDir, 'kafka-group-reset-dark.png') });
  await dialog.getByRole('button', { name: 'Отмена' }).click();
  await theme('LIGHT');

  // Deleting a group asks once.
  await group('spare')
    .getByRole('button', { name: /Действия/ })
    .click();
  await page
    .locator('.ant-dropdown:visible .ant-dropdown-menu-item', { hasText: 'Удалить группу потребителей' })
    .click();
  await dialog.getByText('Вы уверены, что хотите удалить эту группу потребителей?').waitFor();
  check(
    'nothing is deleted before the answer',
    requestsTo('DELETE', '/core/kafka/consumer-groups/k/spare').length === 0,
  );
  await dialog.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Группа потребителей spare удалена').waitFor({ timeout: 20000 });
  check('one deletion is sent', requestsTo('DELETE', '/core/kafka/consumer-groups/k/spare').length === 1);
  await until('the group gone', async () => (await group('spare').count()) === 0);

  // The group page.
  await group('billing').getByRole('link', { name: 'billing' }).click();
  await page.getByText('Группа потребителей billing').waitFor();
  await tile('Общее отставание').waitFor();
  check('the page tiles show the assigned partitions', (await tile('Назначенные разделы').innerText()).includes('3'));
  await rows.filter({ hasText: 'orders' }).first().click();
  await page.getByRole('columnheader', { name: 'Идентификатор потребителя' }).waitFor();
  check(
    'a topic row expands to its partitions',
    (await page.getByRole('columnheader', { name: 'Текущее смещение' }).count()) === 1,
  );
  await shoot('kafka-group', () => tile('Общее отставание').waitFor());
  await page.getByPlaceholder('Поиск по имени топика').fill('zzz');
  await page.getByText('Нет найденных топиков').waitFor();
  check('the topic search is kept in the address', /q=zzz/.test(page.url()));

  // The topic's consumer-groups tab.
  await page.goto(`${cluster}/all-topics/orders/consumer-groups`);
  await page.getByRole('link', { name: 'billing', exact: true }).waitFor({ timeout: 20000 });
  const headers = await page.locator('th').allInnerTexts();
  check(
    "the topic's groups tab has its columns",
    headers
      .map((h) => h.trim())
      .filter(Boolean)
      .join('|') === 'Идентификатор группы потребителей|Активные потребители|Сообщения позади|Координатор|Состояние',
    headers.join('|'),
  );
  await page.screenshot({ path: join(outDir, 'kafka-topic-groups-light.png') });
});
