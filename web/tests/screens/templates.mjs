#!/usr/bin/env node
// Browser test of the template blocks on a Kafka topic's templates tab against the real backend:
// the sidebar, selection by templateId, placeholders typed into the (bundled) code editor becoming
// local parameters, renaming them in the parameter drawer, saving, adding and deleting; the
// sidebar's drag handle; the copy drawer and the sharing dialog of a row; the create drawer of the
// dashboard on a real Redis broker; the profile's share-templates dialog.
import { clickUntil, outDir, runScreens, selectOptions, testServer } from './harness.mjs';

const redis = testServer('redis');

await runScreens(
  'templates',
  async ({ page, base, api, check, until, requests, requestsTo, toast, shoot, real }) => {
    const add = async (name, body) => {
      const r = await api('POST', `/core/templates/prod/orders?brokerType=KAFKA&templateName=${name}`, body);
      if (r.status !== 200) throw new Error(`addTemplate answered ${r.status}`);
      return r.json.id;
    };
    await add('first');
    const old = await add('legacy', {
      type: 'KAFKA',
      value: '{"id": "{{id}}"}',
      params: [{ key: 'id', type: 'NOPE', value: 'x' }],
    });

    await page.goto(`${base}/ui/brokers/kafka/prod/all-topics/orders/templates?templateId=${old}`);
    const row = (name) => page.getByTestId(`template-${name}`);
    await row('legacy').waitFor({ timeout: 15000 });
    check("the sidebar lists the topic's templates", await row('first').isVisible());
    await until('selected', async () => (await row('legacy').getAttribute('class'))?.includes('is-selected'));
    check('the template named by templateId is selected when the page opens', true);
    await page.locator('.monaco-editor').waitFor({ timeout: 15000 });
    await until('editor text', async () =>
      (await page.locator('.monaco-editor .view-lines').textContent())?.includes('id'),
    );
    check('the code editor (bundled Monaco) shows the template value', true);

    // Old params: an unknown type becomes "Строка" with its value.
    const drawer = page.locator('.ant-drawer').filter({ hasText: 'Параметры' }).first();
    const editorText = async () =>
      ((await page.locator('.monaco-editor .view-lines').textContent()) ?? '').replace(/\u00a0/g, ' ');
    const openParams = () =>
      clickUntil(
        () => page.getByRole('button', { name: 'Параметры', exact: true }).click(),
        drawer.getByTestId('param-row-0'),
      );
    await openParams();
    check(
      'old params are converted (unknown type → "Строка")',
      await drawer.getByTestId('param-row-0').getByRole('button', { name: 'Строка' }).isVisible(),
    );
    await drawer.locator('button.ant-btn', { hasText: 'Закрыть' }).click();
    await page.waitForTimeout(400);

    // Typing two placeholders of one name adds one DEFAULT parameter.
    await page.locator('.monaco-editor').click();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Delete');
    await page.keyboard.type('{"a": "{{a}}", "b": "{{a}}"');
    await until('typed', async () => (await editorText()).includes('"b": "{{a}}"'));
    await openParams();
    const rows = drawer.locator('.vorn-param-row');
    check(
      'two placeholders of one name give one parameter of type "По умолчанию"',
      (await rows.count()) === 1 && (await rows.first().getByRole('button', { name: 'По умолчанию' }).isVisible()),
    );
    check(
      'a DEFAULT row without a global parameter warns',
      (await rows.first().locator('.anticon-warning').count()) === 1,
    );
    await shoot('templates', async () => {
      await row('legacy').click();
      await page.locator('.monaco-editor').waitFor({ timeout: 15000 });
      // the stored template has loaded into the editor
      await until('loaded', async () => (await editorText()).includes('{{id}}'), 15000);
    });
    // the reloads dropped the edit: type it again
    await page.locator('.monaco-editor').click();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Delete');
    await page.keyboard.type('{"a": "{{a}}", "b": "{{a}}"');
    await until('typed again', async () => (await editorText()).includes('"b": "{{a}}"'));
    await openParams();
    await rows.first().getByRole('textbox').fill('b');
    await drawer.getByRole('button', { name: 'Сохранить' }).click();
    await page.waitForTimeout(400);
    await until('renamed', async () =>
      ((await page.locator('.monaco-editor .view-lines').textContent()) ?? '')
        .replace(/\u00a0/g, ' ')
        .includes('"{{b}}", "b": "{{b}}"'),
    );
    check('renaming a to b rewrites every placeholder of a', true);

    // Inserting puts a new placeholder at the cursor: with b the only parameter the running index
    // is 2, so the key is param-2.
    await page.locator('.monaco-editor').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.press('ArrowLeft');
    await page.getByRole('button', { name: 'Вставить параметр в шаблон' }).click();
    await until('inserted', async () =>
      ((await page.locator('.monaco-editor .view-lines').textContent()) ?? '')
        .replace(/\u00a0/g, ' ')
        .endsWith('"{{b}}"{{param-2}}}'),
    );
    check('"Вставить параметр в шаблон" puts {{param-2}} at the cursor', true);

    await page.getByRole('button', { name: 'Сохранить' }).click();
    await toast('Шаблон успешно обновлён').waitFor();
    const stored = (await api('GET', `/core/templates/${old}`)).json.template;
    check(
      'saving stores the value (member content) and its parameters',
      stored.content.includes('{{b}}') &&
        JSON.stringify(stored.paramsV1) ===
          '[{"key":"b","value":{"type":"DEFAULT"}},{"key":"param-2","value":{"type":"DEFAULT"}}]',
      JSON.stringify(stored),
    );

    // Unsaved changes ask before another template is chosen.
    await page.locator('.monaco-editor').click();
    await page.keyboard.type(' ');
    await row('first').click();
    await page.getByText('У вас есть несохраненные изменения. Вы уверены, что хотите выбрать другой шаблон?').waitFor();
    await page.getByRole('button', { name: 'Подтвердить' }).click();
    await until('switched', async () => (await row('first').getAttribute('class'))?.includes('is-selected'));
    check('choosing another template with unsaved changes asks first', true);

    // Adding through "+" and deleting through the row menu.
    await page.getByRole('button', { name: 'Добавить шаблон' }).click();
    const dialog = page.getByRole('dialog').filter({ hasText: 'Добавить новый шаблон' });
    await dialog.waitFor();
    check('"Подтвердить" waits for a name', await dialog.getByRole('button', { name: 'Подтвердить' }).isDisabled());
    await dialog.getByPlaceholder('Имя шаблона').fill('  fresh ');
    await dialog.getByRole('button', { name: 'Подтвердить' }).click();
    await toast('Шаблон добавлен').waitFor();
    await until('new row selected', async () => (await row('fresh').getAttribute('class'))?.includes('is-selected'));
    check(
      'a new template is stored under its trimmed name and selected',
      requestsTo('POST', '/core/templates/prod/orders').some(
        (r) => r.url.includes('templateName=fresh&') || r.url.endsWith('templateName=fresh'),
      ),
    );
    await row('first').getByRole('button', { name: 'menu' }).click();
    await page.getByRole('menuitem', { name: 'Удалить' }).click();
    await page.getByText('Вы действительно хотите удалить шаблон?').waitFor();
    await page.getByRole('button', { name: 'Подтвердить' }).click();
    await toast('Шаблон успешно удалён').waitFor();
    await row('first').waitFor({ state: 'detached' });
    const left = (await api('GET', '/core/templates/prod/orders?brokerType=KAFKA')).json.map((h) => h.name).sort();
    check('deleting removes the stored template', JSON.stringify(left) === '["fresh","legacy"]', JSON.stringify(left));
    await page.screenshot({ path: `${outDir}/templates-after.png` });

    // The sidebar's right edge: dragging sets the width to the start width plus the distance.
    const sidebar = page.locator('.vorn-templates-list');
    const widthOf = async () => (await sidebar.boundingBox()).width;
    const handle = page.getByTestId('templates-handle');
    const drag = async (dx) => {
      const box = await handle.boundingBox();
      const x = box.x + box.width / 2;
      const y = box.y + 40;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + dx / 2, y, { steps: 4 });
      await page.mouse.move(x + dx, y, { steps: 4 });
      await page.mouse.up();
    };
    await page
      .locator('.ant-modal-mask')
      .waitFor({ state: 'detached' })
      .catch(() => {});
    await page.waitForTimeout(500);
    const w0 = await widthOf();
    await drag(120);
    const w1 = await widthOf();
    await drag(-60);
    const w2 = await widthOf();
    check(
      'dragging the sidebar edge widens and narrows it by the distance dragged',
      Math.abs(w1 - w0 - 120) <= 2 && Math.abs(w2 - w1 + 60) <= 2,
      `${w0} → ${w1} → ${w2}`,
    );

    // "Скопировать": the copy drawer with the Kafka form, the broker and topic prefilled.
    await row('legacy').getByRole('button', { name: 'menu' }).click();
    const menu = page.locator('.ant-dropdown:visible');
    await menu.getByRole('menuitem', { name: 'Скопировать' }).waitFor();
    // A menu opened before may still be fading out beside this one: read the entries once only
    // this row's menu shows.
    const readItems = async () => (await menu.getByRole('menuitem').allTextContents()).join('|');
    let menuItems = await readItems();
    for (let i = 0; i < 30 && menuItems !== 'Поделиться|Скопировать|Удалить'; i++) {
      await page.waitForTimeout(100);
      menuItems = await readItems();
    }
    check(
      'the row menu offers "Поделиться", "Скопировать" and "Удалить"',
      menuItems === 'Поделиться|Скопировать|Удалить',
      menuItems,
    );
    await menu.getByRole('menuitem', { name: 'Скопировать' }).click();
    const copy = page.locator('.ant-drawer').filter({ hasText: 'Копировать шаблон' });
    await copy.waitFor();
    const confirmCopy = copy.getByRole('button', { name: 'Подтвердить' });
    check('"Подтвердить" waits for a name', await confirmCopy.isDisabled());
    const prefilled = [
      await copy.getByLabel('Выберите брокера').evaluate((e) => e.closest('.ant-select')?.textContent),
      await copy.getByLabel('Выберите топик').evaluate((e) => e.closest('.ant-select')?.textContent),
    ].join('|');
    check('the copy drawer starts from the broker and the topic', prefilled === 'prod|orders', prefilled);
    await copy.getByPlaceholder('Имя шаблона').fill('  legacy copy ');
    await page.waitForTimeout(300);
    await copy.screenshot({ path: `${outDir}/templates-copy-drawer-light.png` });
    await confirmCopy.click();
    await toast('Шаблон успешно скопирован').waitFor();
    await until(
      'the copy drawer closed',
      async () => !(await copy.getByRole('button', { name: 'Подтвердить' }).isVisible()),
    );
    const copied = requestsTo('POST', `/core/templates/copy/${old}`);
    const q = copied.length ? new URL(copied[0].url).searchParams : new URLSearchParams();
    check(
      'copying sends the trimmed name, broker, topic and kind',
      q.get('templateName') === 'legacy copy' &&
        q.get('brokerName') === 'prod' &&
        q.get('queueName') === 'orders' &&
        q.get('brokerType') === 'KAFKA',
      copied.map((r) => r.url).join(' '),
    );
    await row('legacy copy').waitFor();
    const names = (await api('GET', '/core/templates/prod/orders?brokerType=KAFKA')).json.map((h) => h.name).sort();
    check('the copy is stored beside its source', names.includes('legacy copy'), JSON.stringify(names));

    // "Поделиться": users from the user list and a comment, sent with shareTemplate.
    await row('legacy').getByRole('button', { name: 'menu' }).click();
    await page.locator('.ant-dropdown:visible').getByRole('menuitem', { name: 'Поделиться' }).click();
    const share = page.getByRole('dialog').filter({ hasText: 'Поделиться шаблоном' });
    await share.waitFor();
    check('sharing waits for a user', await share.getByRole('button', { name: 'Подтвердить' }).isDisabled());
    await share.getByLabel('Пользователи').click();
    await page.locator('.ant-select-item-option', { hasText: 'vorn-user' }).click();
    await share.getByPlaceholder('Комментарий').fill(' look ');
    await share.getByRole('button', { name: 'Подтвердить' }).click();
    await toast('Шаблон успешно отправлен').waitFor();
    const shared = requestsTo('POST', `/core/templates/share/${old}`);
    check(
      'sharing sends the picked users and the trimmed comment',
      shared.length === 1 && shared[0].body === '{"userDtos":[{"id":1}],"comment":"look"}',
      shared.map((r) => r.body).join(' '),
    );

    // The create drawer of the dashboard, on a real Redis broker with a stream and a group.
    if (!redis) throw new Error('no Redis test server');
    const added = await api('POST', '/core/brokers/management', {
      type: 'REDIS',
      name: 'cache',
      url: `redis://127.0.0.1:${redis.read('port')}`,
    });
    check(
      'the Redis broker is verified',
      added.status === 201 && added.json.verified === true,
      JSON.stringify(added.json),
    );
    // The backend keeps its streams under the key prefix "stream_", which the lists show.
    for (const [path, what] of [
      ['/core/redis/streams/cache/events', 'stream'],
      ['/core/redis/groups/cache/stream_events/workers', 'group'],
      ['/core/redis/groups/cache/stream_events/auditors', 'group'],
    ]) {
      const r = await api('POST', path);
      if (r.status !== 200) throw new Error(`creating the ${what} answered ${r.status} ${JSON.stringify(r.json)}`);
    }
    await until(
      'the broker in the statistics',
      async () => ((await api('GET', '/core/brokers')).json ?? []).some((b) => b.name === 'cache'),
      20000,
    );
    await page.goto(`${base}/`);
    const create = page.locator('.ant-drawer').filter({ hasText: 'Создать шаблон' });
    const openCreate = () =>
      clickUntil(
        () => page.getByRole('button', { name: 'Создать шаблон' }).click(),
        create.getByLabel('Выберите тип брокера'),
      );
    await openCreate();
    const confirmCreate = create.getByRole('button', { name: 'Подтвердить' });
    check('"Подтвердить" waits for a kind', await confirmCreate.isDisabled());
    const kinds = await selectOptions(page, () => create.getByLabel('Выберите тип брокера').click());
    check('the kinds offered are those of the available brokers', kinds.join('|') === 'Redis', kinds.join('|'));
    await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: 'Redis' }).click();
    check('the group list waits for a stream', await create.getByLabel('Выберите группу').isDisabled());
    await create.getByPlaceholder('Имя шаблона').fill(' order event ');
    const choose = async (label, option) => {
      await create.getByLabel(label).click();
      await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: option }).click();
    };
    await choose('Выберите брокера', 'cache');
    await choose('Выберите поток', 'stream_events');
    // the group list is searchable: the search goes to the backend
    await create.getByLabel('Выберите группу').click();
    await page.keyboard.type('work');
    await until('the searched groups', async () =>
      requestsTo('GET', '/core/redis/groups/cache/stream_events').some((r) => r.url.includes('search=work')),
    );
    await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: 'workers' }).click();
    check('the group search is sent to the backend', true);
    await page.waitForTimeout(300);
    const shootCreate = async (file) => {
      await page.waitForTimeout(300);
      await page.screenshot({ path: `${outDir}/${file}.png` });
    };
    await shootCreate('templates-create-drawer-light');
    await confirmCreate.click();
    await toast('Шаблон добавлен').waitFor();
    await until('the create drawer closed', async () => !(await confirmCreate.isVisible()));
    const made = (await api('GET', '/core/templates/cache/workers?brokerType=REDIS&queueParent=stream_events')).json;
    check(
      'creating stores a Redis template on the group of the stream',
      Array.isArray(made) && made.length === 1 && made[0].name === 'order event',
      JSON.stringify(made),
    );
    // Dark screenshots of both drawers.
    await api('PUT', '/core/user/settings', { theme: 'DARK' });
    await page.evaluate(() => window.localStorage.removeItem('theme'));
    await page.reload();
    await page.locator('.vorn-theme-dark').waitFor();
    await openCreate();
    await create.getByLabel('Выберите тип брокера').click();
    await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: 'Redis' }).click();
    await choose('Выберите брокера', 'cache');
    await shootCreate('templates-create-drawer-dark');
    await page.goto(`${base}/ui/brokers/kafka/prod/all-topics/orders/templates`);
    await row('legacy').getByRole('button', { name: 'menu' }).click();
    await page.locator('.ant-dropdown:visible').getByRole('menuitem', { name: 'Скопировать' }).click();
    await copy.waitFor();
    await page.waitForTimeout(400);
    await copy.screenshot({ path: `${outDir}/templates-copy-drawer-dark.png` });
    await api('PUT', '/core/user/settings', { theme: 'LIGHT' });
    await page.evaluate(() => window.localStorage.removeItem('theme'));

    // The profile's share-templates dialog for another user (a second user has no operation that
    // creates one): the templates on available brokers, all chosen at once, sent to their login.
    real.sql("INSERT INTO users(login) VALUES ('colleague')");
    const colleague = real.sql("SELECT id FROM users WHERE login = 'colleague'").trim();
    await page.goto(`${base}/ui/profile/${colleague}`);
    const dialog2 = page.getByRole('dialog').filter({ hasText: 'Поделиться шаблоном' });
    await clickUntil(() => page.getByRole('button', { name: 'Поделиться шаблоном' }).click(), dialog2);
    await dialog2.locator('.vorn-share-row', { hasText: 'order event' }).waitFor();
    const listedRows = await dialog2.locator('.vorn-share-row').allTextContents();
    check(
      'the dialog lists the templates on available brokers and a first "Выбрать все шаблоны" row',
      listedRows.length === 2 && listedRows[0] === 'Выбрать все шаблоны' && listedRows[1].includes('cache'),
      listedRows.join('|'),
    );
    check('"Поделиться" waits for a choice', await dialog2.getByRole('button', { name: 'Поделиться' }).isDisabled());
    await dialog2.locator('.vorn-share-row').first().click();
    check(
      'choosing all shows one chip "Все шаблоны" and the row turns to "Убрать"',
      (await dialog2.getByTestId('share-chips').textContent()) === 'Все шаблоны' &&
        (await dialog2.locator('.vorn-share-row').first().textContent()) === 'Убрать все шаблоны',
    );
    await dialog2.getByRole('button', { name: 'Добавить комментарий' }).click();
    await dialog2.getByLabel('Добавить комментарий').fill('for you');
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${outDir}/profile-share-light.png` });
    await api('PUT', '/core/user/settings', { theme: 'DARK' });
    await page.evaluate(() => window.localStorage.removeItem('theme'));
    await page.reload();
    await page.locator('.vorn-theme-dark').waitFor();
    await clickUntil(() => page.getByRole('button', { name: 'Поделиться шаблоном' }).click(), dialog2);
    await dialog2.locator('.vorn-share-row', { hasText: 'order event' }).waitFor();
    await dialog2.locator('.vorn-share-row', { hasText: 'order event' }).click();
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${outDir}/profile-share-dark.png` });
    await dialog2.getByRole('button', { name: 'Добавить комментарий' }).click();
    await dialog2.getByLabel('Добавить комментарий').fill('for you');
    await api('PUT', '/core/user/settings', { theme: 'LIGHT' });
    await page.evaluate(() => window.localStorage.removeItem('theme'));
    await dialog2.getByRole('button', { name: 'Поделиться' }).click();
    await dialog2.waitFor({ state: 'hidden' });
    const sent = requestsTo('POST', '/core/templates/share/with/colleague');
    check(
      'sharing sends the login, the template ids and the comment',
      sent.length === 1 && sent[0].body === `{"templateIds":[${made[0].id}],"comment":"for you"}`,
      sent.map((r) => r.body).join(' '),
    );
    await toast('unimplemented').waitFor();
    check('the backend\'s "unimplemented" answer is shown', true);
    void requests;
  },
  { env: { 'STATISTIC.INTERVAL': '1s' } },
);
