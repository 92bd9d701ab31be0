#!/usr/bin/env node
// Browser test of the Schema Registry, Kafka Connect and ksqlDB screens against the real backend,
// with a cluster on our Kafka test broker whose three components are the ecosystem test services
// (the program kafka_ecosystem_fixtures): subjects with the compatibility menu, creation by record
// name, overview and update with the compatibility check; connectors with their actions, the
// two-step creation, tasks and configuration; ksqlDB lists, a script run and a query's rows and
// error; the "not connected" text of a cluster without components.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { kafkaTestBroker, runScreens, webDir } from './harness.mjs';

const ecoBin =
  process.env.VORN_KAFKA_ECOSYSTEM_FIXTURES ||
  resolve(webDir, '..', 'build', 'debug', 'tests', 'kafka_ecosystem', 'kafka_ecosystem_fixtures');
if (!existsSync(ecoBin)) {
  console.error(`kafka_ecosystem: ${ecoBin} is missing`);
  process.exit(1);
}

// Starts the ecosystem services and reads the lines they print until `done` holds.
function startProgram(bin, args, done) {
  const child = spawn(bin, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  process.on('exit', () => child.kill('SIGTERM'));
  return new Promise((ok, fail) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const v = done(out);
      if (v) ok(v);
    });
    child.on('exit', (code) => fail(new Error(`${bin} ended (${code})`)));
    setTimeout(() => fail(new Error(`${bin} did not start`)), 20000);
  });
}
const bootstrap = await kafkaTestBroker(['--brokers', '1', '--topic', 'orders:1', '--topic', 'users:1']);
const services = await startProgram(ecoBin, [], (out) => {
  const get = (name) => new RegExp(`${name} (\\S+)`).exec(out)?.[1];
  return get('KSQLDB') && { sr: get('SCHEMA_REGISTRY'), connect: get('KAFKA_CONNECT'), ksql: get('KSQLDB') };
});

await runScreens('kafka_ecosystem', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
  const add = async (body) => {
    const r = await api('POST', '/core/brokers/management', { type: 'KAFKA', bootstrapServers: bootstrap, ...body });
    if (r.status !== 201) throw new Error(`addBroker answered ${r.status} ${JSON.stringify(r.json)}`);
  };
  await add({
    name: 'eco',
    schemaRegistryProperties: { url: services.sr },
    kafkaConnectProperties: { url: services.connect },
    ksqlDbProperties: { url: services.ksql },
  });
  await add({ name: 'plain' });
  const frames = [];
  page.on('websocket', (ws) => ws.on('framesent', (f) => frames.push(String(f.payload))));
  const rows = page.locator('.ant-table-tbody > tr.ant-table-row');
  const cluster = `${base}/ui/brokers/kafka/eco`;

  // A cluster without the component shows the text with its name.
  await page.goto(`${base}/ui/brokers/kafka/plain/schema-registry`);
  await page
    .getByText('Похоже, вы не подключили ни один кластер Schema Registry к своему брокеру plain')
    .waitFor({ timeout: 15000 });
  check('a cluster without a Schema Registry shows the "not connected" text with its name', true);

  // Subjects.
  await page.goto(`${cluster}/schema-registry`);
  await until('subjects', async () => (await rows.count()) === 3, 15000);
  check(
    'the subject list shows the registry subjects',
    (await rows.allTextContents()).join('|').includes('orders-value'),
  );
  const usersRow = rows.filter({ hasText: 'users-value' });
  await usersRow.getByRole('button', { name: 'actions users-value' }).click();
  await page.locator('.ant-dropdown-menu-submenu-title').filter({ hasText: 'Изменить совместимость' }).hover();
  const levels = page.locator('.ant-dropdown-menu-sub .ant-dropdown-menu-item');
  await levels.first().waitFor();
  const offered = await levels.allTextContents();
  check(
    'the compatibility menu never offers the current level',
    offered.length === 6 && !offered.includes('FULL'),
    offered.join(','),
  );
  await levels.filter({ hasText: /^NONE$/ }).click();
  await toast('Совместимость схемы была успешно обновлена').waitFor({ timeout: 10000 });
  const put = requestsTo('PUT', '/core/kafka/sr/eco/subjects/users-value/config').at(-1);
  check('choosing a level sends it', JSON.parse(put.body).compatibility === 'NONE');

  // Creation by record name: a schema without a title keeps "Создать" disabled.
  await page.getByRole('button', { name: 'Добавить схему' }).click();
  const create = page.getByTestId('sr-create');
  await create.waitFor();
  await create.getByLabel('Стратегия').click();
  await page.locator('.ant-select-dropdown:visible').getByText('Record Name', { exact: true }).click();
  const editor = create.getByTestId('sr-create-schema').locator('.monaco-editor');
  await editor.waitFor({ timeout: 15000 });
  await editor.click();
  await page.keyboard.type('{"type": "object"}');
  const createButton = page.locator('.ant-drawer').getByRole('button', { name: 'Создать' });
  check('with "Record Name" and a schema without a name, "Создать" stays disabled', await createButton.isDisabled());
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type('{\n"title": "Car",\n"type": "object"}');
  await until('record name', async () => (await create.getByLabel('Запись').inputValue()) === 'Car');
  check('the record name is read from the schema', true);
  await createButton.click();
  await toast('Версия схемы была успешно создана').waitFor({ timeout: 10000 });
  check(
    'the subject is registered under the record name',
    requestsTo('POST', '/core/kafka/sr/eco/subjects/Car/versions').length === 1,
  );
  await until('four subjects', async () => (await rows.count()) === 4, 10000);
  await shoot('kafka-sr-list', async () => {
    await until('subjects', async () => (await rows.count()) === 4, 15000);
  });

  // Subject page: the latest version, the AVRO schema re-indented, PROTOBUF as stored.
  await rows.filter({ hasText: 'orders-value' }).click();
  const current = page.getByTestId('sr-current-schema');
  await until(
    'schema',
    async () => ((await current.locator('.view-lines').textContent()) ?? '').includes('qty'),
    15000,
  );
  check(
    'the overview shows the highest version',
    (await page.locator('.vorn-eco-tile').first().textContent()).includes('2'),
  );
  const lines = await current.locator('.view-line').count();
  check('an AVRO schema is re-indented', lines > 3, String(lines));
  await page.getByRole('button', { name: 'Обновить схему' }).click();
  const update = page.getByTestId('sr-new-schema');
  await update.locator('.monaco-editor').waitFor({ timeout: 15000 });
  await update.locator('.monaco-editor').click();
  await page.keyboard.type('{"type":"record","name":"Order","fields":[]}');
  await update.getByText('Совместимость').click();
  await page.getByTestId('sr-levels').waitFor({ timeout: 10000 });
  check(
    'the compatibility check shows all seven levels',
    (await page.getByTestId('sr-levels').locator('.ant-badge').count()) === 7,
  );
  await shoot('kafka-sr-subject', async () => {
    await until(
      'schema',
      async () =>
        ((await page.getByTestId('sr-current-schema').locator('.view-lines').textContent()) ?? '').includes('qty'),
      15000,
    );
  });
  await page.goto(`${cluster}/schema-registry/events-value`);
  await until(
    'proto',
    async () =>
      ((await page.getByTestId('sr-current-schema').locator('.view-lines').textContent()) ?? '').includes('message'),
    15000,
  );
  check(
    'a PROTOBUF schema is shown as stored',
    (await page.getByTestId('sr-current-schema').locator('.view-line').count()) >= 4,
  );

  // The send panel checks a value against the registry's JSON Schema of the topic ("users-value").
  await page.goto(`${cluster}/all-topics/users`);
  await page.getByRole('button', { name: 'Отправить сообщение' }).first().click();
  const panel = page.locator('.vorn-side-panel');
  await panel.getByTestId('kafka-send-form').waitFor({ timeout: 15000 });
  await panel.getByLabel('Значение', { exact: true }).click();
  await page.locator('.ant-select-dropdown:visible').getByText('SchemaRegistry', { exact: true }).click();
  await panel.getByTestId('send-content').locator('.monaco-editor').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type('{"name": 5');
  const before = requestsTo('POST', '/core/kafka/messages/eco/users').length;
  await panel.getByRole('button', { name: 'Отправить сообщение' }).click();
  const invalid = toast('Ошибка валидации');
  await invalid.waitFor({ timeout: 10000 });
  check(
    "a value that breaks the serializer's JSON Schema is refused with its violation and not sent",
    (await invalid.textContent()).includes('content: Content /name must be string') &&
      requestsTo('POST', '/core/kafka/messages/eco/users').length === before,
    await invalid.textContent(),
  );
  await page.keyboard.press('Escape');

  // Connectors.
  await page.goto(`${cluster}/kafka-connect`);
  await until('connectors', async () => (await rows.count()) === 2, 15000);
  check(
    'the connector list shows the connectors with their status',
    (await rows.filter({ hasText: 'file-sink' }).textContent()).includes('RUNNING'),
  );
  await rows.filter({ hasText: 'file-sink' }).getByRole('button', { name: 'actions file-sink' }).click();
  await page.locator('.ant-dropdown:visible').getByText('Остановить').click();
  await toast('Состояние соединения успешно изменено').waitFor({ timeout: 10000 });
  check(
    'pausing a running connector sends PAUSE',
    JSON.parse(requestsTo('PUT', '/core/kafka/connect/eco/connectors/file-sink/state').at(-1).body).state === 'PAUSE',
  );
  await page.getByRole('button', { name: 'Новое соединение' }).click();
  const wizard = page.getByTestId('connect-create');
  await wizard.waitFor();
  await wizard.getByText('SINK', { exact: true }).click();
  await wizard.getByText('demo.FileSink').click();
  await page.locator('.ant-drawer').getByRole('button', { name: 'Далее' }).click();
  await wizard.getByLabel('Имя коннектора').fill('my-sink');
  await wizard.getByRole('tab', { name: 'Common' }).click();
  await wizard.getByLabel('topics').fill('orders');
  check('the plugin class is read-only', await wizard.getByLabel('connector.class').evaluate((e) => e.readOnly));
  await page.locator('.ant-drawer').getByRole('button', { name: 'Создать' }).click();
  await toast('Соединение успешно создано').waitFor({ timeout: 10000 });
  const created = JSON.parse(requestsTo('POST', '/core/kafka/connect/eco/connectors/my-sink').at(-1).body);
  check(
    'creating sends the configuration with the plugin class and without empty values',
    created['connector.class'] === 'demo.FileSink' && created.topics === 'orders' && !('file' in created),
    JSON.stringify(created),
  );
  await until('three connectors', async () => (await rows.count()) === 3, 10000);
  await shoot('kafka-connect-list', async () => {
    await until('connectors', async () => (await rows.count()) === 3, 15000);
  });
  await rows.filter({ hasText: 'file-sink' }).click();
  await until('tasks', async () => (await rows.filter({ hasText: 'worker-1:8083' }).count()) === 1, 15000);
  check("the connector's tasks show their worker", true);
  await page.getByRole('tab', { name: 'Конфигурация' }).click();
  await until(
    'config',
    async () => ((await page.getByTestId('connect-config').textContent()) ?? '').includes('demo.FileSink'),
    15000,
  );
  check("the connector's configuration is shown as JSON", true);
  await shoot('kafka-connect-connector', async () => {
    await page.getByTestId('connect-config').waitFor({ timeout: 15000 });
  });

  // ksqlDB.
  await page.goto(`${cluster}/ksqldb`);
  await until('streams', async () => (await rows.count()) === 2, 15000);
  check('the stream list shows the streams', (await rows.allTextContents()).join('|').includes('PAGEVIEWS'));
  await page.getByRole('button', { name: 'Запуск скрипта' }).click();
  const script = page.getByTestId('ksql-script');
  await script.locator('.monaco-editor').waitFor({ timeout: 15000 });
  await script.locator('.monaco-editor').click();
  await page.keyboard.type("CREATE STREAM ORDERS_S (id INT) WITH (kafka_topic='orders', value_format='JSON');");
  await script.getByRole('button', { name: 'Запустить' }).click();
  await toast('Скрипт успешно запущен').waitFor({ timeout: 10000 });
  check(
    'the script is sent as one text',
    JSON.parse(requestsTo('POST', '/core/ksqldb/eco/statement').at(-1).body).ksql.startsWith('CREATE STREAM ORDERS_S'),
  );
  await page.keyboard.press('Escape');
  await until('three streams', async () => (await rows.count()) === 3, 10000);
  check('running a script refreshes the lists', true);
  await page.getByRole('tab', { name: 'Запросы' }).click();
  await until('queries', async () => (await rows.count()) === 2, 15000);
  check('the query list shows the queries', (await rows.allTextContents()).join('|').includes('CSAS_B_1'));
  await shoot('kafka-ksql-queries', async () => {
    await until('queries', async () => (await rows.count()) === 2, 15000);
  });
  const request = page.getByTestId('ksql-request');
  const send = request.getByRole('button', { name: 'Отправить запрос' });
  const result = request.locator('.ant-table-tbody > tr.ant-table-row');
  // Opens the query sidebar when it is closed, writes the query in place of any other and sends it.
  const runQuery = async (ksql) => {
    if (!(await request.isVisible())) await page.getByRole('button', { name: 'Запрос', exact: true }).click();
    await request.locator('.monaco-editor').waitFor({ timeout: 15000 });
    await request.locator('.monaco-editor').click();
    await page.keyboard.press('Control+A');
    await page.keyboard.type(ksql);
    await send.click();
  };
  await runQuery('SELECT * FROM PAGEVIEWS EMIT CHANGES;');
  await until('the query rows', async () => (await result.count()) === 2, 15000);
  check(
    "a query shows the rows of the backend's query operation under their columns",
    (await request.locator('.ant-table-thead th').allTextContents()).join('|') === 'PAGE|VIEWS' &&
      (await result.allTextContents()).join('|') === '/home12|/cart3',
    (await result.allTextContents()).join('|'),
  );
  check('the query goes through the query operation', requestsTo('POST', '/core/ksqldb/eco/query').length === 1);
  check('a query that ended offers to send again', await send.isVisible());
  await shoot('kafka-ksql-query', async () => {
    await runQuery('SELECT * FROM PAGEVIEWS EMIT CHANGES;');
    await until('the query rows', async () => (await result.count()) === 2, 15000);
  });
  await runQuery('SELECT * FROM MISSING EMIT CHANGES;');
  const failure = request.getByTestId('ksql-request-error');
  await failure.waitFor({ timeout: 15000 });
  check(
    'a query that cannot run ends with its error',
    ((await failure.textContent()) ?? '').includes('MISSING does not exist.') && (await send.isVisible()),
    (await failure.textContent()) ?? '',
  );
  check('no live channel is opened for a query', !frames.some((f) => f.includes('/live/ksql')));
  await page.screenshot({ path: `${webDir}/test-results/screens/kafka-ksql-query-error.png` });
});
