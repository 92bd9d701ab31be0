#!/usr/bin/env node
// Browser test of the Artemis screens against the real backend and the tests' Jolokia endpoint
// (the program tests/support/jolokia_main.cpp, started here on a loopback address of its own):
// the overview tabs, addresses (create, pause, resume, purge, delete with force), the queue list
// with its switches and menus, queue creation, the queue page tabs, consumers, messages with
// the durable flag, the send form with the global-parameter replacement, and templates.
import { clickUntil, jolokiaFixture, outDir, runScreens, selectOptions } from './harness.mjs';

const fixture = await jolokiaFixture('artemis');

await runScreens('artemis', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
  try {
    const added = await api('POST', '/core/brokers/management', {
      type: 'ARTEMIS',
      name: 'art',
      url: `tcp://${fixture.address}:61616`,
      username: 'admin',
      password: 's3cret',
      managementAddress: 'activemq.management',
    });
    if (added.status !== 201 || !added.json?.verified) throw new Error(`broker not added: ${JSON.stringify(added)}`);
    const area = `${base}/ui/brokers/artemis/art`;
    const note = (text) => toast(text).last();
    const option = (text) =>
      page
        .locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: new RegExp(`^${text}$`) })
        .first();
    const query = (r) => Object.fromEntries(new URL(r.url).searchParams);
    const rows = page.locator('.vorn-data-table .ant-table-row');
    const row = (name) => page.locator('.ant-table-row', { has: page.getByRole('link', { name, exact: true }) });
    // The row's menu, once it shows; `shows` waits a little for an entry.
    const menu = async (name) => {
      await page.keyboard.press('Escape');
      await page
        .locator('.ant-dropdown:not(.ant-dropdown-hidden)')
        .waitFor({ state: 'detached', timeout: 3000 })
        .catch(() => {});
      await row(name).getByRole('button', { name: 'menu' }).click();
      const open = page.locator('.ant-dropdown:not(.ant-dropdown-hidden)').last();
      await open.waitFor({ timeout: 5000 });
      return open;
    };
    const shows = (locator) =>
      locator.waitFor({ timeout: 5000 }).then(
        () => true,
        () => false,
      );

    // ----- overview ---------------------------------------------------------------------------
    await page.goto(area);
    await page.getByText('Процент используемой адресной памяти').waitFor({ timeout: 20000 });
    check(
      'the broker base path lands on broker/info',
      new URL(page.url()).pathname.endsWith('/broker/info'),
      page.url(),
    );
    const sections = page.getByTestId('sections');
    await until('the review', async () => (await sections.textContent())?.includes('2.31.2'));
    const percent = sections.locator('.ant-tag-success', { hasText: /^1%$/ });
    check('a usage percentage below 60 is a green tag with "%"', (await percent.count()) === 1);
    await page.getByRole('cell', { name: '/10.0.0.1:5000' }).waitFor({ timeout: 15000 });
    check(
      'the connections tab lists the connections',
      await page.getByRole('cell', { name: 'RemotingConnectionImpl' }).first().isVisible(),
    );
    await shoot('artemis-overview', () =>
      page.getByRole('cell', { name: '/10.0.0.1:5000' }).waitFor({ timeout: 15000 }),
    );
    await page.getByRole('tab', { name: 'Сессии' }).click();
    await page.getByRole('cell', { name: 'bob' }).waitFor({ timeout: 15000 });
    await page.getByRole('link', { name: 'c1' }).click();
    await until('connections search', async () => new URL(page.url()).searchParams.get('search') === 'c1');
    check(
      "a session's connection link opens the connections tab with the id in the search box",
      (await page.getByRole('searchbox').last().inputValue()) === 'c1',
    );
    await page.goto(`${area}/broker/info/produsers`);
    await page.getByRole('cell', { name: 'u-42' }).waitFor({ timeout: 15000 });
    check(
      'the producers tab lives at "produsers" and links the address',
      await page.getByRole('link', { name: 'orders', exact: true }).isVisible(),
    );
    await page.getByRole('tab', { name: 'Настройки' }).click();
    await page.getByRole('cell', { name: 'bindingsDirectory', exact: true }).waitFor({ timeout: 15000 });
    await page.getByRole('searchbox').last().fill('journal');
    await until('filtered', async () => {
      const names = await rows.locator('td:first-child').allTextContents();
      return names.length > 0 && names.every((n) => n.includes('journal'));
    });
    check('the settings search keeps the names holding the text', true);
    await page.getByRole('searchbox').last().fill('JOURNAL');
    await until('none', async () => (await rows.count()) === 0);
    check('the settings search is case-sensitive', true);

    // ----- addresses ------------------------------------------------------------------------
    await page.goto(`${area}/all-addresses`);
    await row('orders').waitFor({ timeout: 15000 });
    check('management addresses are left out by default', (await row('activemq.management.x').count()) === 0);
    await page.getByRole('switch', { name: 'Только управление' }).click();
    await row('activemq.management.x').waitFor({ timeout: 15000 });
    check(
      '"Только управление" writes the URL key and asks for the management addresses',
      page.url().includes('onlyManagements=true') &&
        requestsTo('GET', '/core/artemis/addresses/art').some((r) => query(r).showManagements === 'true'),
    );
    await page.getByRole('switch', { name: 'Только управление' }).click();
    await until('gone', async () => (await row('activemq.management.x').count()) === 0);
    let items = await menu('events');
    check('a paused address offers "Возобновить адрес"', await shows(items.getByText('Возобновить адрес')));
    await page.keyboard.press('Escape');
    items = await menu('orders');
    await items.getByText('Приостановить адрес').click();
    await note('Успешно остановлен адрес').waitFor({ timeout: 15000 });
    check('pausing reaches the backend', requestsTo('PATCH', '/core/artemis/addresses/art/orders/pause').length === 1);
    items = await menu('orders');
    check('the paused address now offers "Возобновить адрес"', await shows(items.getByText('Возобновить адрес')));
    await items.getByText('Возобновить адрес').click();
    await note('Успешно возобновлен адрес').waitFor({ timeout: 15000 });
    items = await menu('events');
    await items.getByText('Очистить адрес').click();
    await note('Успешно очищен адрес').waitFor({ timeout: 15000 });
    check('purging reaches the backend', requestsTo('DELETE', '/core/artemis/addresses/art/events/purge').length === 1);

    const dialog = page.locator('.ant-modal', { hasText: 'Вы уверены, что хотите удалить адрес' });
    items = await menu('empty.address');
    await items.getByText('Удалить адрес').click();
    await dialog.waitFor();
    check(
      'an address without queues: no box, "Подтвердить" enabled',
      (await dialog.locator('.ant-checkbox').count()) === 0 &&
        !(await dialog.getByRole('button', { name: 'Подтвердить' }).isDisabled()),
    );
    await dialog.getByRole('button', { name: 'Подтвердить' }).click();
    await note('Успешно удален адрес').waitFor({ timeout: 15000 });
    const plainDelete = requestsTo('DELETE', '/core/artemis/addresses/art/empty.address')[0];
    check('it is deleted without force', query(plainDelete).forceDelete === 'false', plainDelete?.url);
    items = await menu('events');
    await items.getByText('Удалить адрес').click();
    await dialog.waitFor();
    const box = dialog.locator('.ant-checkbox-input');
    check('an address with queues shows the checked "Удалить адрес содержащий очереди" box', await box.isChecked());
    await box.uncheck();
    check(
      'unchecking it disables "Подтвердить"',
      await dialog.getByRole('button', { name: 'Подтвердить' }).isDisabled(),
    );
    await box.check();
    await dialog.getByRole('button', { name: 'Подтвердить' }).click();
    await note('Успешно удален адрес').waitFor({ timeout: 15000 });
    const forced = requestsTo('DELETE', '/core/artemis/addresses/art/events').find((r) =>
      new URL(r.url).pathname.endsWith('/events'),
    );
    check('confirming with the box forces the delete', query(forced).forceDelete === 'true', forced?.url);

    await page.getByRole('button', { name: 'Добавить адрес' }).click();
    const addrForm = page.getByTestId('address-create');
    await addrForm.waitFor();
    await addrForm.getByLabel('Имя').fill('new.addr');
    await addrForm.getByLabel('Тип').click();
    await option('MULTICAST, ANYCAST').click();
    await addrForm.getByRole('button', { name: 'Применить' }).click();
    await note('Успешно создан адрес').waitFor({ timeout: 15000 });
    const ca = requestsTo('POST', '/core/artemis/addresses/art/new.addr')[0];
    check('the address is created with the type split at commas', ca?.body === '["MULTICAST","ANYCAST"]', ca?.body);
    await row('new.addr').waitFor({ timeout: 15000 });
    await shoot('artemis-addresses', () => row('orders').waitFor({ timeout: 15000 }));

    // ----- queue list -------------------------------------------------------------------------
    await page.goto(`${area}/all-addresses/orders/all-queues`);
    await row('orders.q').waitFor({ timeout: 15000 });
    items = await menu('orders.paused');
    check(
      'a disabled, paused queue offers "Включить очередь" and "Возобновить очередь"',
      (await shows(items.getByText('Включить очередь'))) && (await shows(items.getByText('Возобновить очередь'))),
    );
    await items.getByText('Включить очередь').click();
    await note('Успешно включена очередь').waitFor({ timeout: 15000 });
    items = await menu('orders.q');
    check(
      'an enabled, running queue offers "Отключить очередь" and "Приостановить очередь"',
      (await shows(items.getByText('Отключить очередь'))) && (await shows(items.getByText('Приостановить очередь'))),
    );
    await page.keyboard.press('Escape');
    await page.getByRole('switch', { name: 'С потребителями' }).click();
    await until('has consumers read', async () =>
      requestsTo('GET', '/core/artemis/queues/art/orders').some((r) => query(r).hasConsumers === 'true'),
    );
    await until('one queue', async () => (await rows.count()) === 1);
    check('"С потребителями" keeps the queue with a consumer', await row('orders.q').isVisible());
    await page.getByRole('switch', { name: 'С потребителями' }).click();
    await shoot('artemis-queues', () => row('orders.q').waitFor({ timeout: 15000 }));

    // ----- queue creation ---------------------------------------------------------------------
    await page.getByRole('button', { name: 'Добавить очередь' }).click();
    const qf = page.getByTestId('queue-create');
    await qf.waitFor();
    const offered = await selectOptions(page, () => qf.getByLabel('Тип').click());
    check(
      'an ANYCAST address offers only ANYCAST, preselected',
      JSON.stringify(offered) === '["ANYCAST"]',
      offered.join(','),
    );
    await page.keyboard.press('Escape');
    await qf.getByLabel('Имя').fill('orders.new');
    await qf.getByLabel('Максимальное кол-во потребителей').fill('');
    check(
      'an empty "Максимальное кол-во потребителей" disables "Применить"',
      await qf.getByRole('button', { name: 'Применить' }).isDisabled(),
    );
    await qf.getByLabel('Максимальное кол-во потребителей').fill('3');
    await qf.getByRole('button', { name: 'Показать дополнительные свойства' }).click();
    await qf.getByTestId('queue-more').waitFor();
    check(
      'the options toggle reads "Скрыть дополнительные свойства"',
      await qf.getByRole('button', { name: 'Скрыть дополнительные свойства' }).isVisible(),
    );
    await qf.getByLabel('Неразрушающий').check();
    await page.screenshot({ path: `${outDir}/artemis-queue-create-light.png`, fullPage: true });
    await qf.getByRole('button', { name: 'Применить' }).click();
    await note('Успешно создана очередь').waitFor({ timeout: 15000 });
    const cq = query(requestsTo('POST', '/core/artemis/queues/art/orders/orders.new')[0]);
    check(
      'the queue is created with its settings as query members',
      cq.routingType === 'ANYCAST' &&
        cq.maxConsumers === '3' &&
        cq.nonDestructive === 'true' &&
        cq.durable === 'true' &&
        cq.groupBuckets === '-1' &&
        cq.autoDeleteMessageCount === '0',
      JSON.stringify(cq),
    );
    await row('orders.new').waitFor({ timeout: 15000 });
    const stored = (await api('GET', '/core/artemis/queues/art/orders')).json?.queues ?? [];
    check(
      'the broker holds the new queue',
      stored.some((q) => q.name === 'orders.new'),
      JSON.stringify(stored),
    );

    // ----- queue page: overview, messages -------------------------------------------------------
    await page.goto(`${area}/all-addresses/orders/all-queues/orders.q`);
    await page.getByText('ID Очереди').waitFor({ timeout: 15000 });
    check('the overview shows the queue review', await page.getByText('Устойчивая очередь').isVisible());
    await page.getByRole('tab', { name: 'Сообщения' }).click();
    await until(
      'messages read',
      async () => requestsTo('GET', '/core/artemis/messages/art/orders/orders.q').length > 0,
      15000,
    );
    const first = query(requestsTo('GET', '/core/artemis/messages/art/orders/orders.q')[0]);
    check(
      'the messages tab opened without "durable" asks durable=true',
      first.durable === 'true' && page.url().includes('durable=true'),
      JSON.stringify(first),
    );
    await until('messages', async () => (await rows.count()) >= 1, 15000);
    const activeFilter = page.getByTestId('active-filter');
    check(
      'with the filter folded the bar says only durable messages are shown',
      (await activeFilter.count()) === 1 && (await activeFilter.innerText()).includes('Только устойчивые'),
    );
    await page.getByRole('button', { name: /Фильтр/ }).click();
    await page.getByTestId('message-filter').getByText('Устойчивое').click();
    await page.getByTestId('message-filter').getByRole('button', { name: 'Применить' }).click();
    await until('durable false', async () =>
      requestsTo('GET', '/core/artemis/messages/art/orders/orders.q').some((r) => query(r).durable === 'false'),
    );
    check('unchecking "Устойчивое" writes durable=false on "Применить"', page.url().includes('durable=false'));
    check('every message shown, no filter is said to be active', (await activeFilter.count()) === 0);
    await page.getByTestId('message-filter').getByRole('button', { name: 'Очистить всё' }).click();
    await until('durable back', async () => page.url().includes('durable=true'));
    await rows.first().click();
    await page.getByTestId('message-view').waitFor({ timeout: 10000 });
    check(
      'a message row expands into the view with "Тело" and "Заголовки"',
      await page.getByTestId('message-view').getByRole('button', { name: 'Заголовки' }).isVisible(),
    );
    await shoot('artemis-messages', () => rows.first().waitFor({ timeout: 15000 }));

    // The table's column settings: a titled list of switches; a column switched off leaves the
    // table and is stored with the table's kind, and comes back when switched on.
    await page.getByRole('button', { name: 'Настройка таблицы сообщений' }).click();
    const columnSettings = page.locator('.ant-popover', { hasText: 'Настройка таблицы сообщений' });
    const firstSwitch = columnSettings.locator('.ant-checkbox-wrapper').first();
    await firstSwitch.waitFor({ timeout: 10000 });
    const columnName = (await firstSwitch.innerText()).trim();
    const header = page.getByRole('columnheader', { name: columnName, exact: true });
    await header.waitFor({ timeout: 10000 });
    await firstSwitch.click();
    await until('the column hidden', async () => (await header.count()) === 0);
    const storedSettings = JSON.parse(requestsTo('PUT', '/core/user/settings').at(-1)?.body ?? 'null');
    const tableEntry = (storedSettings?.tableSettings ?? []).find((e) =>
      (e.columns ?? []).some((c) => c.name && c.isVisible === false),
    );
    check(
      'a column switched off leaves the table and is stored with the table kind',
      tableEntry !== undefined && tableEntry.columns.filter((c) => c.isVisible === false).length === 1,
      JSON.stringify(storedSettings?.tableSettings),
    );
    await firstSwitch.click();
    await header.waitFor({ timeout: 10000 });
    await page.keyboard.press('Escape');

    // The row menu's copy entry copies the message and says so.
    await rows.first().getByRole('button', { name: 'menu' }).click();
    await page.getByRole('menuitem', { name: 'Скопировать в буфер' }).click();
    await toast('Ссылка на сообщение скопирована!').first().waitFor({ timeout: 5000 });
    check('the row menu copies a message', true);

    // ----- consumers --------------------------------------------------------------------------
    await page.getByRole('tab', { name: 'Потребители' }).click();
    await page.getByRole('cell', { name: 's1' }).waitFor({ timeout: 15000 });
    await page.getByRole('button', { name: 'Закрыть потребителя' }).click();
    await page
      .locator('.ant-modal', { hasText: 'Вы уверены, что хотите закрыть потребителя?' })
      .getByRole('button', { name: 'Подтвердить' })
      .click();
    await note('Потребитель успешно закрыт').waitFor({ timeout: 15000 });
    check(
      'closing a consumer names its session and id',
      requestsTo('DELETE', '/core/artemis/consumers/art/s1/5').length === 1,
    );
    await page.goto(`${area}/consumers`);
    await page.getByRole('link', { name: 'orders.q' }).waitFor({ timeout: 15000 });
    check('the consumer list links the queue', true);

    // ----- templates, the send form with the global parameter ----------------------------------
    await api('POST', '/core/parameters', [{ key: 'p1', value: { type: 'STRING', value: 'G1' } }]);
    const tpl = await api(
      'POST',
      '/core/templates/art/orders.q?brokerType=ARTEMIS&templateName=twoParams&parent=orders',
      {
        type: 'ARTEMIS',
        body: '{{p1}} and {{p2}}',
        headers: { h: 'v' },
        durable: true,
        createMessageId: true,
        paramsV1: [
          { key: 'p1', value: { type: 'DEFAULT' } },
          { key: 'p2', value: { type: 'RANDOM_UUID' } },
        ],
      },
    );
    if (tpl.status !== 200) throw new Error(`template: ${tpl.status}`);
    await page.goto(`${area}/all-addresses/orders/all-queues/orders.q/templates`);
    await page.getByTestId('template-twoParams').click();
    const form = page.getByTestId('template-form');
    await form.locator('.monaco-editor').first().waitFor({ timeout: 15000 });
    await form.getByRole('button', { name: 'Использовать шаблон' }).click();
    const drawer = page.locator('.ant-drawer-open').last();
    await drawer.getByTestId('artemis-message-form').waitFor({ timeout: 10000 });
    await drawer.getByRole('button', { name: 'Отправить', exact: true }).click();
    await note('Успешная отправка сообщения').waitFor({ timeout: 15000 });
    const sent = JSON.parse(requestsTo('POST', '/core/artemis/messages/art/orders/orders.q').pop().body);
    check(
      'the send carries the global parameter in place of the DEFAULT one, the other unchanged',
      JSON.stringify(sent.params) ===
        JSON.stringify([
          { key: 'p1', value: { type: 'STRING', value: 'G1' } },
          { key: 'p2', value: { type: 'RANDOM_UUID' } },
        ]) &&
        sent.type === 'ARTEMIS' &&
        sent.durable === true &&
        sent.headers.h === 'v',
      JSON.stringify(sent),
    );
    await shoot('artemis-templates', async () => {
      await page.getByTestId('template-twoParams').click();
      await form.locator('.monaco-editor').first().waitFor({ timeout: 15000 });
    });
    // the queue page button opens the same form
    await page.getByRole('button', { name: 'Отправить сообщение' }).click();
    await clickUntil(async () => {}, drawer.getByTestId('artemis-message-form'));
    check('"Отправить сообщение" on the queue page opens the send form', true);
    await drawer.screenshot({ path: `${outDir}/artemis-send-light.png` });

    // ----- queue delete with messages -------------------------------------------------------------
    await page.goto(`${area}/all-addresses/orders/all-queues`);
    items = await menu('orders.q');
    await items.getByText('Удалить очередь').click();
    const qd = page.locator('.ant-modal', { hasText: 'Вы уверены, что хотите удалить очередь' });
    await qd.waitFor();
    check(
      'a queue with messages shows "Удалить очередь содержащую сообщения"',
      await qd.getByText('Удалить очередь содержащую сообщения').isVisible(),
    );
    await qd.getByRole('button', { name: 'Подтвердить' }).click();
    await note('Успешно удалена очередь').waitFor({ timeout: 15000 });
  } finally {
    fixture.stop();
  }
});
