#!/usr/bin/env node
// Browser test of the broker registration list and the brokers page against the real backend and
// real servers: brokers of five kinds registered through the add drawer and verified, Kafka's
// security variants and component tabs, the summary, copy, hide and show, edit, delete, the kind
// filter; the sidebar with its status lights, menus, search and drag reorder saved to the user's
// settings, and the resizable divider.
import { clickUntil, goTo, outDir, runScreens, testServer } from './harness.mjs';

const redis = testServer('redis');
const flaky = testServer('redis');
const nats = testServer('nats');
const tarantool = testServer('tarantool');
const etcd = testServer('etcd');
const rabbit = testServer('rabbitmq');

await runScreens(
  'brokers',
  async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
    const note = (text) => toast(text).last();
    const stored = async () => (await api('GET', '/core/brokers/management')).json.brokers ?? [];
    const byName = async (name) => (await stored()).find((b) => b.name === name);
    // The brokers page seen before any broker is there, then the registration list through the
    // menu: what is added there must reach the brokers sidebar without a reload.
    await page.goto(`${base}/ui/brokers`);
    await page.getByTestId('brokers-sidebar').getByText('Нет данных для отображения').waitFor({ timeout: 15000 });
    await goTo(page, 'Управление');
    await until('the registration list', async () => page.url().includes('/ui/management/brokers-list'));
    await page.getByText('Нет данных для отображения').waitFor({ timeout: 15000 });
    check(
      'the list opens at page 1 with 15 per page',
      page.url().includes('page=1') && page.url().includes('perPage=15'),
      page.url(),
    );

    const drawer = page.locator('.ant-drawer-open');
    const option = (text) =>
      page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: text }).first();
    const chooseKind = async (label) => {
      await drawer.getByLabel('Тип').click();
      await option(label).click();
    };
    const fill = async (label, value) => drawer.getByLabel(label, { exact: true }).fill(value);
    const openAdd = async () => {
      await clickUntil(() => page.getByRole('button', { name: 'Добавить брокера' }).first().click(), drawer);
    };
    const submit = drawer.getByRole('button', { name: /^(Добавить брокера|Обновить брокера|Валидация)$/ });

    // Five kinds on their real servers, each verified.
    const kinds = [
      ['Redis', 'REDIS', 'cache', { URL: `redis://127.0.0.1:${redis.read('port')}` }],
      ['NATS', 'NATS', 'events', { URL: `nats://127.0.0.1:${nats.read('ports').match(/open (\d+)/)[1]}` }],
      [
        'Tarantool',
        'TARANTOOL',
        'spaces',
        {
          URL: `127.0.0.1:${tarantool.read('port')}`,
          'Имя пользователя': 'vorn',
          Пароль: 'vorn-test-secret',
        },
      ],
      ['ETCD', 'ETCD', 'config', { Хост: `127.0.0.1:${etcd.read('plain/port')}`, 'Тайм-аут': 'pt3s' }],
    ];
    if (rabbit) {
      const addr = rabbit.read('address');
      kinds.push([
        'RabbitMQ',
        'RABBITMQ',
        'rabbit',
        {
          URL: `${addr}:5672`,
          'Виртуальный хост': '/',
          'Хост управления': `${addr}:15672`,
          'Имя пользователя': 'guest',
          Пароль: 'guest',
        },
      ]);
    } else {
      console.log('(no RabbitMQ test server: VORN_TEST_RABBITMQ_DIR is not set)');
    }
    for (const [label, type, name, fields] of kinds) {
      await openAdd();
      check(`"Добавить брокера" waits for a kind (${label})`, await submit.isDisabled());
      await chooseKind(label);
      await fill('Имя', `  ${name} `);
      for (const [l, v] of Object.entries(fields)) await fill(l, v);
      if (label === 'ETCD') await drawer.screenshot({ path: `${outDir}/brokers-drawer-etcd-light.png` });
      await until(`the ${label} form valid`, async () => !(await submit.isDisabled()));
      await submit.click();
      await note('Брокер создан').waitFor({ timeout: 20000 });
      // The notice of the kind before may still be shown: the drawer closes on this one's answer.
      await drawer.waitFor({ state: 'hidden', timeout: 20000 });
      const b = await byName(name);
      check(
        `a ${label} broker registered through the drawer is verified`,
        b?.verified === true && b?.type === type,
        JSON.stringify(b),
      );
    }
    // Back to the brokers page through the menu, no reload: the sidebar lists the added brokers.
    await goTo(page, 'Брокеры');
    const sidebarNames = page.locator('.vorn-bs-name');
    const added = kinds.map((k) => k[2]).sort();
    await until('the sidebar after the additions', async () => (await sidebarNames.count()) === added.length).catch(
      () => {},
    );
    const listed = (await sidebarNames.allTextContents()).sort();
    check(
      'brokers added in the list reach the brokers sidebar without a reload',
      listed.join(',') === added.join(','),
      listed.join(','),
    );
    await goTo(page, 'Управление');
    await page.locator('.vorn-broker-item').first().waitFor({ timeout: 15000 });

    const etcdSent = JSON.parse(
      requestsTo('POST', '/core/brokers/management').find((r) => r.body.includes('"ETCD"')).body,
    );
    check(
      'the sent record is trimmed, without empty members, the timeout upper-cased',
      etcdSent.name === 'config' &&
        etcdSent.timeout === 'PT3S' &&
        !('verified' in etcdSent) &&
        !('username' in etcdSent),
      JSON.stringify(etcdSent),
    );

    // Kafka: the tabs, the security variants; it is stored but not verified yet.
    await openAdd();
    await chooseKind('Kafka');
    const tabs = await drawer.getByRole('tab').allTextContents();
    check(
      'Kafka has its three component tabs',
      tabs.join('|') === 'Общие настройки|Регистр схем|KsqlDB|Kafka Connect',
      tabs.join('|'),
    );
    await fill('Имя', 'stream');
    await fill('Bootstrap servers', '127.0.0.1:1');
    const protocol = async (text) => {
      await drawer.getByLabel('Протокол безопасности').click();
      await option(text).click();
    };
    await protocol('SASL SSL');
    await fill('Truststore location', '/tmp/trust.jks');
    check(
      'SASL SSL asks for the truststore and the SASL mechanism (PLAIN by default)',
      (await drawer.getByLabel('SASL Механизм').evaluate((e) => e.closest('.ant-select')?.textContent)) === 'PLAIN',
    );
    await drawer.screenshot({ path: `${outDir}/brokers-drawer-kafka-light.png` });
    await protocol('PLAINTEXT');
    await protocol('SASL PLAINTEXT');
    await drawer.getByLabel('SASL Конфигурация').fill('module required\n\nuser="a"\npassword="b";');
    await drawer.getByRole('tab', { name: 'Регистр схем' }).click();
    await drawer.getByRole('tab', { name: 'Kafka Connect' }).click();
    await drawer.locator('#kafkaConnectProperties_url').fill('http://127.0.0.1:8083');
    await drawer.getByLabel('Безопасность').nth(2).click();
    await option('Базовая авторизация').click();
    await drawer.locator('#kafkaConnectProperties_security_username').fill('connect');
    await drawer.locator('#kafkaConnectProperties_security_password').fill('pw');
    await drawer.screenshot({ path: `${outDir}/brokers-drawer-connect-light.png` });
    await drawer.getByRole('tab', { name: 'Общие настройки' }).click();
    await until('the Kafka form valid', async () => !(await submit.isDisabled()));
    await submit.click();
    // Kafka's adapter is not there yet: the backend stores the broker with its last error.
    await until('the Kafka broker stored', async () => !!(await byName('stream')), 20000);
    const kafkaSent = JSON.parse(
      requestsTo('POST', '/core/brokers/management').find((r) => r.body.includes('"KAFKA"')).body,
    );
    check(
      'leaving SASL SSL sends no SSL or protocolSsl member, and the SASL text goes as one line',
      JSON.stringify(kafkaSent.securityProperties) ===
        '{"protocol":"SASL_PLAINTEXT","mechanismSasl":"PLAIN","config":"module required user=\\"a\\" password=\\"b\\";"}',
      JSON.stringify(kafkaSent.securityProperties),
    );
    check(
      'an untouched component block is left out, a filled one is sent',
      !('schemaRegistryProperties' in kafkaSent) &&
        !('ksqlDbProperties' in kafkaSent) &&
        JSON.stringify(kafkaSent.kafkaConnectProperties) ===
          '{"url":"http://127.0.0.1:8083","security":{"type":"BASIC","username":"connect","password":"pw"}}',
      JSON.stringify(kafkaSent),
    );
    const kafka = await byName('stream');
    check('the Kafka broker is stored unverified, with its last error', kafka.verified === false && !!kafka.lastError);
    if (await drawer.isVisible()) await drawer.getByRole('button', { name: 'Отмена' }).click();

    // A broker that fails verification is stored: the drawer goes on as its edit, the corrected
    // address updates it (no second addition, no "already exists"), and verified it is enabled.
    await openAdd();
    await chooseKind('NATS');
    await fill('Имя', 'late');
    await fill('URL', 'nats://127.0.0.1:1');
    await until('the late form valid', async () => !(await submit.isDisabled()));
    await submit.click();
    await note('Брокер не прошел валидацию').waitFor({ timeout: 20000 });
    const late = await byName('late');
    check('a broker that fails verification is stored, off', late?.enabled === false && late?.verified === false);
    await drawer.getByText('Редактировать брокера').waitFor({ timeout: 10000 });
    check(
      "the drawer goes on as the stored record's edit",
      (await drawer.getByLabel('URL', { exact: true }).inputValue()) === late?.url &&
        (await submit.textContent()) === 'Обновить брокера',
      await submit.textContent(),
    );
    await drawer.screenshot({ path: `${outDir}/brokers-drawer-failed-add-light.png` });
    await fill('URL', `nats://127.0.0.1:${nats.read('ports').match(/open (\d+)/)[1]}`);
    await until('the corrected form valid', async () => !(await submit.isDisabled()));
    await submit.click();
    await note('Брокер обновлен').waitFor({ timeout: 20000 });
    await drawer.waitFor({ state: 'hidden', timeout: 20000 });
    const fixed = await byName('late');
    check(
      'the correction updates the stored record, which verifies and is enabled',
      fixed?.id === late?.id &&
        fixed?.enabled === true &&
        fixed?.verified === true &&
        requestsTo('POST', '/core/brokers/management').filter((r) => r.body.includes('"late"')).length === 1 &&
        JSON.parse(requestsTo('PUT', '/core/brokers/management').at(-1).body).id === late?.id,
      JSON.stringify(fixed),
    );

    // The list: sorted by name, the summary with masked passwords, the last error.
    const items = page.locator('.vorn-broker-item');
    await until('the list shows every broker', async () => (await items.count()) === kinds.length + 2);
    const shown = await page.locator('.vorn-broker-item-name').allTextContents();
    check('the list is sorted by name', shown.join(',') === [...shown].sort().join(','), shown.join(','));
    // The summary reads the listed record: the full record of its kind, its password masked.
    const listText = JSON.stringify((await api('GET', '/core/brokers/management')).json);
    check('the list carries no password in the clear', !listText.includes('vorn-test-secret'), listText);
    await page.getByTestId('broker-spaces').getByRole('button', { name: 'Информация о брокере' }).click();
    const popover = page.locator('.ant-popover:visible');
    await popover.waitFor();
    const expectedSummary = `URL127.0.0.1:${tarantool.read('port')}Имя пользователяvornПароль********`;
    check(
      'the summary grid shows the listed connection, passwords masked',
      (await popover.textContent()) === expectedSummary,
      await popover.textContent(),
    );
    await page.screenshot({ path: `${outDir}/brokers-summary-light.png` });
    await page.keyboard.press('Escape');
    await page.getByTestId('broker-stream').getByRole('button', { name: 'Ошибка' }).click();
    await page.locator('.vorn-broker-error').first().waitFor();
    check(
      'the error icon shows the last error',
      (await page.locator('.vorn-broker-error').first().textContent()) === kafka.lastError,
    );
    await page.keyboard.press('Escape');

    const menuOf = async (name, item) => {
      await page.getByTestId(`broker-${name}`).getByRole('button', { name: 'menu' }).click();
      await page.locator('.ant-dropdown:visible').getByRole('menuitem', { name: item }).click();
    };
    // Copy.
    await menuOf('cache', 'Скопировать');
    const copy = page.getByRole('dialog').filter({ hasText: 'Копировать брокера' });
    await copy.waitFor();
    check('the copy starts from the source name', (await copy.getByLabel('Имя').inputValue()) === 'cache');
    await copy.getByLabel('Имя').fill('cache-copy');
    await copy.getByRole('button', { name: 'Скопировать' }).click();
    await note('Брокер скопирован').waitFor();
    await page.getByTestId('broker-cache-copy').waitFor();
    check('the copy is stored', !!(await byName('cache-copy')));
    // Hide and show.
    await menuOf('cache-copy', 'Скрыть из панели');
    await note('Брокер выключен').waitFor();
    check('hiding disables it', (await byName('cache-copy'))?.enabled === false);
    await page.getByTestId('broker-cache-copy').getByRole('switch').click();
    await note('Брокер включен').waitFor();
    check('the toggle enables it again (verified)', (await byName('cache-copy'))?.enabled === true);
    // Edit.
    await menuOf('events', 'Изменить');
    await drawer.getByText('Редактировать брокера').waitFor();
    check('the kind cannot be changed', await drawer.getByLabel('Тип').isDisabled());
    check(
      'the form starts from the stored record',
      (await drawer.getByLabel('Имя', { exact: true }).inputValue()) === 'events' &&
        (await drawer.getByLabel('URL', { exact: true }).inputValue()) === (await byName('events')).url,
    );
    await fill('URL', `nats://127.0.0.1:${nats.read('ports').match(/open (\d+)/)[1]}`);
    await fill('Имя пользователя', 'nobody');
    await until('the edit changed', async () => !(await submit.isDisabled()));
    await submit.click();
    await note('Брокер обновлен').waitFor({ timeout: 20000 });
    const putBody = JSON.parse(requestsTo('PUT', '/core/brokers/management').at(-1).body);
    check(
      'the update sends the record with its id',
      putBody.id === (await byName('events')).id && putBody.username === 'nobody',
      JSON.stringify(putBody),
    );
    // Delete.
    await menuOf('cache-copy', 'Удалить');
    await page.getByText('Вы уверены, что хотите удалить брокера “cache-copy”?').waitFor();
    await page.getByRole('button', { name: 'Подтвердить' }).click();
    await note('Брокер удален').waitFor();
    check('deleting removes it', !(await byName('cache-copy')));
    // The kind filter.
    await page.getByLabel('Выберите брокера').click();
    await option('Redis').click();
    await until('filtered', async () => (await items.count()) === 1);
    check('the kind filter goes into the address', page.url().includes('type=REDIS') && page.url().includes('page=1'));
    await page.goto(`${base}/ui/management/brokers-list`);
    await items.first().waitFor();
    await shoot('brokers-list', () => items.first().waitFor());

    // The brokers page.
    const flakyAdded = await api('POST', '/core/brokers/management', {
      type: 'REDIS',
      name: 'flaky',
      url: `redis://127.0.0.1:${flaky.read('port')}`,
    });
    check('a second Redis broker is verified', flakyAdded.json?.verified === true);
    const verified = kinds.map((k) => k[2]).concat('late', 'flaky');
    await until(
      'every verified broker running in the statistics',
      async () => {
        const s = (await api('GET', '/core/brokers')).json ?? [];
        return verified.every((n) => s.some((b) => b.name === n && b.status === 'RUNNING'));
      },
      30000,
    );
    await page.goto(`${base}/ui/brokers`);
    await page.getByText('Выберите брокера для просмотра').waitFor();
    const entries = page.locator('.vorn-bs-entry');
    await until('the sidebar', async () => (await entries.count()) === verified.length);
    check('the sidebar lists the enabled brokers', true);
    check(
      'running brokers show the online light',
      (await page.locator('.vorn-status-light.is-online').count()) === verified.length,
    );
    const names = async () => (await page.locator('.vorn-bs-name').allTextContents()).join(',');
    const before = await names();
    await page.getByTestId('sidebar-cache').locator('.vorn-bs-header').click();
    const links = await page.getByTestId('sidebar-cache').locator('.vorn-bs-link').allTextContents();
    check(
      'a Redis entry folds out its screens',
      links.join('|') === 'Брокер|Потоки|Потребители|Ключи',
      links.join('|'),
    );
    await page.getByTestId('sidebar-cache').getByRole('link', { name: 'Потоки' }).click();
    await until('opened', async () => page.url().includes('/ui/brokers/redis/cache/all-streams'));
    await until('highlighted', async () =>
      (await page.getByTestId('sidebar-cache').getAttribute('class')).includes('is-current'),
    ).catch(() => {});
    const cls = await page.getByTestId('sidebar-cache').getAttribute('class');
    check('the entry of the open route is highlighted', cls.includes('is-current'), `${cls} ${page.url()}`);
    await shoot('brokers-page', () => page.locator('.vorn-bs-entry').first().waitFor());

    // Drag the last entry onto the first: the order is saved to the settings.
    const last = page.locator('.vorn-bs-header').last();
    const first = page.locator('.vorn-bs-header').first();
    const from = await last.boundingBox();
    const to = await first.boundingBox();
    await page.mouse.move(from.x + 40, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 40, from.y + from.height / 2 - 4, { steps: 2 });
    await page.mouse.move(to.x + 40, to.y + to.height / 2, { steps: 8 });
    await page.mouse.up();
    const list = before.split(',');
    const expected = [list.at(-1), ...list.slice(0, -1)];
    await until('reordered', async () => (await names()) === expected.join(','));
    const saved = (await api('GET', '/core/user/settings/brokers')).json;
    check(
      'a drag moves the entry and saves the order',
      JSON.stringify(saved) === JSON.stringify(expected),
      JSON.stringify(saved),
    );
    await page.reload();
    await until('reloaded', async () => (await names()) === expected.join(','));
    check('the stored order holds after a reload', true);
    // Alt and an arrow key move the focused entry too.
    await page.locator('.vorn-bs-header').first().focus();
    await page.keyboard.press('Alt+ArrowDown');
    await until('moved by keys', async () => (await names()).split(',')[1] === expected[0]);
    check('Alt+ArrowDown moves the entry down and saves', true);
    // The search narrows the entries and stays in the address.
    await page.getByTestId('brokers-sidebar').getByPlaceholder('Поиск').fill('ca');
    await until('searched', async () => (await names()) === 'cache');
    check('the search keeps names holding the text, in brokerName', page.url().includes('brokerName=ca'));
    await page.getByTestId('brokers-sidebar').getByPlaceholder('Поиск').fill('');

    // A broker whose server went away: its light turns to error and its links refuse.
    flaky.stop();
    await until(
      'the broker failing',
      async () =>
        ((await api('GET', '/core/brokers')).json ?? []).some((b) => b.name === 'flaky' && b.status === 'ERROR'),
      30000,
    );
    await until(
      'the light',
      async () => (await page.locator('[data-testid="status-flaky"].is-offline').count()) === 1,
      20000,
    );
    check('a failing broker shows the error light', true);
    await page.getByTestId('sidebar-flaky').locator('.vorn-bs-header').click();
    const at = page.url();
    await page.getByTestId('sidebar-flaky').getByRole('link', { name: 'Ключи' }).click({ force: true });
    await note('Брокер недоступен').waitFor();
    check('its links show "Брокер недоступен" and stay put', page.url() === at);

    // The divider sets the sidebar's width.
    const left = page.getByTestId('brokers-left');
    const w0 = (await left.boundingBox()).width;
    const d = await page.getByTestId('brokers-divider').boundingBox();
    await page.mouse.move(d.x + 3, d.y + 100);
    await page.mouse.down();
    await page.mouse.move(d.x + 200, d.y + 100, { steps: 6 });
    await page.mouse.up();
    const w1 = (await left.boundingBox()).width;
    check('dragging the divider widens the sidebar', w1 > w0 + 150, `${w0} → ${w1}`);

    // The Kafka drawer in the dark theme.
    await api('PUT', '/core/user/settings', { theme: 'DARK' });
    await page.goto(`${base}/ui/management/brokers-list`);
    await page.evaluate(() => window.localStorage.removeItem('theme'));
    await page.reload();
    await page.locator('.vorn-theme-dark').waitFor();
    await openAdd();
    await chooseKind('Kafka');
    await protocol('SASL SSL');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(400);
    await drawer.screenshot({ path: `${outDir}/brokers-drawer-kafka-dark.png` });
    await drawer.getByRole('button', { name: 'Отмена' }).click();
    await api('PUT', '/core/user/settings', { theme: 'LIGHT' });
    await page.evaluate(() => window.localStorage.removeItem('theme'));

    // User groups, whose drawer holds a brokers tree, are not offered by the backend: their screen
    // says so with its controls disabled (the history screens' test).
  },
  // A failing broker shows ERROR for two statistics passes and is disabled at the third: passes
  // 5 s apart leave the checks of its light and links the time to see it on a loaded machine.
  { env: { 'STATISTIC.INTERVAL': '5s' } },
);
