#!/usr/bin/env node
// Browser test of the notification bell and page, the action histories, the management frame with
// its groups screen, and the profile, against the real backend. Notifications go into the scratch
// database (no operation of the API creates one); actions come from templates made through the
// API. Screenshots of every screen in both themes land in test-results/screens/.
import { outDir, runScreens } from './harness.mjs';

await runScreens('history', async ({ page, base, real, api, check, until, requests, requestsTo, toast, shoot }) => {
  const sql = (text) => real.sql(text);
  const addNotification = (subType, type, args, minutesAgo, unread = 1) =>
    sql(
      `INSERT INTO notifications (user_id, sender, sent_date, unread, type, sub_type, message_args) SELECT id, 'vorn', ` +
        `datetime('now', '-${minutesAgo} minutes'), ${unread}, '${type}', '${subType}', '${JSON.stringify(args)}' ` +
        `FROM users WHERE login = 'vorn-user'`,
    );
  const unreadIds = () =>
    sql('SELECT id FROM notifications WHERE unread = 1 ORDER BY id').split('\n').filter(Boolean).map(Number);

  // Seven unread notifications and one read one.
  addNotification('BROKER_AUTO_DISABLED', 'BROKERS', { brokerName: 'prod', brokerType: 'KAFKA' }, 1);
  addNotification(
    'SCENARIO_FAILED',
    'SCENARIOS',
    {
      scenarioName: 'nightly',
      errors: '[{"taskName":"send","errorMessage":"timeout"},{"taskName":"check","errorMessage":"no answer"}]',
    },
    2,
  );
  addNotification(
    'TEMPLATE_SHARED',
    'TEMPLATES',
    {
      login: 'anna',
      templateName: 'order',
      topicName: 'orders',
      clusterName: 'prod',
      comment: 'look',
    },
    3,
  );
  for (let i = 4; i <= 7; i++) addNotification('SCENARIO_DONE', 'SCENARIOS', { scenarioName: `job-${i}` }, i);
  addNotification(
    'BROKER_STATUS_CHANGED',
    'BROKERS',
    { brokerName: 'old', brokerType: 'NATS', status: 'ERROR' },
    60,
    0,
  );

  // The bell: a dot while unread ones exist, a panel of at most five.
  await page.goto(`${base}/`);
  const bell = page.getByTestId('notifications-count');
  await bell.locator('.ant-badge-dot').waitFor({ timeout: 15000 });
  check('the bell carries a dot while unread notifications exist', true);
  await bell.getByRole('button').click();
  const panel = page.getByTestId('notifications-panel');
  await panel.waitFor();
  check('the bell lists five of seven unread notifications', (await panel.locator('.vorn-bell-item').count()) === 5);
  // The panel opens with an animation: the check waits for the title to be shown first.
  await panel.getByText('Брокер автоматически отключён').waitFor({ timeout: 10000 }).catch(() => {});
  check(
    'the bell shows the sub-type titles and how long ago',
    (await panel.getByText('Брокер автоматически отключён').isVisible()) &&
      (await panel.getByText(/назад/).count()) > 0,
  );
  await page.screenshot({ path: outDir + '/bell.png' });

  // Opening one from the bell shows the view dialog; closing it marks it read.
  const firstId = unreadIds().at(0);
  await panel.locator('.vorn-bell-item').first().click();
  await page.waitForURL('**/ui/notifications**');
  const dialog = page.getByRole('dialog').filter({ hasText: 'Просмотр уведомления' });
  await dialog.waitFor();
  check(
    'the view dialog shows the text',
    await dialog.getByText('Брокер prod(KAFKA) был автоматически отключен').isVisible(),
  );
  check(
    'the view dialog says when it was received',
    (await dialog.getByText(/^Получено \d\d\.\d\d\.\d{4} в \d\d:\d\d:\d\d$/).count()) === 1,
  );
  await dialog.getByRole('button', { name: 'Закрыть' }).first().click();
  await until('marked read', () => !unreadIds().includes(firstId)).then(
    () => check('closing the view marks the notification read in the backend', true),
    (e) => check('closing the view marks the notification read in the backend', false, String(e)),
  );

  // The page: defaults in the address, bold unread rows, expanding marks read.
  const url = new URL(page.url());
  check(
    'the page writes its defaults into the address',
    ['perPage=10', 'page=1', 'unreadOnly=false', 'oldestFirst=false'].every((p) => url.search.includes(p)),
    url.search,
  );
  const rows = page.locator('.ant-table-tbody tr.ant-table-row');
  await until('rows', async () => (await rows.count()) === 8);
  check('the table lists all eight notifications', true);
  // the list is fetched again once the viewed one is marked read
  const bold = page.locator('tr.vorn-row-bold');
  await until('bold rows', async () => (await bold.count()) === 6).catch(() => {});
  check('unread rows are bold', (await bold.count()) === 6, String(await bold.count()));
  const failedRow = rows.filter({ hasText: 'Сценарий завершился с ошибкой' });
  const failedId = Number(sql("SELECT id FROM notifications WHERE sub_type = 'SCENARIO_FAILED'").trim());
  await failedRow.click();
  await page.getByText('1. send: timeout').waitFor();
  check(
    'an expanded row shows the text with the task errors listed',
    await page.getByText('2. check: no answer', { exact: false }).isVisible(),
  );
  await until('expand marks read', () => !unreadIds().includes(failedId)).then(
    () =>
      check(
        'expanding an unread row marks it read',
        requestsTo('PUT', `/core/notifications/read/${failedId}`).length === 1,
      ),
    (e) => check('expanding an unread row marks it read', false, String(e)),
  );
  const before = requestsTo('PUT', '/core/notifications/read/').length;
  await failedRow.click();
  await failedRow.click();
  await page.waitForTimeout(500);
  check('expanding a read row sends nothing', requestsTo('PUT', '/core/notifications/read/').length === before);
  const shared = rows.filter({ hasText: 'С вами поделились шаблоном' });
  await shared.click();
  await page.getByText(/шаблоном с именем order для orders в брокере prod\. Комментарий: look/).waitFor();
  check('a comment is shown as "Комментарий: …"', true);
  await shoot('notifications', () => page.locator('.ant-table-tbody tr.ant-table-row').first().waitFor());

  // Filter by type, through the form, into the address and the request.
  await page.getByText('Фильтр', { exact: true }).click();
  const search = page.getByRole('form', { name: 'Фильтр' }).getByRole('button', { name: 'Поиск', exact: true });
  check('"Поиск" is disabled until the form changes', await search.isDisabled());
  await page.getByRole('combobox', { name: 'Тип уведомления' }).click();
  await page.locator('.ant-select-item-option').filter({ hasText: 'Брокеры' }).click();
  await page.keyboard.press('Escape');
  await search.click();
  await page.waitForURL(/types=BROKERS/);
  await until('filtered rows', async () => (await rows.count()) === 2);
  check(
    'the type filter reaches the address and the backend',
    requestsTo('GET', '/core/notifications').some((r) => r.url.includes('types=BROKERS')),
  );
  await page.screenshot({ path: outDir + '/notifications-filter.png' });
  await page.getByRole('form', { name: 'Фильтр' }).locator('button.ant-btn', { hasText: 'Очистить' }).click();
  await until('unfiltered rows', async () => (await rows.count()) === 8);
  check('"Очистить" removes the filter from the address', !page.url().includes('types='));

  // Search text, debounced, in the key q.
  await page.getByPlaceholder('Поиск').first().fill('job-5');
  await page.waitForURL(/q=job-5/);
  await until('searched rows', async () => (await rows.count()) === 1);
  check('the search goes into q and narrows the list', true);
  await page.getByPlaceholder('Поиск').first().fill('');
  await until('all rows again', async () => (await rows.count()) === 8);

  // Row menu: mark unread, delete after confirmation.
  await page.getByTestId(`notification-menu-${failedId}`).click();
  await page.getByRole('menuitem', { name: 'Пометить как непрочитанное' }).click();
  await until('unread again', () => unreadIds().includes(failedId));
  check('"Пометить как непрочитанное" marks it unread in the backend', true);
  await page.getByTestId(`notification-menu-${failedId}`).click();
  await page.getByRole('menuitem', { name: 'Удалить уведомление' }).click();
  await page.getByText('Вы действительно хотите удалить уведомление?').waitFor();
  await page.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Уведомление удалено').waitFor();
  check(
    'deleting asks first and removes the stored row',
    sql(`SELECT count(*) FROM notifications WHERE id = ${failedId}`).trim() === '0',
  );

  // Read all: nothing unread stays, the bell loses its dot.
  await page.getByRole('button', { name: 'Прочитать все' }).click();
  await toast('Все уведомления прочитаны').waitFor();
  await until('all read', () => unreadIds().length === 0);
  await bell.locator('.ant-badge-dot').waitFor({ state: 'detached' });
  check('"Прочитать все" reads every notification and the dot disappears', true);
  await bell.getByRole('button').click();
  await page.getByText('Нет непрочитанных уведомлений').waitFor();
  check('the empty bell says "Нет непрочитанных уведомлений"', true);
  await page.keyboard.press('Escape');

  // Actions: templates made through the API leave audit entries.
  for (const name of ['orders-a', 'orders-b']) {
    const r = await api('POST', `/core/templates/prod/orders?brokerType=KAFKA&templateName=${name}`);
    if (r.status !== 200) throw new Error(`addTemplate answered ${r.status}`);
  }
  const made = await api('POST', '/core/templates/prod/orders?brokerType=KAFKA&templateName=gone');
  await api('DELETE', `/core/templates/${made.json.id}`);
  await page.goto(`${base}/ui/actions`);
  const actionRows = page.locator('.ant-table-tbody tr.ant-table-row');
  await until('action rows', async () => (await actionRows.count()) === 4);
  check('recent actions write their defaults', page.url().includes('perPage=10') && page.url().includes('page=1'));
  check(
    'an action row shows type, title and the filled comment',
    await actionRows
      .filter({ hasText: 'Вы создали новый шаблон orders-a. Топик: orders. Брокер: prod' })
      .filter({ hasText: 'Создание шаблона' })
      .filter({ hasText: 'Шаблоны' })
      .isVisible(),
  );
  await shoot('actions', () => actionRows.first().waitFor());
  await page.getByRole('form', { name: 'Фильтр' }).getByRole('textbox', { name: 'Поиск' }).fill('orders-b');
  await page.getByRole('form', { name: 'Фильтр' }).getByRole('button', { name: 'Поиск', exact: true }).click();
  await until('searched actions', async () => (await actionRows.count()) === 1);
  check(
    'the action search goes into q and to the backend',
    page.url().includes('q=orders-b') &&
      requestsTo('GET', '/core/actions').some((r) => r.url.includes('search=orders-b')),
  );
  await page.getByRole('form', { name: 'Фильтр' }).locator('button.ant-btn', { hasText: 'Очистить' }).click();
  await until('unfiltered actions', async () => (await actionRows.count()) === 4);
  check('"Очистить" shows the unfiltered list at once', !page.url().includes('q='));

  // The management frame: the bare path lands on brokers-list with the tab bar.
  await page.goto(`${base}/ui/management`);
  await page.waitForURL('**/ui/management/brokers-list');
  const tabs = page.locator('nav.vorn-tabs a');
  await tabs.first().waitFor();
  check('the web build shows three tabs', (await tabs.allTextContents()).join('|') === 'Брокеры|Действия|Группы');
  check('the current tab carries is-active', (await page.locator('a.is-active').textContent()) === 'Брокеры');
  await tabs.filter({ hasText: 'Действия' }).click();
  await page.waitForURL('**/ui/management/all-users-actions**');
  await until('all actions', async () => (await actionRows.count()) === 4);
  check("every user's actions name the user", (await actionRows.filter({ hasText: 'vorn-user' }).count()) === 4);
  check(
    'the administrator wording names the acting user',
    await actionRows.filter({ hasText: 'Пользователь vorn-user: Вы создали новый шаблон orders-a' }).isVisible(),
  );
  check(
    'the request carries the page size 20',
    requestsTo('POST', '/core/actions/all').some((r) => r.url.includes('perPage=20')),
  );
  await shoot('all-actions', () => actionRows.first().waitFor());

  // Groups: the backend does not offer them, so the screen says so, asks nothing and raises nothing.
  await tabs.filter({ hasText: 'Группы' }).click();
  await page.waitForURL('**/ui/management/management-groups');
  await page.getByTestId('not-offered').waitFor();
  await page.waitForTimeout(500);
  check(
    'the groups screen notes that the function is not offered, its controls disabled',
    ((await page.getByTestId('not-offered').textContent()) ?? '').includes('Функция не поддерживается') &&
      (await page.getByRole('button', { name: 'Добавить группу' }).isDisabled()) &&
      (await page.getByRole('button', { name: 'Применить' }).isDisabled()),
  );
  check(
    'visiting the groups screen sends no group request and raises no error',
    requests.filter((r) => new URL(r.url).pathname.startsWith('/core/groups')).length === 0 &&
      (await page.locator('.ant-notification-notice').count()) === 0,
  );
  await shoot('groups', () => page.getByTestId('not-offered').waitFor());

  // Profile: own profile, the edit dialog's checks, the stored-nothing answer.
  await page.goto(`${base}/ui/profile`);
  await page.getByText('Контактная информация').waitFor();
  check('the profile shows "-" for empty values', (await page.getByTestId('profile-name').textContent()) === '-');
  await shoot('profile', () => page.getByText('Контактная информация').waitFor());
  await page.getByRole('button', { name: 'Изменить профиль' }).click();
  const edit = page.getByRole('dialog').filter({ hasText: 'Изменить профиль' });
  await edit.waitFor();
  await edit.getByRole('textbox', { name: 'email', exact: true }).fill('not-a-mail');
  await edit.getByRole('textbox', { name: 'мобильный телефон' }).fill('8912');
  await edit.getByRole('button', { name: 'Сохранить' }).click();
  await edit.getByText('Электронная почта недействительна').waitFor();
  await edit.getByText('Номер телефона недействителен').waitFor();
  check(
    'the edit dialog refuses a bad e-mail and a partial phone',
    requestsTo('PUT', '/core/user/profile/').length === 0,
  );
  await page.screenshot({ path: outDir + '/profile-edit.png' });
  await edit.getByRole('textbox', { name: 'email', exact: true }).fill('anna@example.org');
  await edit.getByRole('textbox', { name: 'мобильный телефон' }).fill('89121234567');
  check(
    'the phone mask fills to 15 characters',
    (await edit.getByRole('textbox', { name: 'мобильный телефон' }).inputValue()) === '8(912)123-45-67',
  );
  await edit.getByRole('textbox', { name: 'имя', exact: true }).fill(' Anna ');
  await edit.getByRole('button', { name: 'Сохранить' }).click();
  await until('profile request', () => requestsTo('PUT', '/core/user/profile/').length === 1);
  const profileBody = JSON.parse(requestsTo('PUT', '/core/user/profile/')[0].body ?? '{}');
  check(
    'saving sends the trimmed form',
    profileBody.name === 'Anna' &&
      profileBody.contacts?.personalMail === 'anna@example.org' &&
      profileBody.contacts?.number === '8(912)123-45-67',
    JSON.stringify(profileBody),
  );
  await edit.waitFor({ state: 'hidden' });
  check('a saved profile closes the dialog', true);

  // The avatar: a refused type, then a crop uploaded as two JPEG parts.
  await page.getByRole('button', { name: 'Изменить фото' }).click();
  const avatar = page.getByRole('dialog').filter({ hasText: 'Загрузка фото профиля' });
  await avatar.waitFor();
  await page
    .getByTestId('avatar-input')
    .setInputFiles({ name: 'a.bmp', mimeType: 'image/bmp', buffer: Buffer.from('BM') });
  await toast('Неподдерживаемый тип файла.').waitFor();
  check('a BMP is refused by its type', true);
  // A 400 × 300 PNG drawn in the page.
  const png = await page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 400;
    c.height = 300;
    const x = c.getContext('2d');
    x.fillStyle = '#3a7';
    x.fillRect(0, 0, 400, 300);
    x.fillStyle = '#f26b1d';
    x.fillRect(100, 50, 200, 200);
    return c.toDataURL('image/png').split(',')[1];
  });
  await page
    .getByTestId('avatar-input')
    .setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64') });
  await page.getByTestId('crop-box').waitFor();
  await page.waitForTimeout(300);
  await page.screenshot({ path: outDir + '/avatar-crop.png' });
  await avatar.getByRole('button', { name: 'Загрузить фото' }).click();
  await avatar.waitFor({ state: 'hidden' });
  const upload = requestsTo('POST', '/core/avatar');
  check('the avatar goes to /core/avatar, and the dialog closes on the answer', upload.length === 1);
});
