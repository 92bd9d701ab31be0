#!/usr/bin/env node
// Browser test of the Tarantool screens against the real backend and a real Tarantool server with
// the tests' queue module: the sidebar's menu, spaces (the typed creation editor, system spaces,
// deletion), tuples (the typed insert form, expansion, deletion), queues (type-dependent options,
// the masked duration input, the type filter), the queue page with its overview and tasks
// (creation, burying, deletion).
import { clickUntil, outDir, runScreens, selectOptions, testServer } from './harness.mjs';

const tarantool = testServer('tarantool');

await runScreens(
  'tarantool',
  async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
    const added = await api('POST', '/core/brokers/management', {
      type: 'TARANTOOL',
      name: 'tara',
      url: `127.0.0.1:${tarantool.read('port')}`,
      username: 'vorn',
      password: 'vorn-test-secret',
    });
    check('the Tarantool broker is registered and verified', added.json?.verified === true, JSON.stringify(added.json));
    await until(
      'the broker running in the statistics',
      async () =>
        ((await api('GET', '/core/brokers')).json ?? []).some((b) => b.name === 'tara' && b.status === 'RUNNING'),
      30000,
    );
    const note = (text) => toast(text).last();
    const drawer = page.locator('.ant-drawer-open');
    const option = (text) =>
      page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: text }).first();
    // Picks an option; a click that lands while the list still moves is tried again.
    const choose = async (scope, label, text) => {
      await scope.getByLabel(label, { exact: true }).click();
      for (let i = 0; ; i++) {
        await option(text).click();
        try {
          await page.locator('.ant-select-dropdown:visible').waitFor({ state: 'hidden', timeout: 2000 });
          return;
        } catch (e) {
          if (i >= 3) throw e;
        }
      }
    };
    const lastBody = (method, path) => {
      const sent = requestsTo(method, path);
      return sent.length ? JSON.parse(sent.at(-1).body ?? 'null') : undefined;
    };
    const api1 = '/core/tarantool/tara';
    const search = () => page.locator('.vorn-list-toolbar').getByPlaceholder('Поиск');

    // The bare instance address leads to its first tab, the spaces.
    await page.goto(`${base}/ui/brokers/tarantool/tara`);
    await until('the bare address led to the spaces', async () => page.url().endsWith('/ui/brokers/tarantool/tara/space'));
    await page.locator('.ant-table-tbody tr.ant-table-row').first().waitFor({ timeout: 15000 });
    check('the bare instance address leads to its spaces', true);

    // The sidebar's menu opens the spaces.
    await page.goto(`${base}/ui/brokers`);
    await page.getByTestId('sidebar-tara').locator('.vorn-bs-header').click();
    const links = await page.getByTestId('sidebar-tara').locator('.vorn-bs-link').allTextContents();
    check('the Tarantool entry folds out its two screens', links.join('|') === 'Пространства|Очереди', links.join('|'));
    await page.getByTestId('sidebar-tara').getByRole('link', { name: 'Пространства' }).click();
    await until('the spaces open', async () => page.url().includes('/ui/brokers/tarantool/tara/space'));
    const rows = page.locator('.ant-table-tbody tr.ant-table-row');
    await until('system spaces listed', async () => (await rows.count()) > 0, 15000);
    const listed = requestsTo('GET', `${api1}/spaces`).at(-1);
    check(
      'the list asks for page 1 of 20',
      listed.url.includes('page=1') && listed.url.includes('perPage=20'),
      listed.url,
    );
    await search().fill('_space');
    await until('searched', async () =>
      requestsTo('GET', `${api1}/spaces`).some((r) => r.url.includes('search=_space')),
    );
    const systemRow = page.locator('.ant-table-tbody tr.ant-table-row', { hasText: '_space' }).first();
    await systemRow.waitFor();
    check('a system space offers no delete icon', (await systemRow.getByRole('button').count()) === 0);
    check(
      'the search is kept in the address at page 1',
      page.url().includes('search=_space') && page.url().includes('page=1'),
    );
    await search().fill('');

    // A new space: the primary key, then a and b added on top; the engine in a second row.
    await clickUntil(() => page.getByRole('button', { name: 'Новое пространство' }).click(), drawer);
    const create = drawer.getByRole('button', { name: 'Создать' });
    check('"Создать" waits for the name', await create.isDisabled());
    await drawer.getByLabel('Название', { exact: true }).fill(' people ');
    await choose(drawer, 'Параметр 1 Название', 'fieldDefs');
    await drawer.getByText('Primary Key').first().waitFor();
    check(
      'the primary key item is there and cannot be deleted',
      await drawer.getByRole('button', { name: 'Удалить Primary Key', exact: true }).isDisabled(),
    );
    await drawer.getByLabel('Primary Key name', { exact: true }).fill('id');
    const pkTypes = await selectOptions(page, () => drawer.getByLabel('Primary Key type', { exact: true }).click());
    check('the primary key is INTEGER or STRING', pkTypes.join(',') === 'INTEGER,STRING', pkTypes.join(','));
    await option('INTEGER').click();
    await page.locator('.ant-select-dropdown:visible').waitFor({ state: 'hidden' });
    await choose(drawer, 'Primary Key nullable', 'Нет');
    const addItem = drawer.getByTestId('param-row-1').getByRole('button', { name: 'Добавить', exact: true });
    await addItem.click();
    await drawer.getByLabel('Элемент 2 name', { exact: true }).fill('a');
    await choose(drawer, 'Элемент 2 type', 'STRING');
    await choose(drawer, 'Элемент 2 nullable', 'Да');
    await addItem.click();
    await drawer.getByLabel('Элемент 3 name', { exact: true }).fill('b');
    await choose(drawer, 'Элемент 3 type', 'BOOLEAN');
    await choose(drawer, 'Элемент 3 nullable', 'Да');
    const tags = await drawer.getByTestId('param-item-tags').locator('.ant-tag').allTextContents();
    check(
      'the item titles count from the bottom',
      tags.join('|') === 'Элемент 3|Элемент 2|Primary Key',
      tags.join('|'),
    );
    await drawer
      .locator('.ant-collapse-header', { hasText: 'Дополнительные параметры' })
      .getByRole('button', { name: 'Добавить', exact: true })
      .first()
      .click();
    await choose(drawer, 'Параметр 2 Название', 'engine');
    await choose(drawer, 'Параметр 2 Значение', 'MEMTX');
    await drawer.screenshot({ path: `${outDir}/tarantool-space-create-light.png` });
    await until('the space form valid', async () => !(await create.isDisabled()));
    await create.click();
    await note('Пространство успешно создано').waitFor({ timeout: 15000 });
    const spaceSent = lastBody('POST', `${api1}/spaces/people`);
    check(
      'the space is sent with its fields in creation order and its engine',
      JSON.stringify(spaceSent) ===
        JSON.stringify({
          fieldDefs: [
            { name: 'id', type: 'INTEGER', nullable: false },
            { name: 'a', type: 'STRING', nullable: true },
            { name: 'b', type: 'BOOLEAN', nullable: true },
          ],
          engine: 'MEMTX',
        }),
      JSON.stringify(spaceSent),
    );
    const stored = (await api('GET', `${api1}/spaces/people`)).json;
    check(
      'the instance holds the space with that format',
      (stored?.fieldDefs ?? []).map((f) => `${f.name}:${f.type}`).join(',') === 'id:INTEGER,a:STRING,b:BOOLEAN',
      JSON.stringify(stored?.fieldDefs),
    );
    await drawer.waitFor({ state: 'hidden' });
    await search().fill('people');
    const peopleRow = page.locator('.ant-table-tbody tr.ant-table-row', { hasText: 'people' });
    await peopleRow.waitFor();
    await shoot('tarantool-spaces', () => peopleRow.waitFor());

    // The tuples: no paging in the request without it in the address; a typed insert.
    await peopleRow.click();
    await until('the tuples open', async () => page.url().includes('/space/people/tuple'));
    await page.getByRole('button', { name: 'Новый кортеж' }).waitFor();
    const tupleRead = requestsTo('GET', `${api1}/spaces/people/tuples`).at(-1);
    check('the tuples are read without page and perPage', !/page=|perPage=/.test(tupleRead.url), tupleRead.url);
    await clickUntil(() => page.getByRole('button', { name: 'Новый кортеж' }).click(), drawer);
    const labels = await drawer.locator('.ant-form-item-label label').allTextContents();
    check('one row per field, labelled by its name', labels.join(',') === 'id,a,b', labels.join(','));
    await drawer.getByLabel('id', { exact: true }).fill('7');
    await drawer.getByLabel('a', { exact: true }).fill('alice');
    await choose(drawer, 'b', 'Да');
    await drawer.screenshot({ path: `${outDir}/tarantool-tuple-insert-light.png` });
    await drawer.getByRole('button', { name: 'Создать' }).click();
    await note('Кортеж успешно создан').waitFor({ timeout: 15000 });
    const tupleSent = lastBody('POST', `${api1}/spaces/people/tuples`);
    check(
      'the tuple goes typed, in field order',
      JSON.stringify(tupleSent) === '{"values":[7,"alice",true]}',
      JSON.stringify(tupleSent),
    );
    const tupleRow = page.locator('.ant-table-tbody tr.ant-table-row', { hasText: 'alice' });
    await tupleRow.waitFor();
    check('the row shows the key', (await tupleRow.locator('td').first().textContent()) === '7');
    await tupleRow.locator('td').first().click();
    await page.locator('.monaco-editor').first().waitFor({ timeout: 15000 });
    await until('the expansion shows the formatted values', async () =>
      ((await page.locator('.monaco-editor .view-lines').first().textContent()) ?? '').includes('alice'),
    );
    check('an expanded tuple shows its fields as JSON', true);
    await shoot('tarantool-tuples', () => tupleRow.waitFor());
    await tupleRow.getByRole('button', { name: 'menu' }).click();
    await page.locator('.ant-dropdown:visible').getByRole('menuitem', { name: 'Удалить' }).click();
    const dialog = page.getByRole('dialog').filter({ hasText: 'Подтверждение действия' });
    await dialog.waitFor();
    check(
      'the confirmation names the key',
      (await dialog.textContent()).includes('Вы уверены, что хотите удалить кортеж 7?'),
    );
    await dialog.getByRole('button', { name: 'Подтвердить' }).click();
    await note('Кортеж успешно удален').waitFor({ timeout: 15000 });
    const deleteSent = lastBody('DELETE', `${api1}/spaces/people/tuples`);
    check(
      'the tuple is deleted by its primary key',
      JSON.stringify(deleteSent) === '{"index":"primary","value":{"id":7}}',
      JSON.stringify(deleteSent),
    );
    const left = (await api('GET', `${api1}/spaces/people/tuples`)).json;
    check('the instance holds no tuple any more', (left?.tuples ?? []).length === 0, JSON.stringify(left));

    // A system space's tuples: neither insertion nor deletion.
    await page.goto(`${base}/ui/brokers/tarantool/tara/space/_space`);
    await until('redirected to the tuples', async () => page.url().endsWith('/space/_space/tuple'));
    await page.locator('.ant-table-tbody tr.ant-table-row').first().waitFor({ timeout: 15000 });
    check(
      'a system space offers no "Новый кортеж" and no row menu',
      (await page.getByRole('button', { name: 'Новый кортеж' }).count()) === 0 &&
        (await page.getByRole('button', { name: 'menu' }).count()) === 0,
    );

    // Deleting the space from the list.
    await page.goto(`${base}/ui/brokers/tarantool/tara/space?search=people`);
    await page.getByRole('button', { name: 'Удалить people' }).click();
    await dialog.waitFor();
    check(
      'the space confirmation names it',
      (await dialog.textContent()).includes('Вы уверены, что хотите удалить пространство people?'),
    );
    await dialog.getByRole('button', { name: 'Подтвердить' }).click();
    await note('Пространство успешно удалено').waitFor({ timeout: 15000 });
    check('the space is dropped', (await api('GET', `${api1}/spaces?search=people`)).json?.spaces?.length === 0);

    // Queues: a FIFO_TTL queue with durations typed into the masked input.
    await page.goto(`${base}/ui/brokers/tarantool/tara/queues`);
    await page.getByRole('button', { name: 'Новая очередь' }).waitFor();
    await clickUntil(() => page.getByRole('button', { name: 'Новая очередь' }).click(), drawer);
    await drawer.getByLabel('Имя', { exact: true }).fill('jobs');
    await choose(drawer, 'Тип', 'FIFO_TTL');
    await drawer.getByText('Дополнительные параметры').click();
    const ttl = drawer.getByLabel('Время жизни', { exact: true });
    await ttl.waitFor();
    check('"Вместимость" belongs to LIM_FIFO_TTL only', (await drawer.getByLabel('Вместимость').count()) === 0);
    await ttl.click();
    await page.keyboard.type('013000');
    check('typed digits fill hh:mm:ss', (await ttl.inputValue()) === '01:30:00', await ttl.inputValue());
    const ttr = drawer.getByLabel('Время выполнения', { exact: true });
    await ttr.click();
    await page.keyboard.type('000799');
    check('the working text keeps 00:07:99 while typing', (await ttr.inputValue()) === '00:07:99');
    await drawer.getByLabel('Приоритет', { exact: true }).click();
    check('leaving the field clamps the seconds', (await ttr.inputValue()) === '00:07:59', await ttr.inputValue());
    await drawer.getByLabel('Приоритет', { exact: true }).fill('2');
    await drawer.screenshot({ path: `${outDir}/tarantool-queue-create-light.png` });
    await drawer.getByRole('button', { name: 'Создать' }).click();
    await note('Очередь успешно создана').waitFor({ timeout: 15000 });
    const queuePost = requestsTo('POST', `${api1}/queues/jobs`).at(-1);
    const queueSent = JSON.parse(queuePost.body);
    check('the type travels in the query', queuePost.url.includes('type=FIFO_TTL'), queuePost.url);
    check(
      'the options carry the durations in microseconds and the unticked boxes',
      JSON.stringify(queueSent) ===
        JSON.stringify({
          options: { temporary: false, if_not_exists: false, ttl: 5400000000, ttr: 479000000, pri: 2 },
        }),
      JSON.stringify(queueSent),
    );
    // A FIFO queue with the section left closed sends no options.
    await clickUntil(() => page.getByRole('button', { name: 'Новая очередь' }).click(), drawer);
    await drawer.getByLabel('Имя', { exact: true }).fill('plain');
    await drawer.getByRole('button', { name: 'Создать' }).click();
    await note('Очередь успешно создана').waitFor({ timeout: 15000 });
    check(
      'a closed section sends an empty options object',
      JSON.stringify(lastBody('POST', `${api1}/queues/plain`)) === '{"options":{}}',
    );
    const queueRows = page.locator('.ant-table-tbody tr.ant-table-row');
    await until('both queues listed', async () => (await queueRows.count()) === 2, 15000);
    await page.locator('.ant-table-tbody tr.ant-table-row', { hasText: 'jobs' }).locator('.ant-badge').hover();
    const tip = page.getByTestId('queue-options');
    await tip.waitFor();
    const tipText = await tip.textContent();
    check(
      'the options badge lists each option, ttl in words',
      tipText.includes('ttl: 1 час 30 минут') && tipText.includes('pri: 2'),
      tipText,
    );
    await choose(page.locator('.vorn-list-toolbar'), 'Тип', 'FIFO');
    await until(
      'filtered by type',
      async () => (await queueRows.count()) === 1 && (await queueRows.first().textContent()).includes('plain'),
    );
    check('the type filter is kept in the address', page.url().includes('type=FIFO'));
    await page.locator('.ant-select-clear').first().click();
    await until('filter cleared', async () => (await queueRows.count()) === 2);
    await shoot('tarantool-queues', () => queueRows.first().waitFor());

    // The queue page: tasks with the queue type's options.
    await page.locator('.ant-table-tbody tr.ant-table-row', { hasText: 'jobs' }).click();
    await until('the queue page opens at its tasks', async () => page.url().endsWith('/queues/jobs/tasks'));
    const taskRead = await until('the tasks read', async () => requestsTo('GET', `${api1}/jobs/tasks`).at(-1));
    check(
      'the tasks are asked newest first, 20 on page 1',
      /orderBy=NEWEST_FIRST/.test(taskRead.url) && /perPage=20/.test(taskRead.url),
      taskRead.url,
    );
    await clickUntil(() => page.getByRole('button', { name: 'Новая задача' }).click(), drawer);
    await drawer.getByText('Дополнительные параметры').waitFor();
    await drawer.locator('.monaco-editor').waitFor({ timeout: 15000 });
    await drawer.locator('.monaco-editor').click();
    await page.keyboard.type('{"job":1');
    await drawer.screenshot({ path: `${outDir}/tarantool-task-create-light.png` });
    await until(
      'the task form valid',
      async () => !(await drawer.getByRole('button', { name: 'Создать' }).isDisabled()),
    );
    await drawer.getByRole('button', { name: 'Создать' }).click();
    await note('Задача успешно создана').waitFor({ timeout: 15000 });
    const taskSent = lastBody('POST', `${api1}/jobs/tasks`);
    check(
      'the task carries its data and no options',
      taskSent?.data?.startsWith('{"job":1') && JSON.stringify(taskSent.options) === '{}',
      JSON.stringify(taskSent),
    );
    const taskRow = page.locator('.ant-table-tbody tr.ant-table-row').first();
    await until(
      'the task listed as ready',
      async () => ((await taskRow.textContent()) ?? '').includes('Ожидает выполнения'),
      15000,
    );
    check('a task without ttl shows "—"', (await taskRow.locator('td').nth(2).textContent()) === '—');
    await taskRow.locator('td').first().click();
    const details = page.getByTestId('task-details');
    await details.waitFor();
    const detailText = await details.textContent();
    check(
      'a FIFO_TTL task shows its priority and creation time',
      /Приоритет: —/.test(detailText) && /Создано в: \d\d\.\d\d\.\d{4}/.test(detailText),
      detailText,
    );
    await shoot('tarantool-tasks', () => taskRow.waitFor());
    await taskRow.getByRole('button', { name: 'menu' }).click();
    await page.locator('.ant-dropdown:visible').getByRole('menuitem', { name: 'Закрыть' }).click();
    await note('Задача успешно отменена').waitFor({ timeout: 15000 });
    check('"Закрыть" buries the task', requestsTo('PATCH', `${api1}/jobs/tasks/0/bury`).length === 1);
    await until('the task shown as buried', async () => ((await taskRow.textContent()) ?? '').includes('Отложено'));
    await page.getByRole('link', { name: 'Обзор' }).click();
    await page.getByTestId('review-tasks').waitFor();
    const review = await page.getByTestId('review-calls').textContent();
    check('the overview shows the calls', review.includes('Добавленные1') && review.includes('Отложенные1'), review);
    await shoot('tarantool-queue-overview', () => page.getByTestId('review-tasks').waitFor());
    await page.getByRole('link', { name: 'Задачи' }).click();
    await taskRow.getByRole('button', { name: 'menu' }).click();
    await page.locator('.ant-dropdown:visible').getByRole('menuitem', { name: 'Удалить' }).click();
    await dialog.waitFor();
    check(
      'the task confirmation names it',
      (await dialog.textContent()).includes('Вы уверены, что хотите удалить задачу 0?'),
    );
    await dialog.getByRole('button', { name: 'Подтвердить' }).click();
    await note('Задача успешно удалена').waitFor({ timeout: 15000 });
    check(
      'the queue holds no task any more',
      ((await api('GET', `${api1}/jobs/tasks`)).json?.tasks ?? []).length === 0,
    );

    // A FIFO queue's task panel has no additional parameters; the queue is deleted from the list.
    await page.goto(`${base}/ui/brokers/tarantool/tara/queues/plain`);
    await until('redirected to the tasks', async () => page.url().endsWith('/queues/plain/tasks'));
    await clickUntil(() => page.getByRole('button', { name: 'Новая задача' }).click(), drawer);
    await drawer.locator('.monaco-editor').waitFor({ timeout: 15000 });
    check(
      'a FIFO task offers no additional parameters',
      (await drawer.getByText('Дополнительные параметры').count()) === 0,
    );
    await drawer.getByRole('button', { name: 'Отмена' }).click();
    await page.goto(`${base}/ui/brokers/tarantool/tara/queues`);
    await page.getByRole('button', { name: 'Удалить plain' }).click();
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Подтвердить' }).click();
    await note('Очередь успешно удалена').waitFor({ timeout: 15000 });
    check(
      'the queue is dropped',
      !((await api('GET', `${api1}/queues`)).json?.queues ?? []).some((q) => q.name === 'plain'),
    );

    // A form panel in the dark theme.
    await api('PUT', '/core/user/settings', { theme: 'DARK' });
    await page.evaluate(() => window.localStorage.removeItem('theme'));
    await page.goto(`${base}/ui/brokers/tarantool/tara/queues`);
    await page.locator('.vorn-theme-dark').waitFor({ timeout: 10000 });
    await clickUntil(() => page.getByRole('button', { name: 'Новая очередь' }).click(), drawer);
    await choose(drawer, 'Тип', 'LIM_FIFO_TTL');
    await drawer.getByText('Дополнительные параметры').click();
    await drawer.getByLabel('Вместимость', { exact: true }).waitFor();
    check(
      'a LIM_FIFO_TTL queue offers its capacity and timeout',
      (await drawer.getByLabel('Перерыв', { exact: true }).count()) === 1,
    );
    await drawer.screenshot({ path: `${outDir}/tarantool-queue-create-dark.png` });
  },
  { env: { 'STATISTIC.INTERVAL': '1s' } },
);
