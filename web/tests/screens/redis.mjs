#!/usr/bin/env node
// Browser test of the Redis screens against the real backend and a real redis-server: the
// overview with its configuration tabs, the key browser (virtualised tree with paging, display
// settings, shortened names, time-to-live texts, value views, edit and add dialogs), streams,
// groups, consumers, sending and reading messages with the group pager.
import { join } from 'node:path';
import { clickUntil, inSmallWindow, outDir, runScreens, testServer } from './harness.mjs';

const redis = testServer('redis');

await runScreens('redis', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
  const added = await api('POST', '/core/brokers/management', {
    type: 'REDIS',
    name: 'cache',
    url: `redis://127.0.0.1:${redis.read('port')}`,
  });
  if (added.json?.verified !== true) throw new Error(`the Redis broker is not verified: ${JSON.stringify(added.json)}`);
  const seed = async (path) => {
    const r = await api('POST', path);
    if (r.status !== 200) throw new Error(`${path} answered ${r.status} ${JSON.stringify(r.json)}`);
  };
  const enc = encodeURIComponent;
  await seed(`/core/redis/keys/cache/${enc('users:1:name')}/STRING?value=Ann`);
  await seed(`/core/redis/keys/cache/${enc('a:b:c:d:e')}/STRING?value=deep`);
  await seed(`/core/redis/keys/cache/${enc('timed')}/STRING?value=t&expiration=PT2H`);
  await seed('/core/redis/set/cache/tags/x');
  await seed('/core/redis/map/cache/profile/city/Oslo');
  for (let i = 0; i < 130; i++) await seed(`/core/redis/keys/cache/k${String(i).padStart(3, '0')}/STRING?value=${i}`);

  const screen = page.locator('.vorn-brokers-right');
  const heading = page.locator('#page-header-title-container');
  const modal = page.locator('.ant-modal-wrap:not([style*="display: none"]) .ant-modal');
  const drawer = page.locator('.ant-drawer-open');
  const option = (text) =>
    page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: text }).first();
  const lastUrl = (method, path) => new URL(requestsTo(method, path).at(-1).url);

  // Overview and the configuration sections.
  await page.goto(`${base}/ui/brokers/redis/cache`);
  await heading.getByText('Брокер cache').waitFor({ timeout: 15000 });
  check('the broker path opens its overview', page.url().endsWith('/broker/info'), page.url());
  await page.getByRole('tab', { name: 'Общее' }).waitFor();
  await page.getByText('Процент используемой базы данных').waitFor();
  await page.getByRole('tab', { name: 'Сервер' }).click();
  await until('the server tab', async () => page.url().endsWith('/broker/info/server'));
  await screen.getByRole('cell', { name: 'redis_version', exact: true }).waitFor();
  check('a configuration section tab lists its members', true);
  await shoot('redis-overview', () => page.getByRole('tab', { name: 'Сервер' }).waitFor());

  // Key browser: the first page of 100, the next one on scrolling, a virtualised list.
  await page.goto(`${base}/ui/brokers/redis/cache/keys`);
  await heading.getByText('Ключи').waitFor();
  await screen.getByText('Выберите ключ для просмотра').waitFor();
  const items = page.locator('[data-testid=redis-tree-item]');
  await items.first().waitFor();
  const first = lastUrl('GET', '/core/redis/keys/cache');
  check(
    'the key list asks for 100 keys of page 1, ascending',
    first.searchParams.get('perPage') === '100' &&
      first.searchParams.get('page') === '1' &&
      first.searchParams.get('sortOrder') === 'ASC',
    first.search,
  );
  const rendered = await items.count();
  check('only the visible items and ten beyond are rendered', rendered > 0 && rendered < 40, String(rendered));
  await page.locator('[data-testid=redis-tree]').evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
  await until('the second page', async () =>
    requestsTo('GET', '/core/redis/keys/cache').some((r) => new URL(r.url).searchParams.get('page') === '2'),
  );
  check('scrolling near the end asks for the next page', true);
  await page.locator('[data-testid=redis-tree]').evaluate((el) => el.scrollTo({ top: 0 }));

  // Children open below their parent with the parent's part dropped.
  await screen.getByRole('searchbox', { name: 'Поиск' }).fill('users');
  await until('the search in the address', async () => page.url().includes('q=users'));
  // A namespace's label opens the folder, never a key of that name.
  await items.filter({ has: page.locator('[title="users"]') }).locator('.vorn-redis-tree-label').click();
  await page.getByRole('button', { name: 'expand users:1', exact: true }).waitFor({ timeout: 10000 });
  await page.waitForTimeout(300);
  check(
    "a namespace's label opens it as a folder and opens no key",
    (await page.getByTestId('redis-ttl').count()) === 0 &&
      requestsTo('GET', '/core/redis/value/cache/users').filter((r) => new URL(r.url).pathname.endsWith('/users'))
        .length === 0,
  );
  await page.getByRole('button', { name: 'expand users:1', exact: true }).click();
  const leaf = items.filter({ has: page.locator('[title="users:1:name"]') });
  await leaf.waitFor();
  check('a child is labelled without its parent', (await leaf.innerText()).trim() === 'name', await leaf.innerText());
  await leaf.click();
  await page.getByTestId('redis-ttl').waitFor();
  await screen.locator('.monaco-editor').waitFor({ timeout: 15000 });
  check(
    'a key without expiry reads "Неограниченно"',
    (await page.getByTestId('redis-ttl').innerText()) === 'Время жизни: Неограниченно',
  );
  await shoot('redis-keys', async () => {
    await page.locator('[data-testid=redis-tree-item]').first().waitFor();
  });

  // Long names are shortened in the header; a key with an expiry reads its hours.
  await page.goto(`${base}/ui/brokers/redis/cache/keys`);
  await items.first().waitFor();
  await page.getByRole('button', { name: 'expand a', exact: true }).click();
  await page.getByRole('button', { name: 'expand a:b', exact: true }).click();
  await page.getByRole('button', { name: 'expand a:b:c', exact: true }).click();
  await page.getByRole('button', { name: 'expand a:b:c:d', exact: true }).click();
  await items.filter({ has: page.locator('[title="a:b:c:d:e"]') }).click();
  await until('the deep key', async () => (await page.getByTestId('redis-key-name').innerText()) === 'a:...:d:e');
  check(
    'a:b:c:d:e is shown as a:...:d:e',
    (await page.getByTestId('redis-key-name').getAttribute('title')) === 'a:b:c:d:e',
  );
  await page.goto(`${base}/ui/brokers/redis/cache/keys?q=timed`);
  await items.filter({ has: page.locator('[title="timed"]') }).click();
  await until('the time to live', async () =>
    /Время жизни: (1 час 59 минут|2 часа)/.test(await page.getByTestId('redis-ttl').innerText()),
  );
  check('a key of two hours reads its hours and minutes', true, await page.getByTestId('redis-ttl').innerText());

  // A value that is not UTF-8 text is marked with its size and offers no edit that would change it.
  await seed(`/core/redis/keys/cache/binval/STRING?value=%FF%FE%00a`);
  const raw = await api('GET', '/core/redis/value/cache/binval');
  check(
    'the value is marked with its size',
    raw.json?.binary === true && raw.json?.byteSize === 4,
    JSON.stringify(raw.json),
  );
  await page.goto(`${base}/ui/brokers/redis/cache/keys?q=binval`);
  await items.filter({ has: page.locator('[title="binval"]') }).click();
  await screen.getByText('Значение не текст UTF-8 (4 байт)', { exact: false }).waitFor({ timeout: 15000 });
  check(
    'a value that is not text offers no edit',
    (await screen.getByRole('button', { name: 'Изменить значение' }).count()) === 0,
  );

  // A key whose name is not UTF-8 text: marked in the list with the size of its name, read-only (no
  // delete, no value read or written under the name as shown).
  await seed(`/core/redis/keys/cache/binkey%FF%FE/STRING?value=x`);
  const listed = (await api('GET', '/core/redis/keys/cache?search=binkey&page=1&perPage=10')).json?.items ?? [];
  check(
    'the key list marks the name that is not UTF-8 with its byte size',
    listed.length === 1 && listed[0].binary === true && listed[0].byteSize === 8,
    JSON.stringify(listed),
  );
  await page.goto(`${base}/ui/brokers/redis/cache/keys?q=binkey`);
  const binItem = items.filter({ hasText: 'binkey' });
  await binItem.waitFor({ timeout: 15000 });
  check(
    'the list item of a name that is not UTF-8 shows the mark and no delete',
    (await binItem.getByTestId('redis-binary-key').allTextContents()).join() === 'Не текст UTF-8' &&
      (await binItem.getByRole('button', { name: /^delete key/ }).count()) === 0,
    await binItem.innerText(),
  );
  const valueReads = requestsTo('GET', '/core/redis/value/cache/').length;
  await binItem.click();
  const note = screen.getByTestId('redis-binary-key-note');
  await note.waitFor({ timeout: 15000 }).catch(() => {});
  check(
    'the chosen key tells its name is not UTF-8 text of 8 bytes and offers nothing that writes',
    (await note.allTextContents()).join().includes('Имя ключа не текст UTF-8 (8 байт)') &&
      (await screen.locator('.vorn-redis-value').getByRole('button').count()) === 0 &&
      requestsTo('GET', '/core/redis/value/cache/').length === valueReads,
    (await note.allTextContents()).join(),
  );
  await page.screenshot({ path: join(outDir, 'redis-binary-key-light.png') });

  // A broker name longer than the broker list's width, in a 1280×720 window: cut, with the whole
  // name as its title.
  const longName = 'cache-of-the-orders-service-in-the-staging-environment';
  await api('POST', '/core/brokers/management', {
    type: 'REDIS',
    name: longName,
    url: `redis://127.0.0.1:${redis.read('port')}`,
  });
  await inSmallWindow(page, async () => {
    await page.goto(`${base}/ui/brokers/redis/cache/keys`);
    const entry = page.getByTestId(`sidebar-${longName}`).locator('.vorn-bs-name');
    await entry.waitFor({ timeout: 15000 });
    const shown = await entry.evaluate((el) => ({
      whole: el.scrollWidth <= el.clientWidth,
      title: el.getAttribute('title'),
      text: el.textContent,
    }));
    check(
      'at 1280×720 a long broker name shows whole or cut with its whole name as title',
      shown.text === longName && (shown.whole || shown.title === longName),
      JSON.stringify(shown),
    );
  });

  // Editing a string value.
  await page.goto(`${base}/ui/brokers/redis/cache/keys?q=users`);
  await page.getByRole('button', { name: 'expand users', exact: true }).click();
  await page.getByRole('button', { name: 'expand users:1', exact: true }).click();
  await items.filter({ has: page.locator('[title="users:1:name"]') }).click();
  await screen.getByRole('button', { name: 'Изменить значение' }).click();
  await modal.locator('.monaco-editor').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type('Anna');
  await modal.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Значение успешно обновлено').first().waitFor();
  check(
    'the value is replaced through the value path',
    decodeURIComponent(lastUrl('PUT', '/core/redis/value/cache').pathname).endsWith('/users:1:name/STRING/Anna'),
  );
  const stored = await api('GET', `/core/redis/value/cache/${enc('users:1:name')}`);
  check('the server holds the new value', stored.json?.value === 'Anna', JSON.stringify(stored.json));

  // Adding a key below the selected one: its name preset, 30 minutes of expiry.
  await screen.getByRole('button', { name: 'Добавить ключ' }).last().click();
  await modal.getByText('Дайте имя вашему ключу, который будет создан').waitFor();
  const name = modal.getByLabel('Дайте имя вашему ключу, который будет создан');
  check(
    'the key dialog starts with the selected name and ":"',
    (await name.inputValue()) === 'users:1:name:',
    await name.inputValue(),
  );
  await name.fill('users:2');
  await modal.getByLabel('минут').fill('30');
  await modal.getByLabel('Введите значение').fill('Bob');
  await page.screenshot({ path: join(outDir, 'redis-key-dialog-light.png') });
  await modal.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Ключ успешно создан').first().waitFor();
  const addKey = lastUrl('POST', '/core/redis/keys/cache/');
  check(
    'only 30 minutes send the expiry PT30M',
    addKey.searchParams.get('expiration') === 'PT30M' && addKey.searchParams.get('value') === 'Bob',
    addKey.toString(),
  );
  await until(
    'the new key in the tree',
    async () => (await items.filter({ has: page.locator('[title="users:2"]') }).count()) === 1,
  );
  check('the parent list shows the new key', true);
  await page.goto(`${base}/ui/brokers/redis/cache/keys`);
  await items.first().waitFor();
  await page.locator('[data-testid=redis-tree]').evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
  await until(
    'the last page',
    async () =>
      requestsTo('GET', '/core/redis/keys/cache').filter((r) => new URL(r.url).searchParams.get('page') === '2')
        .length >= 2,
  );
  await page.waitForTimeout(300);
  await page.locator('[data-testid=redis-tree]').evaluate((el) => el.scrollTo({ top: el.scrollHeight }));

  // Set values: add and delete.
  await page.goto(`${base}/ui/brokers/redis/cache/keys?q=tags`);
  await items.filter({ has: page.locator('[title="tags"]') }).click();
  await screen.getByRole('button', { name: 'Добавить значение' }).click();
  await modal.getByLabel('Введите значение').fill('y');
  await modal.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Значение успешно добалено').first().waitFor();
  await screen.getByRole('cell', { name: 'y', exact: true }).waitFor();
  await screen.getByRole('button', { name: 'delete x', exact: true }).click();
  await toast('Значение успешно удалено').first().waitFor();
  check(
    'a set member is removed by its value',
    lastUrl('POST', '/core/redis/set/cache/tags').searchParams.get('value') === 'x',
  );
  await page.goto(`${base}/ui/brokers/redis/cache/keys?q=profile`);
  await items.filter({ has: page.locator('[title="profile"]') }).click();
  await screen.getByRole('cell', { name: 'Oslo', exact: true }).waitFor();
  check(
    'a hash shows its fields and values',
    (await screen.getByRole('cell', { name: 'city', exact: true }).count()) === 1,
  );

  // Display settings: the page size stays within 20 and 1000.
  await screen.getByRole('button', { name: 'Настройки отображения' }).click();
  const settings = page.getByTestId('redis-display-settings');
  const apply = settings.getByRole('button', { name: 'Применить' });
  for (const n of ['10', '5000']) {
    await settings.getByLabel('Отображать по').fill(n);
    await settings.getByText('Значение должно быть от 20 до 1000').waitFor();
    check(`"Отображать по" ${n} cannot be applied`, await apply.isDisabled());
  }
  await settings.getByLabel('Отображать по').fill('20');
  await settings.getByRole('button', { name: 'Изменить порядок сортировки' }).click();
  await apply.click();
  await until('the new settings', async () => {
    const u = lastUrl('GET', '/core/redis/keys/cache');
    return (
      u.searchParams.get('perPage') === '20' &&
      u.searchParams.get('sortOrder') === 'DESC' &&
      u.searchParams.get('page') === '1'
    );
  });
  check('applied settings restart from page 1 with the new size and order', true);

  // Deleting a leaf from the tree clears the selection.
  await page.goto(`${base}/ui/brokers/redis/cache/keys?q=k129`);
  await items
    .filter({ has: page.locator('[title="k129"]') })
    .first()
    .waitFor();
  await page.getByRole('button', { name: 'delete key k129', exact: true }).click();
  await modal.getByText('Вы уверены, что хотите удалить ключ k129?').waitFor();
  await modal.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Ключ успешно удален').first().waitFor();
  await until('k129 gone', async () => (await items.filter({ has: page.locator('[title="k129"]') }).count()) === 0);
  check('a deleted key leaves the tree', true);

  // Streams and groups.
  await page.goto(`${base}/ui/brokers/redis/cache/all-streams`);
  await heading.getByText('Потоки').waitFor();
  await screen.getByRole('button', { name: 'Добавить поток' }).click();
  await heading.getByText('Создать поток').waitFor();
  await screen.getByLabel('Имя').fill('events');
  await screen.getByRole('button', { name: 'Применить' }).click();
  await toast('Поток успешно создан').first().waitFor();
  await until(
    'back at the list',
    async () => page.url().includes('/all-streams') && !page.url().includes('create-streams'),
  );
  const streamLink = screen.getByRole('link', { name: 'stream_events' });
  await streamLink.waitFor();
  check('the new stream is listed', true);
  await shoot('redis-streams', () => page.getByRole('link', { name: 'stream_events' }).waitFor());
  await streamLink.click();
  await heading.getByText('Группы из stream_events').waitFor();
  const groupsRead = lastUrl('GET', '/core/redis/groups/cache/stream_events');
  check(
    'a group list opened without paging asks for 20 rows of page 1',
    groupsRead.searchParams.get('perPage') === '20' && groupsRead.searchParams.get('page') === '1',
    groupsRead.search,
  );
  await screen.getByRole('button', { name: 'Добавить группу' }).click();
  await heading.getByText('Создать группу').waitFor();
  await screen.getByLabel('Имя').fill('workers');
  await screen.getByRole('button', { name: 'Применить' }).click();
  await toast('Группа успешно создана').first().waitFor();
  const groupRow = page.locator('tr', { has: page.getByRole('link', { name: 'workers', exact: true }) });
  await groupRow.waitFor();

  // A consumer of the group, then a message sent from the group's row menu.
  await page.goto(`${base}/ui/brokers/redis/cache/all-streams/stream_events/all-groups/workers`);
  await until('the messages tab', async () => page.url().includes('/workers/messages'));
  await heading.getByText('Группа workers').waitFor();
  await page.getByRole('tab', { name: 'Потребители' }).click();
  await clickUntil(
    () => screen.getByRole('button', { name: 'Создать потребителя' }).click(),
    modal.getByText('Имя потребителя:'),
  );
  const createConsumer = modal.getByRole('button', { name: 'Подтвердить' });
  check('a consumer needs a name', await createConsumer.isDisabled());
  await modal.getByLabel('Имя потребителя').fill('c1');
  await createConsumer.click();
  await toast('Потребитель успешно создан').first().waitFor();
  await screen.getByRole('cell', { name: 'c1', exact: true }).waitFor();
  check(
    'the idle time reads mm:ss',
    /^\d{2}:\d{2}$/.test(await page.locator('tr', { hasText: 'c1' }).locator('td').nth(2).innerText()),
  );

  await heading.getByRole('button', { name: 'Отправить сообщение' }).click();
  await drawer.getByText('Отправить сообщение workers').waitFor();
  await drawer.locator('[data-testid=send-payload] .monaco-editor').click();
  await page.keyboard.type('ping');
  await drawer.getByRole('button', { name: 'Отправить сообщение' }).click();
  await toast('Сообщение успешно отправлено').first().waitFor();
  const sent = requestsTo('POST', '/core/redis/messages/cache/stream_events/workers').at(-1);
  const body = JSON.parse(sent.body);
  check(
    'the message carries its payload and the sending moment',
    body.type === 'REDIS' && body.payload === 'ping' && typeof body.timestamp === 'number',
    sent.body,
  );

  // The messages tab with its pager.
  await page.getByRole('tab', { name: 'Сообщения' }).click();
  const pager = page.getByTestId('redis-pager');
  await pager.waitFor();
  check(
    'on the first page "⇤" and "Назад" are disabled',
    (await pager.getByRole('button', { name: 'first' }).isDisabled()) &&
      (await pager.getByRole('button', { name: /Назад/ }).isDisabled()),
  );
  const msgs = await api('GET', '/core/redis/messages/cache/stream_events/workers?page=1&perPage=20');
  const messageRow = page
    .locator('tr', { has: page.locator('td') })
    .filter({ hasText: /\d+-\d+/ })
    .first();
  if ((msgs.json?.items ?? []).length > 0) {
    await messageRow.waitFor({ timeout: 15000 });
    await messageRow.click();
    await page.locator('.vorn-message-details .monaco-editor').waitFor({ timeout: 15000 });
    check(
      'an expanded message shows its payload',
      (await page.locator('.vorn-message-details .monaco-editor .view-lines').textContent()).includes('ping'),
    );
    await page.screenshot({ path: join(outDir, 'redis-group-messages-light.png') });
    await messageRow.getByRole('button', { name: /^menu / }).click();
    await page.getByRole('menuitem', { name: 'Прочитать сообщение' }).click();
    await toast('Сообщение успешно прочитано').first().waitFor();
    check(
      'reading acknowledges the entry',
      requestsTo('POST', '/core/redis/messages/cache/stream_events/workers/read/').length === 1,
    );
  } else {
    check('the group answers its messages', false, JSON.stringify(msgs.json));
  }

  // The broker's consumers.
  await page.goto(`${base}/ui/brokers/redis/cache/consumers`);
  await screen.getByRole('cell', { name: 'c1', exact: true }).waitFor();
  await shoot('redis-consumers', () => page.getByRole('cell', { name: 'c1', exact: true }).waitFor());
  await screen.getByRole('button', { name: 'Удалить потребителя c1' }).click();
  await modal.getByText('Вы уверены, что хотите удалить потребителя?').waitFor();
  await modal.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Потребитель успешно удален').first().waitFor();
  check(
    'a consumer is deleted from its own stream and group',
    decodeURIComponent(lastUrl('DELETE', '/core/redis/consumers/cache').pathname).endsWith('/stream_events/workers/c1'),
  );

  // Deleting the stream that has groups needs the warning ticked.
  await page.goto(`${base}/ui/brokers/redis/cache/all-streams`);
  await page
    .locator('tr', { has: page.getByRole('link', { name: 'stream_events' }) })
    .getByRole('button', { name: 'menu stream_events' })
    .click();
  await page.getByRole('menuitem', { name: 'Удалить поток' }).click();
  await modal.getByText('Удалить поток содержащий группы').click();
  await modal.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Поток успешно удален').first().waitFor();
  check(
    'the delete is forced',
    lastUrl('DELETE', '/core/redis/streams/cache').searchParams.get('forceDelete') === 'true',
  );
});
