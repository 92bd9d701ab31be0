#!/usr/bin/env node
// Browser test of the scenario section against the real backend: the section frame, the group
// panel (add, rename, sort, search, delete, forced deletion), the cards (add, edit, copy, delete,
// favorites, the launch toggle on a scenario whose timer step keeps it running), the address
// state, the schedule item (disabled with its note: the backend does not offer schedules), the import of a
// scenario file, the versions page and the connections page. Screenshots of every screen in
// both themes land in test-results/screens/.
import { clickUntil, outDir, runScreens } from './harness.mjs';

const enc = encodeURIComponent;
const timerDocument = {
  nodes: [{ uuid: 'wait', type: 'TIMER', name: 'Ожидание', properties: { duration: 'PT1H' } }],
  edges: [],
};

await runScreens('scenarios', async ({ page, base, api, check, until, requests, requestsTo, toast, shoot }) => {
  const alpha = (await api('POST', `/core/scenarios/groups/${enc('Альфа')}`)).json;
  const beta = (await api('POST', `/core/scenarios/groups/${enc('Бета')}`)).json;
  const timer = (await api('POST', `/core/scenarios/${enc('Долгий таймер')}`)).json;
  const savedTimer = await api('PUT', '/core/scenarios', { ...timer, schema: timerDocument });
  const grouped = (await api('POST', `/core/scenarios/${enc('В группе')}?groupId=${alpha.id}`)).json;
  check(
    'the data is created through the API',
    !!alpha?.id && !!beta?.id && savedTimer.status === 200 && !!grouped?.id,
    JSON.stringify({ alpha, beta, savedTimer, grouped }),
  );
  const scenarios = async () => (await api('GET', '/core/scenarios?page=1&perPage=100')).json.items;
  const byName = async (name) => (await scenarios()).find((s) => s.name === name);
  const groups = async () => (await api('GET', '/core/scenarios/groups')).json;
  const search = () => new URL(page.url()).searchParams;
  const card = (name) => page.locator('.vorn-scenario-card').filter({ has: page.getByText(name, { exact: true }) });
  const group = (name) => page.locator('.vorn-scenario-group').filter({ hasText: name });
  const groupNames = async () =>
    (await page.locator('.vorn-scenario-group').allTextContents()).map((x) => x.trim()).filter(Boolean);
  const menu = async (target, item) => {
    await clickUntil(
      () => target.getByRole('button', { name: 'Действия' }).click(),
      page.getByRole('menuitem', { name: item, exact: true }),
    );
    await page.getByRole('menuitem', { name: item, exact: true }).click();
  };
  const confirmDialog = page
    .getByRole('dialog')
    .filter({ hasText: 'Подтверждение действия' })
    .filter({ hasNotText: 'Удалить принудительно' });
  // Picks an option of a select once its own list shows it (another list may still be closing)
  // and no dialog is still moving into place under it.
  const choose = async (field, text) => {
    const option = page
      .locator('.ant-select-dropdown:visible .ant-select-item-option')
      .filter({ hasText: text })
      .first();
    const moving = page.locator('.ant-zoom-appear, .ant-zoom-enter, .ant-zoom-leave, .ant-slide-up-leave');
    for (let i = 1; ; i++) {
      await until('the dialogs to settle', async () => (await moving.count()) === 0);
      await clickUntil(() => field.click({ force: true }), option);
      try {
        await option.click({ timeout: 5000 });
        return;
      } catch (e) {
        if (i >= 4) throw e;
      }
    }
  };
  const confirm = async () => {
    await confirmDialog.waitFor();
    await confirmDialog.getByRole('button', { name: 'Подтвердить' }).click();
    await confirmDialog.waitFor({ state: 'hidden' });
  };
  const dialog = (title) => page.getByRole('dialog').filter({ has: page.getByText(title, { exact: true }) });

  // The section: its bare path lands on the list, which writes the page and size first.
  await page.goto(`${base}/ui/scenarios`);
  await card('Долгий таймер').waitFor();
  check(
    'the bare section path shows the list with page 1 and 15 per page in the address',
    new URL(page.url()).pathname === '/ui/scenarios/list' &&
      search().get('page') === '1' &&
      search().get('perPage') === '15',
    page.url(),
  );
  const nav = page.getByRole('navigation', { name: 'Сценарии' });
  check(
    'the header holds "Сценарии" with its three links, the list link active',
    (await page.getByRole('heading', { name: 'Сценарии' }).isVisible()) &&
      (await nav.getByRole('link').allTextContents()).join('|') === 'Мониторинг|Список сценариев|Соединения' &&
      (await nav.getByRole('link', { name: 'Список сценариев' }).getAttribute('class')) === 'active',
  );
  check('the groups panel shows "Все" above the groups', (await groupNames()).join('|') === 'Все|Альфа|Бета');
  await shoot('scenarios-list', () => card('Долгий таймер').waitFor());

  // Groups: add, sort, search, rename.
  await page.getByRole('button', { name: 'Добавить группу' }).click();
  const addGroup = dialog('Добавить группу');
  await addGroup.getByLabel('Имя').fill('  Гамма  ');
  await addGroup.getByRole('button', { name: 'Добавить' }).click();
  await toast('Сценарий успешно добавлен').first().waitFor();
  await group('Гамма').waitFor();
  check(
    'a group added in the dialog is stored trimmed',
    (await groups()).some((g) => g.name === 'Гамма'),
  );
  await page.getByRole('button', { name: 'Изменить порядок сортировки' }).click();
  await until('the descending order', async () => (await groupNames()).join('|') === 'Все|Гамма|Бета|Альфа');
  check('the sort toggle orders the groups descending below "Все"', true);
  await page.getByRole('button', { name: 'Изменить порядок сортировки' }).click();
  await page.locator('.vorn-scenario-groups').getByLabel('Поиск').fill('ЕТ');
  await until('the filtered groups', async () => (await groupNames()).join('|') === 'Все|Бета');
  check('the group search keeps names holding the text in any case', true);
  await page.locator('.vorn-scenario-groups').getByLabel('Поиск').fill('');
  await menu(group('Гамма'), 'Изменить');
  const editGroup = dialog('Изменить группу');
  await editGroup.getByLabel('Имя').fill('Дельта');
  await editGroup.getByRole('button', { name: 'Сохранить' }).click();
  await toast('Группа сценариев успешно переименована').waitFor();
  await group('Дельта').waitFor();
  check(
    'a renamed group is stored',
    (await groups()).some((g) => g.name === 'Дельта'),
  );

  // Selecting a group filters the list and lands a new scenario in it.
  await group('Альфа').click();
  await until('the group in the address', async () => search().get('groupId') === String(alpha.id));
  await card('В группе').waitFor();
  await card('Долгий таймер').waitFor({ state: 'hidden' });
  check('selecting a group puts its id into the address and lists its scenarios', search().get('page') === '1');
  await page.getByRole('button', { name: 'Добавить сценарий' }).click();
  const addScenario = dialog('Добавить сценарий');
  await addScenario.getByLabel('Имя').fill('x'.repeat(71));
  await addScenario.getByText('Максимальная длина строки — 70 символов').waitFor();
  check(
    'a name over 70 characters is refused and the dialog cannot be sent',
    await addScenario.getByRole('button', { name: 'Добавить' }).isDisabled(),
  );
  await addScenario.getByLabel('Имя').fill('  Новый  ');
  await addScenario.getByLabel('Тайм-аут').fill('PT5M');
  check(
    "the group selected in the panel is the dialog's default",
    (await addScenario.locator('.ant-form-item').filter({ hasText: 'Группа' }).textContent())?.includes('Альфа'),
  );
  await addScenario.getByRole('button', { name: 'Добавить' }).click();
  await toast('Сценарий успешно добавлен').first().waitFor();
  await card('Новый').waitFor();
  const added = await byName('Новый');
  check(
    'a scenario added while a group is selected is stored trimmed in that group with its timeout',
    added?.groupId === alpha.id && added?.timeout === 'PT5M',
    JSON.stringify(added),
  );

  // "Все" removes the group from the address; a scenario added then has no group.
  await group('Все').click();
  await until('no group in the address', async () => !search().has('groupId'));
  await card('Долгий таймер').waitFor();
  check('choosing "Все" removes "groupId" and lists all scenarios', await card('В группе').isVisible());
  await page.getByRole('button', { name: 'Добавить сценарий' }).click();
  await addScenario.getByLabel('Имя').fill('Без группы');
  await addScenario.getByRole('button', { name: 'Добавить' }).click();
  await card('Без группы').waitFor();
  check('a scenario added under "Все" has no group', !(await byName('Без группы'))?.groupId);
  await page.getByRole('button', { name: 'Добавить сценарий' }).click();
  await addScenario.getByLabel('Имя').fill('Без группы');
  await addScenario.getByRole('button', { name: 'Добавить' }).click();
  await toast('409 Конфликт').waitFor();
  check('a taken name reaches the user as the error toast and the dialog stays open', await addScenario.isVisible());
  await addScenario.getByRole('button', { name: 'Отмена' }).click();

  // Edit: "Все" takes the scenario out of its group.
  await menu(card('Новый'), 'Изменить');
  const editScenario = dialog('Изменить сценарий');
  check('the edit dialog is filled with the name', (await editScenario.getByLabel('Имя').inputValue()) === 'Новый');
  await editScenario.getByLabel('Имя').fill('Новый 2');
  await choose(editScenario.getByLabel('Группа'), 'Все');
  await editScenario.getByRole('button', { name: 'Сохранить' }).click();
  await toast('Сценарий успешно обновлен').waitFor();
  await card('Новый 2').waitFor();
  const edited = await byName('Новый 2');
  check(
    'editing stores the name and "Все" takes the scenario out of its group',
    !edited?.groupId,
    JSON.stringify(edited),
  );
  const renameCall = requestsTo('PATCH', `/core/scenarios/${added.id}`).at(-1);
  check(
    'the edit sends the name and the timeout and no group',
    renameCall &&
      new URL(renameCall.url).searchParams.get('scenarioName') === 'Новый 2' &&
      !new URL(renameCall.url).searchParams.has('groupId'),
    renameCall?.url,
  );

  // Copy, favorites, delete.
  await menu(card('Без группы'), 'Скопировать');
  await page.getByText('Вы действительно хотите скопировать сценарий Без группы?').waitFor();
  await confirm();
  await toast('Сценарий успешно скопирован').waitFor();
  await card('Без группы (copy)').waitFor();
  check('a copy is listed after the confirmation', !!(await byName('Без группы (copy)')));
  await menu(card('Без группы (copy)'), 'Добавить в избранное');
  await toast('Сценарий успешно добавлен в избранное').waitFor();
  await card('Без группы (copy)').locator('.vorn-scenario-card__star').waitFor();
  const firstCard = await page.locator('.vorn-scenario-card').first().getAttribute('aria-label');
  check('a favorite shows its star and comes first', firstCard === 'Без группы (copy)', firstCard);
  const favs = (await api('GET', '/core/favorites')).json;
  check(
    'the favorite names the scenario by name and id',
    JSON.stringify(favs).includes('"SCENARIO"') && JSON.stringify(favs).includes('Без группы (copy)'),
    JSON.stringify(favs),
  );
  await page.getByRole('checkbox', { name: 'Только избранные' }).click();
  await until('only favorites', async () => (await page.locator('.vorn-scenario-card').count()) === 1);
  const settings = await until(
    'the stored search settings',
    async () => (await api('GET', '/core/user/settings/search')).json?.onlyFavorites === true,
  );
  check(
    '"Только избранные" is in the address and in the stored search settings',
    search().get('onlyFavorites') === 'true' && settings,
  );
  await page.getByRole('checkbox', { name: 'Только избранные' }).click();
  await until('all cards again', async () => (await page.locator('.vorn-scenario-card').count()) > 1);
  check('unticking removes the key', !search().has('onlyFavorites'));
  await menu(card('Без группы (copy)'), 'Удалить из избранного');
  await toast('Сценарий успешно удален из избранного').waitFor();
  await card('Без группы (copy)').locator('.vorn-scenario-card__star').waitFor({ state: 'hidden' });
  await menu(card('Без группы (copy)'), 'Удалить');
  await page.getByText('Вы действительно хотите удалить сценарий Без группы (copy)?').waitFor();
  await confirm();
  await page
    .locator('.ant-notification-notice')
    .filter({ has: page.getByText('Сценарий успешно удален', { exact: true }) })
    .waitFor();
  await card('Без группы (copy)').waitFor({ state: 'hidden' });
  check('a deleted scenario is gone from the backend', !(await byName('Без группы (copy)')));

  // The search goes into the address and returns to page 1; clearing it removes the key.
  await page.goto(`${base}/ui/scenarios/list?page=2&perPage=15`);
  await page.locator('.vorn-scenario-main').getByLabel('Поиск').fill('таймер');
  await until('the search in the address', async () => search().get('search') === 'таймер');
  await until('one card', async () => (await page.locator('.vorn-scenario-card').count()) === 1);
  check('typing a search sets page 1 and lists the matches', search().get('page') === '1');
  await page.locator('.vorn-scenario-main').getByLabel('Поиск').fill('');
  await until('no search in the address', async () => !search().has('search'));
  check('clearing the search removes the key', true);

  // The layout switch: list rows.
  await page.getByRole('button', { name: 'Список', exact: true }).click();
  await page.locator('.vorn-scenario-card--list').first().waitFor();
  const rowBox = await card('Долгий таймер').boundingBox();
  check('the list layout shows rows 60 px high', Math.round(rowBox.height) === 60, String(rowBox.height));
  await shoot('scenarios-list-rows', async () => {
    await page.getByRole('button', { name: 'Список', exact: true }).click();
    await page.locator('.vorn-scenario-card--list').first().waitFor();
  });

  // Launch and stop through the toggle; the card does not open.
  const listUrl = page.url();
  await card('Долгий таймер').getByRole('button', { name: 'Запустить' }).click();
  await toast('Сценарий успешно запущен').waitFor();
  await card('Долгий таймер').getByRole('button', { name: 'Остановить' }).waitFor({ timeout: 20000 });
  check(
    'a running scenario shows the stop icon with a busy indicator, and the click kept the list',
    page.url() === listUrl && (await card('Долгий таймер').locator('.ant-spin').count()) > 0,
  );
  check('the backend reports the run', (await byName('Долгий таймер'))?.status === 'RUNNING');
  await shoot('scenarios-running', () =>
    card('Долгий таймер').getByRole('button', { name: 'Остановить' }).waitFor({ timeout: 20000 }),
  );
  await card('Долгий таймер').getByRole('button', { name: 'Остановить' }).click();
  await toast('Сценарий успешно остановлен').waitFor();
  await card('Долгий таймер').getByRole('button', { name: 'Запустить' }).waitFor({ timeout: 20000 });
  const history = (await api('GET', `/core/scenarios/history/${timer.id}`)).json;
  check(
    'the stop cancels the run',
    page.url() === listUrl && JSON.stringify(history).includes('"CANCELED"'),
    JSON.stringify(history),
  );
  check(
    'the web card menu offers "Поделиться"',
    await (async () => {
      await clickUntil(
        () => card('Долгий таймер').getByRole('button', { name: 'Действия' }).click(),
        page.getByRole('menuitem', { name: 'Поделиться' }),
      );
      const items = await page.locator('.ant-dropdown:visible .ant-dropdown-menu-item').allTextContents();
      await page.keyboard.press('Escape');
      return (
        items.join('|') ===
        'Поделиться|Расписание Функция не поддерживается|Изменить|История запуска|Версии|Скопировать|Добавить в избранное|Удалить'
      );
    })(),
  );

  // Schedules: the backend does not offer them, so the item is disabled with its note and opens nothing.
  await clickUntil(
    () => card('Долгий таймер').getByRole('button', { name: 'Действия' }).click(),
    page.getByRole('menuitem', { name: 'Поделиться' }),
  );
  const scheduleItem = page.locator('.ant-dropdown:visible .ant-dropdown-menu-item').filter({ hasText: 'Расписание' });
  await scheduleItem.click({ force: true });
  await page.waitForTimeout(500);
  check(
    'the schedule item is disabled with the note that the function is not offered',
    (await scheduleItem.getAttribute('aria-disabled')) === 'true' &&
      ((await scheduleItem.textContent()) ?? '').includes('Функция не поддерживается'),
  );
  check(
    'the disabled schedule item opens no dialog, asks nothing and raises no error',
    !(await page.getByRole('dialog').filter({ hasText: 'Список расписаний' }).isVisible()) &&
      requests.filter((r) => new URL(r.url).pathname.includes('/schedule')).length === 0 &&
      (await toast('unimplemented').count()) === 0,
  );
  await page.screenshot({ path: `${outDir}/scenarios-schedule-not-offered.png` });
  await page.keyboard.press('Escape');

  // Groups: deleting an empty group at once, a group with scenarios only by force.
  await group('Бета').click();
  await menu(group('Бета'), 'Удалить');
  await page.getByText('Вы уверены, что хотите удалить группу сценариев Бета?').waitFor();
  await confirm();
  await toast('Группа сценариев успешно удалена').waitFor();
  await group('Бета').waitFor({ state: 'hidden' });
  check(
    'an empty group is deleted and the selection returns to "Все"',
    !(await groups()).some((g) => g.name === 'Бета') && !search().has('groupId'),
  );
  await menu(group('Альфа'), 'Удалить');
  await confirm();
  const force = page.getByRole('dialog').filter({ hasText: 'Удалить принудительно' });
  await force.waitFor();
  check(
    'a group with scenarios asks for forced deletion, its button disabled until the box is ticked',
    (await force
      .getByText(
        'Текущая группа содержит сценарии. Вы уверены, что хотите принудительно удалить группу сценариев Альфа?',
      )
      .isVisible()) && (await force.getByRole('button', { name: 'Подтвердить' }).isDisabled()),
  );
  await force.getByRole('checkbox', { name: 'Удалить принудительно' }).check();
  await shoot('scenarios-force-delete', async () => {
    await menu(group('Альфа'), 'Удалить');
    await confirm();
    await force.waitFor();
    await force.getByRole('checkbox', { name: 'Удалить принудительно' }).check();
  });
  await force.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Группа сценариев успешно удалена').waitFor();
  await group('Альфа').waitFor({ state: 'hidden' });
  const forcedCall = requestsTo('DELETE', `/core/scenarios/groups/${alpha.id}`).at(-1);
  check(
    'the forced deletion removes the group',
    !(await groups()).some((g) => g.name === 'Альфа') && new URL(forcedCall.url).searchParams.get('force') === 'true',
  );

  // Import of a scenario file as the export writes it.
  const file = {
    scenario: { ...(await byName('Долгий таймер')), id: undefined, name: 'Из файла', timeout: 'PT1M' },
    resources: { requests: [{ id: 4, name: 'r', updated: '2026-01-01T00:00:00Z' }], templates: {} },
  };
  await page.getByRole('button', { name: 'Импортировать сценарий' }).click();
  const drawer = page.locator('.ant-drawer').filter({ hasText: 'Импортировать сценарий' });
  await drawer.waitFor();
  await drawer.locator('input[type=file]').setInputFiles({
    name: 'bad.json',
    mimeType: 'application/json',
    buffer: Buffer.from(JSON.stringify({ scenario: {}, resources: { requests: [] } })),
  });
  await drawer.getByText('Недопустимое содержание файла').waitFor();
  check(
    'a file whose resources lack templates is refused and cannot be imported',
    await drawer.getByRole('button', { name: 'Подтвердить' }).isDisabled(),
  );
  await drawer.getByRole('button', { name: 'Удалить' }).click();
  await drawer.locator('input[type=file]').setInputFiles({
    name: 'scenario.json',
    mimeType: 'application/json',
    buffer: Buffer.from(JSON.stringify(file)),
  });
  await until('the name from the file', async () => (await drawer.getByLabel('Имя').inputValue()) === 'Из файла');
  check('a valid file fills the name and the timeout', (await drawer.getByLabel('Тайм-аут').inputValue()) === 'PT1M');
  await shoot('scenarios-import', async () => {
    await page.getByRole('button', { name: 'Импортировать сценарий' }).click();
    await drawer.locator('input[type=file]').setInputFiles({
      name: 'scenario.json',
      mimeType: 'application/json',
      buffer: Buffer.from(JSON.stringify(file)),
    });
    await until('the name from the file', async () => (await drawer.getByLabel('Имя').inputValue()) === 'Из файла');
  });
  await drawer.getByLabel('Имя').fill(' Импортированный ');
  await drawer.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Сценарий успешно импортирован').waitFor();
  await card('Импортированный').waitFor();
  const imported = await byName('Импортированный');
  const importCall = JSON.parse(
    requestsTo('POST', '/core/scenarios/')
      .filter((r) => r.url.includes('/import'))
      .at(-1).body,
  );
  check(
    "the import stores the scenario under the form's name with the file's document",
    imported?.timeout === 'PT1M' && JSON.stringify(imported?.schema).includes('"TIMER"'),
    JSON.stringify(imported),
  );
  check(
    'the import sends the form\'s name and the requests without "updated"',
    importCall.scenario.name === 'Импортированный' &&
      importCall.resources.requests[0].updated === undefined &&
      importCall.resources.requests[0].name === 'r',
    JSON.stringify(importCall),
  );

  // The card opens the designer, where the section's header is not shown; the history item
  // hands the name over.
  await card('Долгий таймер').click();
  await until('the designer route', async () => new URL(page.url()).pathname === `/ui/scenarios/list/${timer.id}`);
  await nav.waitFor({ state: 'hidden' });
  check('a card click opens the designer without the section header', true);
  await page.goBack();
  await menu(card('Долгий таймер'), 'История запуска');
  await until(
    'the history route',
    async () => new URL(page.url()).pathname === `/ui/scenarios/list/${timer.id}/history`,
  );
  await nav.waitFor({ state: 'hidden' });
  const historyState = await page.evaluate(() => window.history.state?.usr);
  check(
    '"История запуска" passes the scenario\'s name, and its page has no section header',
    historyState?.scenarioName === 'Долгий таймер',
  );

  // Versions: each save records one; the actual one is marked; a row opens the designer on it.
  await api('PUT', '/core/scenarios', { ...(await byName('Долгий таймер')), timeout: 'PT2H' });
  await page.goto(`${base}/ui/scenarios/list?page=1&perPage=15`);
  await menu(card('Долгий таймер'), 'Версии');
  await until(
    'the versions route',
    async () => new URL(page.url()).pathname === `/ui/scenarios/list/${timer.id}/versions`,
  );
  const versions = (await api('GET', `/core/scenarios/versions/${timer.id}?page=1&perPage=20`)).json.versions;
  const rows = page.locator('.ant-table-tbody tr.ant-table-row');
  const versionRow = (id) => rows.filter({ has: page.locator('td:first-child', { hasText: new RegExp(`^${id}$`) }) });
  await until('the version rows', async () => (await rows.count()) === versions.length);
  const actual = versions.find((v) => v.actualVersion);
  const older = versions.find((v) => !v.actualVersion);
  check(
    'the versions page lists the saved versions with the actual one marked, under its header',
    versions.length >= 2 &&
      (await page.getByRole('heading').filter({ hasText: 'Версии' }).isVisible()) &&
      (await versionRow(actual.id).locator('.vorn-version-dot').count()) === 1 &&
      !(await nav.isVisible()),
    JSON.stringify(versions),
  );
  check(
    'the header links to the designer and the list',
    (await page.getByRole('link', { name: 'Долгий таймер' }).getAttribute('href')) ===
      `/ui/scenarios/list/${timer.id}` &&
      (await page.getByRole('link', { name: 'Сценарии' }).getAttribute('href')) === '/ui/scenarios/list',
  );
  await shoot('scenarios-versions', () => rows.first().waitFor());
  // Making the older version the actual one moves the mark.
  await api('POST', `/core/scenarios/versions/${timer.id}/${older.id}`);
  await page.reload();
  await versionRow(older.id).locator('.vorn-version-dot').waitFor();
  check('the restored version is marked actual', (await page.locator('.vorn-version-dot').count()) === 1);
  await menu(versionRow(older.id), 'Удалить');
  await page.getByText(`Вы уверены, что хотите удалить версию ${older.id}?`).waitFor();
  await confirm();
  await toast('400 Неверный запрос').first().waitFor();
  check("the deletion of a version ends in the backend's error", (await rows.count()) === versions.length);
  await versionRow(older.id).locator('td').nth(1).click();
  await until('the designer route', async () => new URL(page.url()).pathname === `/ui/scenarios/list/${timer.id}`);
  const versionState = await page.evaluate(() => window.history.state?.usr);
  check('a version row opens the designer with the version id', versionState?.versionId === older.id);

  // Connections: add, edit, delete.
  await page.goto(`${base}/ui/scenarios/list`);
  await nav.getByRole('link', { name: 'Соединения' }).click();
  await page.getByText('Нет данных для отображения').waitFor();
  // The page writes its defaults into the address once it has shown.
  check(
    'the connections page writes its page and size',
    await until(
      'the connections address',
      async () =>
        new URL(page.url()).pathname === '/ui/scenarios/connections' &&
        search().get('perPage') === '15' &&
        (await nav.getByRole('link', { name: 'Соединения' }).getAttribute('class')) === 'active',
    ).catch(() => false),
  );
  await page.getByRole('button', { name: 'Добавить соединение' }).click();
  const addConn = dialog('Добавить соединение');
  await addConn.getByLabel('Имя').fill(' Склад ');
  await addConn.getByLabel('URL').fill('jdbc:postgresql://127.0.0.1:5432/stock');
  await addConn.getByLabel('Логин').fill('reader');
  await addConn.getByLabel('Пароль').fill('s3cret');
  check(
    'the URL field shows its placeholder and the password is masked',
    (await addConn.getByLabel('URL').getAttribute('placeholder')) === 'jdbc:postgresql://hostname:port/database_name' &&
      (await addConn.getByLabel('Пароль').getAttribute('type')) === 'password',
  );
  await addConn.getByRole('button', { name: 'Добавить' }).click();
  // Saving verifies: nothing answers on that port, so the notice names the database's reason.
  const unverified = toast('Соединение сохранено, но к базе данных не подключиться');
  await unverified.waitFor({ timeout: 15000 });
  check(
    'a saved connection that cannot be reached is reported with the reason, not as a success',
    /5432|connect|refused/i.test((await unverified.textContent()) ?? '') && (await toast('успешно').count()) === 0,
    await unverified.textContent(),
  );
  const connCard = page.locator('.vorn-connection-card').filter({ hasText: 'Склад' });
  await connCard.waitFor();
  const stored = (await api('GET', '/core/credentials/db')).json.items;
  check(
    'an added connection is listed right after the toast and stored trimmed',
    stored.length === 1 && stored[0].name === 'Склад' && stored[0].properties.login === 'reader',
    JSON.stringify(stored),
  );
  await shoot('scenarios-connections', () => connCard.waitFor());
  await menu(connCard, 'Изменить');
  const editConn = dialog('Изменить соединение');
  check(
    'the edit dialog is filled from the card, the password left empty',
    (await editConn.getByLabel('Имя').inputValue()) === 'Склад' &&
      (await editConn.getByLabel('URL').inputValue()) === 'jdbc:postgresql://127.0.0.1:5432/stock' &&
      (await editConn.getByLabel('Пароль').inputValue()) === '',
  );
  await editConn.getByLabel('Имя').fill('Склад 2');
  await editConn.getByLabel('URL').fill('jdbc:sqlite::memory:');
  await editConn.getByRole('button', { name: 'Сохранить' }).click();
  await toast('Соединение изменено и проверено').waitFor({ timeout: 15000 });
  await page.locator('.vorn-connection-card').filter({ hasText: 'Склад 2' }).waitFor();
  const put = JSON.parse(requestsTo('PUT', `/core/credentials/db/${stored[0].id}`).at(-1).body);
  check(
    'the change is stored and an untouched password is not sent (the stored one stays)',
    (await api('GET', '/core/credentials/db')).json.items[0].name === 'Склад 2' && !('password' in put.properties),
    JSON.stringify(put),
  );
  await menu(page.locator('.vorn-connection-card').filter({ hasText: 'Склад 2' }), 'Удалить');
  await toast('Соединение успешно удалено').waitFor();
  await page.getByText('Нет данных для отображения').waitFor();
  check('a connection is deleted at once', (await api('GET', '/core/credentials/db')).json.items.length === 0);
});
