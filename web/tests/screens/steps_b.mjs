// The read-message, SQL and REST step contents in the real designer against the real backend: a
// read step on a Redis broker (stream, then group), an SQL step on the tests' PostgreSQL server
// with a run, its result and its mapping, and a REST step on a stored collection whose shared
// request is edited into an internal copy; what the designer saves is read back from the backend.
import {
  chooseOption,
  dismissToasts,
  listsClosed,
  outDir,
  runScreens,
  scenarioNode,
  selectOptions,
  testServer,
  typeInto,
} from './harness.mjs';

const redis = testServer('redis');
const postgres = testServer('postgres');

const READ = 'a1111111-1111-4111-8111-111111111111';
const SQL = 'b2222222-2222-4222-8222-222222222222';
const REST = 'c3333333-3333-4333-8333-333333333333';

await runScreens('steps_b', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
  const must = async (what, r) => {
    if (r.status !== 200) throw new Error(`${what} answered ${r.status} ${JSON.stringify(r.json)}`);
    return r.json;
  };
  // A Redis broker with a stream and a group; a template on the group puts the broker among the
  // templated ones the step offers.
  const added = await api('POST', '/core/brokers/management', {
    type: 'REDIS',
    name: 'cache',
    url: `redis://127.0.0.1:${redis.read('port')}`,
  });
  if (added.json?.verified !== true) throw new Error(`the Redis broker is not verified: ${JSON.stringify(added.json)}`);
  await must('the stream', await api('POST', '/core/redis/streams/cache/orders'));
  // The backend keeps a created stream under the key "stream_" and its name.
  await must('the group', await api('POST', '/core/redis/groups/cache/stream_orders/workers'));
  await must(
    'the template',
    await api('POST', '/core/templates/cache/workers?brokerType=REDIS&templateName=order&parent=stream_orders', {
      type: 'REDIS',
      payload: '{}',
    }),
  );
  // A stored connection to the tests' PostgreSQL server with a table to read.
  const credentials = await must(
    'the connection',
    await api('POST', '/core/credentials/db', {
      name: 'shop',
      properties: {
        url: `jdbc:postgresql://127.0.0.1:${postgres.read('port')}/postgres?sslmode=disable`,
        login: 'postgres',
      },
    }),
  );
  const ddl = await must(
    'the table',
    await api('POST', '/core/sql', {
      credentialId: credentials.id,
      sql: "DROP TABLE IF EXISTS items; CREATE TABLE items (id int PRIMARY KEY, name text); INSERT INTO items VALUES (1, 'lamp'), (2, 'desk')",
    }),
  );
  if (ddl.error) throw new Error(ddl.error);
  // A collection with a shared request.
  const collection = await must('the collection', await api('POST', '/core/rest/collections', { name: 'shop api' }));
  const shared = await must(
    'the request',
    await api('POST', `/core/rest/v1/requests/${collection.id}`, {
      name: 'get health',
      type: 'REQUEST',
      method: 'GET',
      url: 'http://127.0.0.1:9/health',
    }),
  );
  // A scenario holding the three steps with their defaults.
  const scenario = await must('the scenario', await api('POST', '/core/scenarios/steps-b'));
  await must(
    'the document',
    await api('PUT', '/core/scenarios?force=true', {
      ...scenario,
      schema: {
        nodes: [
          scenarioNode(READ, 'READ_MESSAGE', 'Слушатель', 40, {
            headerRegex: null,
            bindingRules: null,
            queueSelector: { brokerName: null, brokerType: null },
          }),
          scenarioNode(SQL, 'SEND_SQL', 'SQL', 380, {
            connectionCredentialsId: null,
            sql: '',
            bindingRules: [],
            resultProperty: null,
          }),
          scenarioNode(REST, 'REST', 'REST', 720, {
            collectionId: null,
            requestId: null,
            bindingRules: null,
            headersBindingRules: [],
          }),
        ],
        edges: [],
        boundaryEvents: [],
        errors: [],
      },
    }),
  );

  const option = (text) => page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: text });
  const pick = async (card, label, text) => {
    await dismissToasts(page);
    const options = await selectOptions(page, () => card.getByLabel(label).click({ force: true }));
    if (!options.some((o) => o.includes(text))) throw new Error(`"${label}" offers ${options.join(', ')}`);
    await chooseOption(option(text).first(), async () => (await card.textContent())?.includes(text));
    await listsClosed(page);
  };
  const drawer = page.locator('.ant-drawer-content-wrapper:visible');

  await page.goto(`${base}/ui/scenarios/list/${scenario.id}`);
  const read = page.getByTestId(`read-step-${READ}`);
  const sql = page.getByTestId(`sql-step-${SQL}`);
  const rest = page.getByTestId(`rest-step-${REST}`);
  await read.waitFor({ timeout: 20000 });

  // The read step: the broker, its stream, then its group; the editors wait for the group.
  const regexButton = read.getByRole('button', { name: 'Редактировать правило поиска' });
  check('the read editors wait for a broker', await regexButton.isDisabled());
  await pick(read, 'Выберите брокера', 'cache');
  await pick(read, 'Выберите поток', 'stream_orders');
  check('with a stream only the editors still wait', await regexButton.isDisabled());
  const groupsRead = requestsTo('GET', '/core/redis/groups/cache/stream_orders');
  await pick(read, 'Выберите группу', 'workers');
  check(
    'the groups are read in pages of 10',
    requestsTo('GET', '/core/redis/groups/cache/stream_orders').some(
      (r) => new URL(r.url).searchParams.get('perPage') === '10',
    ),
    String(groupsRead.length),
  );
  check('with the group chosen the editors open', await regexButton.isEnabled());
  await regexButton.click();
  await typeInto(drawer, '"kind":"order"');
  await drawer.getByRole('button', { name: 'Сохранить' }).click();
  await read.getByText('"kind":"order"').waitFor();
  check('the search rule is previewed under its button', true);

  // The SQL step: the connection, a run with its result, the mapping.
  const sqlButton = sql.getByRole('button', { name: 'Редактировать запрос' });
  check('the query editor waits for a connection', await sqlButton.isDisabled());
  await pick(sql, 'Выберите соединение', 'shop');
  await sqlButton.click();
  await drawer.getByText('Редактировать SQL запрос').waitFor();
  await typeInto(drawer, 'select id, name from items order by id');
  await drawer.getByRole('button', { name: 'Запуск скрипта' }).click();
  await toast('Скрипт успешно запущен').first().waitFor({ timeout: 15000 });
  const result = drawer.getByTestId('sql-result');
  await result.getByText('desk').waitFor();
  check(
    'the run shows the rows under their column names',
    (await result.locator('th').allTextContents()).join('|').includes('id|name'),
  );
  const run = requestsTo('POST', '/core/sql').at(-1);
  const runUrl = new URL(run.url);
  check(
    'the run goes to the chosen connection with page 1 of 20',
    JSON.parse(run.body).credentialId === credentials.id &&
      runUrl.searchParams.get('page') === '1' &&
      runUrl.searchParams.get('perPage') === '20',
    run.url,
  );
  await drawer.getByRole('tab', { name: /Маппинг/ }).click();
  await drawer.getByLabel('Контекстная переменная для записи результатов').fill('items');
  await drawer.getByLabel('Включено name').check();
  await drawer.getByLabel('Наименование параметра name').fill('itemName');
  await drawer.getByRole('button', { name: 'Сохранить' }).click();
  await sql.getByText('select id, name from items order by id').waitFor();
  check('the query is previewed under its button', true);

  // A failing statement shows the backend's text, and no earlier result under it.
  await sqlButton.click();
  await typeInto(drawer, 'select id, name from items order by id');
  await drawer.getByRole('button', { name: 'Запуск скрипта' }).click();
  await result.getByText('desk').waitFor({ timeout: 15000 });
  await typeInto(drawer, 'select nosuch from items');
  await drawer.getByRole('button', { name: 'Запуск скрипта' }).click();
  await toast('does not exist').first().waitFor({ timeout: 15000 });
  check('a failing statement shows the backend text as an error', true);
  await page.waitForTimeout(300);
  check('the earlier result is not left under the failed statement', (await result.count()) === 0);
  await page.screenshot({ path: `${outDir}/steps-b-sql-failed.png` });
  await drawer.getByRole('button', { name: 'Сбросить' }).click();
  await drawer.locator('.ant-drawer-close').click();
  // A click on the card while the drawer still closes lands on its mask.
  await until('the drawer closed', async () => (await drawer.count()) === 0, 15000);

  // The REST step: collection, request, the request editor on a shared request, the bindings.
  await pick(rest, 'Выберите коллекцию', 'shop api');
  await pick(rest, 'Выберите запрос', 'get health');
  await rest.getByRole('button', { name: 'Редактировать связи' }).click();
  await drawer.getByRole('tab', { name: 'Маппинг заголовков' }).click();
  await drawer.getByRole('button', { name: /Добавить/ }).click();
  await drawer.getByLabel('Ключ 1').fill('Content-Type');
  await drawer.getByLabel('Переменная сценария 1').fill('contentType');
  await drawer.getByRole('button', { name: 'Сохранить' }).click();
  await rest.getByRole('button', { name: 'Редактировать запрос' }).click();
  const url = drawer.getByLabel('Введите URL-адрес');
  await url.waitFor({ timeout: 15000 });
  await url.fill('http://127.0.0.1:9/health?step=1');
  await drawer.getByRole('button', { name: 'Сохранить' }).last().click();
  await toast('Запрос успешно создан').first().waitFor({ timeout: 15000 });
  check(
    'saving the shared request creates an internal copy',
    requestsTo('POST', `/core/rest/v1/requests/${collection.id}`).length === 1,
  );
  await until('the step shows the copy', async () => (await rest.textContent())?.includes('СЦН'));
  check("the step switched to the copy, marked as the scenario's own", true);

  // Saving the scenario stores what the contents wrote.
  await page.getByRole('button', { name: 'Сохранить', exact: true }).first().click();
  await toast('Сценарий успешно обновлен').first().waitFor({ timeout: 15000 });
  const stored = await must('the stored scenario', await api('GET', `/core/scenarios/${scenario.id}`));
  const props = (uuid) => stored.schema.nodes.find((n) => n.uuid === uuid)?.properties ?? {};
  check(
    'the read step stores its selector and search rule',
    JSON.stringify(props(READ).queueSelector) ===
      JSON.stringify({ brokerName: 'cache', brokerType: 'REDIS', streamName: 'stream_orders', groupName: 'workers' }) &&
      props(READ).headerRegex === '"kind":"order"',
    JSON.stringify(props(READ)),
  );
  const mapping = props(SQL).bindingRules ?? [];
  check(
    'the SQL step stores its connection, text, mapping and context variable',
    props(SQL).connectionCredentialsId === credentials.id &&
      props(SQL).sql === 'select id, name from items order by id' &&
      props(SQL).resultProperty === 'items' &&
      mapping.length === 2 &&
      mapping[1].enabled === true &&
      mapping[1].propertyName === 'itemName',
    JSON.stringify(props(SQL)),
  );
  const requests = await must(
    'the requests',
    await api('GET', `/core/rest/requests/${collection.id}?showInternal=true`),
  );
  const copy = requests.find((r) => r.internal);
  const original = requests.find((r) => r.id === shared.id);
  check(
    'the REST step stores the internal copy and its header mapping; the shared request is unchanged',
    props(REST).collectionId === collection.id &&
      copy &&
      props(REST).requestId === copy.id &&
      copy.url === 'http://127.0.0.1:9/health?step=1' &&
      original.url === 'http://127.0.0.1:9/health' &&
      JSON.stringify(props(REST).headersBindingRules) ===
        JSON.stringify([{ header: 'Content-Type', propertyName: 'contentType', enabled: true }]),
    JSON.stringify({ props: props(REST), requests }),
  );

  // The saved scenario in both themes: the cards, the SQL drawer with a run, the request editor.
  const designer = async () => {
    await page.goto(`${base}/ui/scenarios/list/${scenario.id}`);
    await read.getByText('"kind":"order"').waitFor({ timeout: 20000 });
  };
  const runShown = async () => {
    await sqlButton.click();
    await drawer.getByRole('button', { name: 'Запуск скрипта' }).click();
    await drawer.getByTestId('sql-result').getByText('desk').waitFor({ timeout: 15000 });
  };
  const requestShown = async () => {
    await rest.getByRole('button', { name: 'Редактировать запрос' }).click();
    await drawer.getByLabel('Введите URL-адрес').waitFor({ timeout: 15000 });
  };
  await designer();
  await shoot('steps-b-cards', () => read.getByText('"kind":"order"').waitFor({ timeout: 20000 }));
  await runShown();
  await shoot('steps-b-sql-run', runShown);
  await designer();
  await requestShown();
  await shoot('steps-b-rest-request', requestShown);
});
