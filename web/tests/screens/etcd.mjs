#!/usr/bin/env node
// Browser test of the etcd screens against the real backend and a real etcd server: the
// sidebar's menu, the list defaults in the address, keys (add, edit, bulk delete), observers (the
// editable row table of actions, the prefix check box in the row), roles (the access table and
// its validation) and users (passwords, the role choice, edit, delete).
import { clickUntil, outDir, runScreens, testServer } from './harness.mjs';

const etcd = testServer('etcd');

await runScreens(
  'etcd',
  async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
    const added = await api('POST', '/core/brokers/management', {
      type: 'ETCD',
      name: 'conf',
      host: `127.0.0.1:${etcd.read('plain/port')}`,
      timeout: 'PT3S',
      securityProperties: { type: 'NONE' },
    });
    check('the etcd broker is registered and verified', added.json?.verified === true, JSON.stringify(added.json));
    await until(
      'the broker running in the statistics',
      async () =>
        ((await api('GET', '/core/brokers')).json ?? []).some((b) => b.name === 'conf' && b.status === 'RUNNING'),
      30000,
    );
    const note = (text) => toast(text).last();
    const drawer = page.locator('.ant-drawer-open');
    const dialog = page.getByRole('dialog').filter({ hasText: 'Подтверждение действия' });
    const option = (text) =>
      page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: text }).first();
    const rows = page.locator('.ant-table-tbody tr.ant-table-row');
    const exactly = (text) => new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}$`);
    const row = (text) =>
      page
        .locator('.vorn-data-table .ant-table-tbody tr.ant-table-row')
        .filter({ has: page.locator('td', { hasText: exactly(text) }) })
        .first();
    const lastBody = (method, path) => {
      const sent = requestsTo(method, path);
      return sent.length ? JSON.parse(sent.at(-1).body ?? 'null') : undefined;
    };
    const rowMenu = async (text, item) => {
      await row(text).getByRole('button', { name: 'menu' }).click();
      await page.locator('.ant-dropdown:visible').getByRole('menuitem', { name: item }).click();
    };
    const confirmWith = async (text) => {
      await dialog.waitFor();
      const shown = await dialog.textContent();
      await dialog.getByRole('button', { name: 'Подтвердить' }).click();
      await dialog.waitFor({ state: 'hidden' });
      return shown.includes(text);
    };
    const api1 = '/core/etcd';
    const search = () => page.locator('.vorn-list-toolbar').getByPlaceholder('Введите значение');
    const gateway = `http://127.0.0.1:${etcd.read('plain/port')}`;
    const b64 = (s) => Buffer.from(s).toString('base64');
    await fetch(`${gateway}/v3/kv/put`, { method: 'POST', body: JSON.stringify({ key: b64('a'), value: b64('1') }) });
    await fetch(`${gateway}/v3/kv/put`, { method: 'POST', body: JSON.stringify({ key: b64('b'), value: b64('2') }) });

    // The sidebar's menu opens the keys, which put their defaults into the address.
    await page.goto(`${base}/ui/brokers`);
    await page.getByTestId('sidebar-conf').locator('.vorn-bs-header').click();
    const links = await page.getByTestId('sidebar-conf').locator('.vorn-bs-link').allTextContents();
    check(
      'the etcd entry folds out its four screens',
      links.join('|') === 'Ключи|Наблюдатели|Роли|Пользователи',
      links.join('|'),
    );
    await page.getByTestId('sidebar-conf').getByRole('link', { name: 'Ключи' }).click();
    await until(
      'the keys open with their defaults',
      async () => /\/keys\?.*perPage=10/.test(page.url()) && page.url().includes('page=1'),
    );
    await row('a').waitFor({ timeout: 15000 });
    const keyRead = requestsTo('GET', `${api1}/keys/conf`)[0];
    check(
      'the first read asks for page 1 of 10',
      /page=1/.test(keyRead.url) && /limit=10/.test(keyRead.url),
      keyRead.url,
    );

    // A new key with a time to live, then edited.
    await clickUntil(() => page.getByRole('button', { name: 'Ключ' }).click(), drawer);
    await drawer.getByLabel('Ключ', { exact: true }).fill(' cfg/mode ');
    await drawer.getByLabel('Длительность в сек', { exact: true }).fill('600');
    await drawer.getByLabel('Значение', { exact: true }).fill('fast');
    await drawer.screenshot({ path: `${outDir}/etcd-key-add-light.png` });
    await drawer.getByRole('button', { name: 'Добавить' }).click();
    await note('Ключ успешно добавлен').waitFor({ timeout: 15000 });
    check(
      'the key is sent trimmed with its ttl',
      JSON.stringify(lastBody('POST', `${api1}/keys/conf`)) === '{"key":"cfg/mode","value":"fast","ttl":600}',
    );
    await row('cfg/mode').waitFor();
    const ttlCell = await row('cfg/mode').locator('td').nth(3).textContent();
    check('the list shows the remaining seconds', Number(ttlCell) > 500 && Number(ttlCell) <= 600, ttlCell);
    check('a key without a lease shows no time', (await row('a').locator('td').nth(3).textContent()) === '');
    await rowMenu('cfg/mode', 'Изменить');
    await drawer.getByText('Редактировать ключ').waitFor();
    check(
      'the key cannot be renamed when editing',
      (await drawer.getByLabel('Ключ', { exact: true }).getAttribute('readonly')) !== null,
    );
    await drawer.getByLabel('Длительность в сек', { exact: true }).fill('');
    await drawer.getByLabel('Значение', { exact: true }).fill('slow');
    await drawer.getByRole('button', { name: 'Обновить' }).click();
    await note('Ключ успешно обновлен').waitFor({ timeout: 15000 });
    check(
      'the update sends the value without a ttl',
      JSON.stringify(lastBody('PUT', `${api1}/keys/conf`)) === '{"key":"cfg/mode","value":"slow"}',
    );
    await shoot('etcd-keys', () => row('cfg/mode').waitFor());

    // The bulk delete of a and b.
    await row('a').locator('.ant-checkbox-input').first().check();
    await row('b').locator('.ant-checkbox-input').first().check();
    const bulk = page.getByRole('button', { name: /Удалить/ }).filter({ has: page.locator('.ant-badge') });
    check('the bulk button counts the selection', (await bulk.textContent()).includes('2'));
    await bulk.click();
    check(
      'the bulk confirmation names both keys',
      await confirmWith('Вы уверены, что хотите удалить выбранные ключи: a, b?'),
    );
    await note('Ключи успешно удалены').waitFor({ timeout: 15000 });
    check('both names reach the backend', JSON.stringify(lastBody('DELETE', `${api1}/keys/conf`)) === '["a","b"]');
    await until('the keys gone', async () => (await rows.count()) === 1);
    check('the selection is cleared after the delete', (await bulk.count()) === 0);
    await rowMenu('cfg/mode', 'Удалить');
    check('the single delete names the key', await confirmWith('Вы уверены, что хотите удалить ключ cfg/mode?'));
    await note('Ключ успешно удален').waitFor({ timeout: 15000 });

    // A value that is not UTF-8 text is shown with its size and read-only: no save that would
    // change its bytes.
    await fetch(`${gateway}/v3/kv/put`, {
      method: 'POST',
      body: JSON.stringify({ key: b64('bin'), value: Buffer.from([0xff, 0xfe, 0x00, 0x61]).toString('base64') }),
    });
    await page.reload();
    await row('bin').waitFor({ timeout: 15000 });
    const binCell = await row('bin').locator('td').nth(2).textContent();
    check(
      'the list names a value that is not text, with its size',
      binCell === 'Не текст UTF-8, 4 байт: только для просмотра',
      binCell,
    );
    await rowMenu('bin', 'Изменить');
    await drawer.getByText('Редактировать ключ').waitFor();
    check('its value cannot be edited', await drawer.getByLabel('Значение', { exact: true }).isDisabled());
    check('the panel says why, with the size', (await drawer.textContent()).includes('4 байт: только для просмотра'));
    check('the panel cannot save it', await drawer.getByRole('button', { name: 'Обновить' }).isDisabled());
    await drawer.getByRole('button', { name: 'Отмена' }).click();
    await fetch(`${gateway}/v3/kv/deleterange`, { method: 'POST', body: JSON.stringify({ key: b64('bin') }) });

    // An observer with two actions from the editable table; the prefix flipped in its row.
    // An observer watches a key that exists.
    await fetch(`${gateway}/v3/kv/put`, { method: 'POST', body: JSON.stringify({ key: b64('cfg/'), value: b64('') }) });
    await page.goto(`${base}/ui/brokers/etcd/conf/observers`);
    await until('the observers open', async () => /\/observers\?.*perPage=10/.test(page.url()));
    await clickUntil(() => page.getByRole('button', { name: 'Наблюдатель' }).click(), drawer);
    const addObserver = drawer.getByRole('button', { name: 'Добавить', exact: true }).last();
    await drawer.getByLabel('Имя', { exact: true }).fill('watch-cfg');
    await drawer.getByLabel('Ключ', { exact: true }).fill('cfg/');
    await drawer.locator('.ant-table-footer').getByRole('button', { name: 'Добавить' }).click();
    await drawer.locator('.ant-table-footer').getByRole('button', { name: 'Добавить' }).click();
    await drawer.getByLabel('Действие 2', { exact: true }).click();
    await option('DELETE').click();
    await drawer.screenshot({ path: `${outDir}/etcd-observer-add-light.png` });
    await until('the observer form valid', async () => !(await addObserver.isDisabled()));
    await addObserver.click();
    await note('Наблюдатель успешно добавлен').waitFor({ timeout: 15000 });
    const watcherSent = lastBody('POST', `${api1}/watchers/conf`);
    const { name, key, prefix, actions } = watcherSent ?? {};
    check(
      'new action rows start as PUT to the notification centre',
      JSON.stringify({ name, key, prefix, actions }) ===
        JSON.stringify({
          name: 'watch-cfg',
          key: 'cfg/',
          prefix: false,
          actions: [
            { action: 'PUT', event: 'NOTIFICATION_CENTER' },
            { action: 'DELETE', event: 'NOTIFICATION_CENTER' },
          ],
        }),
      JSON.stringify(watcherSent),
    );
    await row('watch-cfg').waitFor();
    await row('watch-cfg').getByLabel('Префикс watch-cfg').click();
    await note('Наблюдатель успешно обновлен').waitFor({ timeout: 15000 });
    const flipped = lastBody('PUT', `${api1}/watchers/conf`);
    check(
      'the row check box sends the observer with prefix inverted',
      flipped?.prefix === true && flipped?.name === 'watch-cfg',
      JSON.stringify(flipped),
    );
    check('no panel opens for it', (await drawer.count()) === 0);
    const stored = (await api('GET', `${api1}/watchers/conf?page=1&limit=10`)).json?.items ?? [];
    check(
      'the cluster holds the observer with its prefix',
      stored.some((w) => w.name === 'watch-cfg' && w.prefix === true),
      JSON.stringify(stored),
    );
    await shoot('etcd-observers', () => row('watch-cfg').waitFor());
    // Editing fills the form from the row; the name stays.
    await rowMenu('watch-cfg', 'Изменить');
    await drawer.getByText('Редактировать наблюдателя').waitFor();
    check(
      'the observer form starts from the row, its name read-only',
      (await drawer.getByLabel('Имя', { exact: true }).inputValue()) === 'watch-cfg' &&
        (await drawer.getByLabel('Имя', { exact: true }).getAttribute('readonly')) !== null &&
        (await drawer.getByLabel('Действие 2', { exact: true }).count()) === 1,
    );
    // the stored order of the actions is the cluster's; the second row is kept
    const kept = (await drawer.locator('.ant-table-tbody tr').nth(1).textContent()).replace('NOTIFICATION_CENTER', '');
    await drawer.getByRole('button', { name: 'Удалить 1', exact: true }).click();
    await drawer.getByRole('button', { name: 'Обновить' }).click();
    await note('Наблюдатель успешно обновлен').waitFor({ timeout: 15000 });
    check(
      'the removed action row is gone from the update',
      JSON.stringify(lastBody('PUT', `${api1}/watchers/conf`)?.actions) ===
        `[{"action":"${kept}","event":"NOTIFICATION_CENTER"}]`,
      JSON.stringify(lastBody('PUT', `${api1}/watchers/conf`)),
    );
    await search().fill('nothing-like-it');
    await until('searched', async () => page.url().includes('search=nothing-like-it'));
    await until('the search read', async () =>
      requestsTo('GET', `${api1}/watchers/conf`).some((r) => r.url.includes('search=nothing-like-it')),
    );
    await until('the list emptied', async () => (await rows.count()) === 0);
    check('the search reaches the backend and empties the list', true);

    // A role: an access row without a key cannot be sent.
    await page.goto(`${base}/ui/brokers/etcd/conf/roles`);
    await until('the roles open', async () => /\/roles\?.*perPage=10/.test(page.url()));
    await clickUntil(() => page.getByRole('button', { name: 'Новая роль' }).click(), drawer);
    const addRole = drawer.getByRole('button', { name: 'Добавить', exact: true }).last();
    await drawer.getByLabel('Имя', { exact: true }).fill('reader');
    await drawer.locator('.ant-table-footer').getByRole('button', { name: 'Добавить' }).click();
    check('a new access row reads with the prefix off', !(await drawer.getByLabel('Префикс 1').isChecked()));
    const permission = await drawer.locator('.ant-table-tbody .ant-select').first().textContent();
    check('a new access row starts with "Чтение"', permission === 'Чтение', permission);
    check('an access row without a key cannot be submitted', await addRole.isDisabled());
    await drawer.getByLabel('Ключ 1', { exact: true }).fill('cfg/');
    await drawer.getByLabel('Префикс 1').click();
    await drawer.screenshot({ path: `${outDir}/etcd-role-add-light.png` });
    await until('the role form valid', async () => !(await addRole.isDisabled()));
    await addRole.click();
    await note('Роль успешно добавлена').waitFor({ timeout: 15000 });
    check(
      'the role goes with its access',
      JSON.stringify(lastBody('POST', `${api1}/roles/conf`)) ===
        '{"name":"reader","access":[{"key":"cfg/","permission":"READ","prefix":true}]}',
      JSON.stringify(lastBody('POST', `${api1}/roles/conf`)),
    );
    await row('reader').waitFor();
    await rowMenu('reader', 'Изменить');
    await drawer.getByText('Редактирование роли').waitFor();
    await drawer.locator('.ant-table-tbody .ant-select').first().click();
    await option('Все').click();
    await drawer.getByRole('button', { name: 'Обновить' }).click();
    await note('Роль успешно обновлена').waitFor({ timeout: 15000 });
    check(
      'the edited permission is sent',
      lastBody('PUT', `${api1}/roles/conf`)?.access?.[0]?.permission === 'READWRITE',
    );
    await shoot('etcd-roles', () => row('reader').waitFor());

    // Users: the passwords twice, the role choice; editing with "Не задавать пароль".
    await page.goto(`${base}/ui/brokers/etcd/conf/users`);
    await until('the users open', async () => /\/users\?.*perPage=10/.test(page.url()));
    await clickUntil(() => page.getByRole('button', { name: 'Новый пользователь' }).click(), drawer);
    const addUser = drawer.getByRole('button', { name: 'Добавить', exact: true });
    await drawer.getByLabel('Имя пользователя', { exact: true }).fill('alice');
    await drawer.getByLabel('Пароль', { exact: true }).fill('pw1');
    await drawer.getByLabel('Повторите пароль', { exact: true }).fill('pw2');
    await drawer.getByText('Пароли не совпадают').first().waitFor();
    check('different passwords are refused', await addUser.isDisabled());
    await drawer.getByLabel('Повторите пароль', { exact: true }).fill('pw1');
    await drawer.getByLabel('Роли', { exact: true }).click();
    await option('reader').click();
    await page.keyboard.press('Escape');
    await drawer.screenshot({ path: `${outDir}/etcd-user-add-light.png` });
    await until('the user form valid', async () => !(await addUser.isDisabled()));
    await addUser.click();
    await note('Пользователь успешно добавлен').waitFor({ timeout: 15000 });
    check(
      'the user goes with the password once and the role',
      JSON.stringify(lastBody('POST', `${api1}/users/conf`)) ===
        '{"userName":"alice","roles":["reader"],"noPassword":false,"password":"pw1"}',
      JSON.stringify(lastBody('POST', `${api1}/users/conf`)),
    );
    await row('alice').waitFor();
    check(
      'the row shows the role as a tag',
      (await row('alice').locator('.ant-tag').allTextContents()).join() === 'reader',
    );
    await rowMenu('alice', 'Изменить');
    await drawer.getByText('Редактирование пользователя').waitFor();
    const update = drawer.getByRole('button', { name: 'Обновить' });
    await drawer.getByLabel('Пароль', { exact: true }).fill('x');
    check('editing without "Не задавать пароль" asks for the password twice', await update.isDisabled());
    await drawer.getByText('Не задавать пароль').click();
    await until('the edit valid', async () => !(await update.isDisabled()));
    await update.click();
    await note('Пользователь успешно обновлен').waitFor({ timeout: 15000 });
    check(
      'ticking "Не задавать пароль" sends noPassword without a password',
      JSON.stringify(lastBody('PUT', `${api1}/users/conf`)) ===
        '{"userName":"alice","roles":["reader"],"noPassword":true}',
      JSON.stringify(lastBody('PUT', `${api1}/users/conf`)),
    );
    await shoot('etcd-users', () => row('alice').waitFor());
    await rowMenu('alice', 'Удалить');
    check(
      'the user confirmation names the user',
      await confirmWith('Вы уверены, что хотите удалить пользователя alice?'),
    );
    await note('Пользователь успешно удален').waitFor({ timeout: 15000 });
    check(
      'the cluster holds no such user',
      !((await api('GET', `${api1}/users/conf?page=1&perPage=10`)).json?.items ?? []).some(
        (u) => u.userName === 'alice',
      ),
    );

    // Without roles the user form's role choice is disabled.
    await api('DELETE', `${api1}/roles/conf`, ['reader']);
    await page.reload();
    await clickUntil(() => page.getByRole('button', { name: 'Новый пользователь' }).click(), drawer);
    await until('the roles read', async () => requestsTo('GET', `${api1}/roles/conf`).length > 1);
    await until('the role choice disabled', async () =>
      (await drawer.locator('.ant-select').last().getAttribute('class')).includes('ant-select-disabled'),
    );
    check('the role choice of a cluster without roles is disabled', true);

    // A form panel in the dark theme.
    await api('PUT', '/core/user/settings', { theme: 'DARK' });
    await page.evaluate(() => window.localStorage.removeItem('theme'));
    await page.goto(`${base}/ui/brokers/etcd/conf/roles`);
    await page.locator('.vorn-theme-dark').waitFor({ timeout: 10000 });
    await clickUntil(() => page.getByRole('button', { name: 'Новая роль' }).click(), drawer);
    await drawer.locator('.ant-table-footer').getByRole('button', { name: 'Добавить' }).click();
    await drawer.getByLabel('Ключ 1', { exact: true }).waitFor();
    await drawer.screenshot({ path: `${outDir}/etcd-role-add-dark.png` });
  },
  { env: { 'STATISTIC.INTERVAL': '1s' } },
);
