#!/usr/bin/env node
// Browser test of the README's "First steps", followed as written on a new installation against
// the real backend: the interface starts in English and the user menu's "Language" switches it
// (kept after a reload); a Kafka broker (our Kafka test broker) and a NATS broker whose login is
// written in its address registered through "Management" → the brokers list → "Add a broker";
// both browsed under "Brokers"; a topic's messages filtered by key; "Send message" with a key,
// headers and a body; a template saved on the "Templates" tab; a scenario built under
// "Scenarios" whose send step offers the broker with the template, saved, run, followed in
// monitoring and kept in the history.
import {
  choose,
  chooseOption,
  clickUntil,
  dismissToasts,
  goTo,
  kafkaTestBroker,
  listsClosed,
  motionsDone,
  oneRunEnded,
  outDir,
  paletteDrop,
  runScreens,
  selectOptions,
  testServer,
  typeInto,
} from './harness.mjs';

const bootstrap = await kafkaTestBroker(['--brokers', '1', '--topic', 'orders:1']);
const nats = testServer('nats');
const natsPort = nats.read('ports').match(/user (\d+)/)[1];
const natsUrl = `nats://vorn-test:${nats.read('password')}@127.0.0.1:${natsPort}`;

await runScreens(
  'first_steps',
  async ({ page, base, api, check, until, requestsTo, toast }) => {
    const shot = (name) => page.screenshot({ path: `${outDir}/first-steps-${name}.png` });
    const sidebar = page.locator('.vorn-sidebar');
    const drawer = page.locator('.ant-drawer-open');
    const option = (text) =>
      page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: text }).first();

    // ----- a new installation speaks English --------------------------------------------------
    await page.goto(`${base}/`);
    await sidebar.getByText('Management', { exact: true }).waitFor({ timeout: 20000 });
    check(
      'a new installation shows the interface in English',
      (await sidebar.getByText('Brokers', { exact: true }).isVisible()) &&
        (await sidebar.getByText('Scenarios', { exact: true }).isVisible()),
    );
    await shot('start');

    // ----- 1. Register a broker: Management → the brokers list → Add a broker -----------------
    await goTo(page, 'Management');
    await page
      .getByRole('tab', { name: 'Brokers' })
      .or(page.getByRole('link', { name: 'Brokers' }))
      .first()
      .click();
    await until('the brokers list', async () => page.url().includes('/management/brokers-list'));
    const openAdd = () => clickUntil(() => page.getByRole('button', { name: 'Add a broker' }).first().click(), drawer);
    const submit = drawer.getByRole('button', { name: 'Add the broker' });
    const register = async (kind, name, fields, type) => {
      await openAdd();
      await choose(drawer.getByLabel('Type', { exact: true }), kind);
      await drawer.getByLabel('Name', { exact: true }).fill(name);
      for (const [label, value] of Object.entries(fields)) await drawer.getByLabel(label, { exact: true }).fill(value);
      await until(`the ${kind} form valid`, async () => !(await submit.isDisabled()));
      await shot(`register-${type.toLowerCase()}`);
      await submit.click();
      await toast('Broker created').last().waitFor({ timeout: 20000 });
      await drawer.waitFor({ state: 'hidden', timeout: 20000 });
      const stored = ((await api('GET', '/core/brokers/management')).json.brokers ?? []).find((b) => b.name === name);
      check(
        `the ${kind} broker is verified on saving`,
        stored?.verified === true && stored?.type === type,
        JSON.stringify(stored),
      );
      return stored;
    };
    await register('Kafka', 'local', { 'Bootstrap servers': bootstrap }, 'KAFKA');
    const natsBroker = await register('NATS', 'events', { URL: natsUrl }, 'NATS');
    check(
      'a login written in the address is used with the login fields left empty, its password never shown',
      !JSON.stringify(natsBroker).includes(nats.read('password')),
      JSON.stringify(natsBroker),
    );
    await shot('brokers-list');

    // ----- 2. Browse it: Brokers → a broker → its topics → a topic's messages, by key ---------
    for (const [key, content] of [
      ['k-1', '{"order":1}'],
      ['k-2', '{"order":2}'],
    ]) {
      const r = await api('POST', '/core/kafka/messages/local/orders', {
        partition: 0,
        key,
        content,
        headers: {},
        type: 'KAFKA',
      });
      if (r.status !== 200) throw new Error(`producing answered ${r.status} ${JSON.stringify(r.json)}`);
    }
    await goTo(page, 'Brokers');
    const brokerList = page.getByTestId('brokers-left');
    const listed = async () => {
      const text = (await brokerList.textContent()) ?? '';
      return text.includes('local') && text.includes('events');
    };
    await until('the registered brokers listed', listed, 15000).catch(() => {});
    check('"Brokers" lists every registered broker', await listed(), await brokerList.textContent());
    await shot('brokers');
    await brokerList.getByText('local', { exact: true }).first().click();
    await brokerList.getByText('Topics', { exact: true }).click();
    const topics = page.locator('.vorn-brokers-right');
    await topics.getByText('orders', { exact: true }).first().waitFor({ timeout: 20000 });
    check('opening a Kafka broker shows its topics', true);
    await shot('topics');
    await topics.getByText('orders', { exact: true }).first().click();
    await topics.getByText('Messages', { exact: true }).first().click();
    const rows = page.locator('.vorn-message-table .ant-table-tbody > tr.ant-table-row');
    await until('the two records', async () => (await rows.count()) === 2, 20000);
    const search = page.getByTestId('kafka-messages').getByLabel('Search', { exact: true });
    const byKey = async () => (await rows.count()) === 1 && ((await rows.first().textContent()) ?? '').includes('k-2');
    // Typed again until the page asks for it (a first entry may still be taking in its address).
    await until(
      'the record of the key',
      async () => {
        if (await byKey()) return true;
        const asked = requestsTo('GET', '/core/kafka/messages/local/orders').at(-1);
        if (!asked || new URL(asked.url).searchParams.get('search') !== 'k-2') {
          await search.fill('k-2');
          await search.press('Enter');
        }
        await page.waitForTimeout(500);
        return byKey();
      },
      30000,
    ).catch(() => {});
    check("a topic's messages filtered by key", await byKey(), `${await rows.count()} rows, ${page.url()}`);
    await shot('messages-by-key');
    await search.fill('');
    await search.press('Enter');

    // ----- 3. Send a message: a key, headers and a body ---------------------------------------
    await page.getByRole('button', { name: 'Send message' }).first().click();
    const panel = page.locator('.vorn-side-panel');
    await panel.getByTestId('kafka-send-form').waitFor({ timeout: 15000 });
    await typeInto(panel.getByTestId('send-key'), 'k-3');
    await panel.getByText('Headers', { exact: true }).click();
    await typeInto(panel.getByTestId('send-headers'), '{"source": "readme"');
    await typeInto(panel.getByTestId('send-content'), '{"order": 3');
    await shot('send');
    await clickUntil(() => panel.getByRole('button', { name: 'Send message' }).click(), toast('Message sent!'));
    const sent = await until('the sent record', async () => {
      const items = (await api('GET', '/core/kafka/messages/local/orders')).json?.items ?? [];
      return items.find((m) => m.key === 'k-3');
    });
    check(
      'the message is sent with its key, headers and body',
      JSON.stringify(sent).includes('readme') && JSON.stringify(sent).includes('order'),
      JSON.stringify(sent),
    );

    // The Templates tab keeps a template.
    await topics.getByText('Templates', { exact: true }).first().click();
    await page.getByRole('button', { name: 'Add template' }).click();
    const addTemplate = page.getByRole('dialog').filter({ hasText: 'Add a new template' });
    await addTemplate.getByPlaceholder('Template name').fill('order');
    await addTemplate.getByRole('button', { name: 'Confirm' }).click();
    await toast('Template added').first().waitFor();
    await page.getByTestId('template-order').waitFor();
    await until('the new template chosen', async () =>
      (await page.getByTestId('template-order').getAttribute('class'))?.includes('is-selected'),
    );
    await typeInto(topics, '{"order": "{{id}}"');
    await topics.getByRole('button', { name: 'Save changes' }).click();
    await toast('Template updated').first().waitFor({ timeout: 15000 });
    const templates = (await api('GET', '/core/templates/local/orders?brokerType=KAFKA')).json ?? [];
    check(
      'the Templates tab keeps the saved template',
      templates.some((x) => x.name === 'order'),
      JSON.stringify(templates),
    );
    await shot('template');

    // ----- 4. Build and run a scenario --------------------------------------------------------
    const NAME = 'First steps';
    await goTo(page, 'Scenarios');
    await page.getByRole('button', { name: 'Add scenario' }).click();
    const addDialog = page.getByRole('dialog').filter({ has: page.getByText('Add scenario', { exact: true }) });
    await addDialog.getByLabel('Name').fill(NAME);
    await addDialog.getByRole('button', { name: 'Add', exact: true }).click();
    await toast('Scenario added').first().waitFor();
    const card = page.locator('.vorn-scenario-card').filter({ has: page.getByText(NAME, { exact: true }) });
    await card.click();
    await page.locator('.react-flow__pane').waitFor();
    await paletteDrop(page, 'SEND_MESSAGE', 240, 60);
    const send = page.locator('.react-flow__node-SEND_MESSAGE');
    await send.waitFor();
    const pick = async (label, text) => {
      const field = send.getByLabel(label);
      await field.waitFor();
      const offered = await selectOptions(page, () => field.click({ force: true }));
      await chooseOption(option(text), async () => (await send.textContent())?.includes(text));
      await listsClosed(page);
      return offered;
    };
    const offered = await pick('Choose a broker', 'local');
    check(
      'the send step offers the broker that has a template, and only it',
      offered.join('|') === 'local',
      offered.join('|'),
    );
    await pick('Choose a queue', 'orders');
    await pick('Choose a template', 'order');
    await dismissToasts(page);
    await shot('scenario-built');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await toast('The scenario was updated').first().waitFor({ timeout: 20000 });
    await page.waitForURL(/\/ui\/scenarios\/list(\?|$)/);
    const scenario = (await api('GET', '/core/scenarios?page=1&perPage=15')).json.items.find((x) => x.name === NAME);
    check('the scenario is saved validated', scenario?.validated === true, JSON.stringify(scenario));
    await card.getByRole('button', { name: 'Launch' }).click();
    await toast('Scenario launched').first().waitFor();
    const runs = await oneRunEnded(api, scenario.id);
    check('the run ends done', runs[0].state === 'DONE', JSON.stringify(runs));
    const records = (await api('GET', '/core/kafka/messages/local/orders')).json?.items ?? [];
    check('the send step sent the template to the topic', records.length === 4, JSON.stringify(records));

    // Monitoring follows the run; the history keeps the launch with its outcome.
    await page.getByText('Monitoring', { exact: true }).first().click();
    const row = page
      .getByTestId('monitoring-table')
      .locator('.ant-table-row')
      .filter({ has: page.getByRole('cell', { name: NAME, exact: true }) });
    await row.waitFor({ timeout: 20000 });
    const cells = (await row.locator('td').allInnerTexts()).map((x) => x.trim());
    check('monitoring shows the run done', cells.includes('Done'), cells.join(' | '));
    await dismissToasts(page);
    await shot('monitoring');
    await goTo(page, 'Scenarios');
    const historyEntry = page.getByRole('menuitem', { name: 'Run history', exact: true });
    await clickUntil(() => card.getByRole('button', { name: 'Actions' }).click(), historyEntry);
    await motionsDone(page);
    await historyEntry.click();
    await page.waitForURL(`**/ui/scenarios/list/${scenario.id}/history**`);
    const history = page.getByTestId('history-table').locator('.ant-table-row');
    await history.first().waitFor({ timeout: 20000 });
    const entry = (await history.first().locator('td').allInnerTexts()).map((x) => x.trim());
    check(
      'the history keeps the launch with its outcome',
      (await history.count()) === 1 && entry.includes('Completed'),
      entry.join(' | '),
    );
    await shot('history');

    // ----- the user menu's "Language": Russian, kept after a reload --------------------------
    const userMenu = page.getByTestId('user-menu');
    await userMenu.click();
    const language = page.getByRole('menuitem').filter({ hasText: /^Language: / });
    await language.waitFor();
    check('the user menu holds "Language"', ((await language.textContent()) ?? '').includes('English'));
    await shot('user-menu');
    await language.click();
    await sidebar.getByText('Управление', { exact: true }).waitFor({ timeout: 15000 });
    await page.reload();
    await sidebar.getByText('Управление', { exact: true }).waitFor({ timeout: 20000 });
    check(
      'the chosen Russian is kept after a reload, with the names in brackets',
      (await sidebar.getByText('Брокеры', { exact: true }).isVisible()) &&
        (await sidebar.getByText('Сценарии', { exact: true }).isVisible()),
    );
    // The other names in brackets, each where the steps above met it in English.
    await goTo(page, 'Управление');
    await page.getByText('Брокеры', { exact: true }).last().waitFor();
    await page.getByRole('button', { name: 'Добавить брокера' }).first().waitFor({ timeout: 15000 });
    await page.goto(`${base}/ui/brokers/kafka/local/all-topics/orders/templates`);
    await page.getByRole('button', { name: 'Отправить сообщение' }).first().waitFor({ timeout: 20000 });
    await topics.getByText('Шаблоны', { exact: true }).first().waitFor();
    await page.getByRole('button', { name: 'Добавить шаблон' }).waitFor();
    await page.getByTestId('template-order').click();
    await topics.getByRole('button', { name: 'Сохранить изменения' }).waitFor({ timeout: 15000 });
    await shot('russian');
    await goTo(page, 'Сценарии');
    await page.getByRole('button', { name: 'Добавить сценарий' }).waitFor({ timeout: 15000 });
    await page.getByText('Мониторинг', { exact: true }).first().waitFor();
    await card.getByRole('button', { name: 'Запустить' }).waitFor();
    await clickUntil(
      () => card.getByRole('button', { name: 'Действия' }).click(),
      page.getByRole('menuitem', { name: 'История запуска', exact: true }),
    );
    check(
      'in Russian: "Брокеры", "Добавить брокера", "Отправить сообщение", "Шаблоны", "Добавить шаблон", ' +
        '"Сохранить изменения", "Добавить сценарий", "Запустить", "Мониторинг", "История запуска"',
      true,
    );
    await page.keyboard.press('Escape');
  },
  { settings: null },
);
