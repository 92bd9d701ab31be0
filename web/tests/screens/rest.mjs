#!/usr/bin/env node
// Browser test of the REST page against the real backend: the tree and its dialogs, the
// information panel, the request editor, and a send through the backend to a loopback HTTP
// server of the test's own, whose answer the response panel shows.
import { createServer } from 'node:http';
import { freePort } from '../smoke/real-backend.mjs';
import { clickUntil, motionsDone, outDir, runScreens } from './harness.mjs';

// The target of sent requests: answers JSON in the Windows Cyrillic code page, and records what
// reached it.
const received = [];
const targetPort = await freePort();
const target = createServer((req, res) => {
  let data = '';
  req.on('data', (c) => (data += c));
  req.on('end', () => {
    received.push({ method: req.method, url: req.url, headers: req.headers, body: data });
    if (req.url.startsWith('/missing')) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('nothing here');
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json; charset=windows-1251' });
    // {"name":"Привет","items":[1,2]} in windows-1251.
    const text = '{"name":"\u041f\u0440\u0438\u0432\u0435\u0442","items":[1,2]}';
    const bytes = Buffer.from(
      [...text].map((ch) => {
        const c = ch.charCodeAt(0);
        return c >= 0x410 && c <= 0x44f ? c - 0x410 + 0xc0 : c;
      }),
    );
    res.end(bytes);
  });
});
await new Promise((ok) => target.listen(targetPort, '127.0.0.1', ok));
const targetUrl = `http://127.0.0.1:${targetPort}`;

try {
  await runScreens('rest', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
    const shop = (await api('POST', '/core/rest/collections', { name: 'Магазин' })).json;
    await api('POST', '/core/rest/collections', { name: 'Пустая' });
    const folder = (await api('POST', `/core/rest/v1/folders/${shop.id}`)).json;
    await api('PUT', `/core/rest/folders/${shop.id}/${folder.id}/rename/Заказы`);
    const request = (await api('POST', `/core/rest/v1/requests/${shop.id}`, { name: 'Get users', type: 'REQUEST' }))
      .json;
    await api('PUT', '/core/rest/requests', { ...request, url: `${targetUrl}/users`, method: 'GET' });
    await api('POST', `/core/rest/v1/requests/${shop.id}?parentId=${folder.id}`, { name: 'В папке', type: 'REQUEST' });
    check(
      'the data is created through the API',
      !!shop?.id && !!folder?.id && !!request?.id,
      JSON.stringify({ shop, folder, request }),
    );

    await page.goto(`${base}/ui/rest`);
    await page.getByText('Выберите сущность для просмотра').waitFor();
    check('nothing selected shows the empty state', await page.getByText('детальной информации').isVisible());
    const row = (kind, name) => page.getByTestId(`rest-${kind}-${name}`);
    const dragRow = async (from, to) => {
      const a = await from.locator('.vorn-rest-row-name').boundingBox();
      const b = await to.locator('.vorn-rest-row-name').boundingBox();
      await page.mouse.move(a.x + 10, a.y + a.height / 2);
      await page.mouse.down();
      await page.mouse.move(a.x + 20, a.y + a.height / 2 + 4, { steps: 3 });
      await page.mouse.move(b.x + 10, b.y + b.height / 2, { steps: 8 });
      await page.mouse.up();
    };
    const menu = async (kind, name, item) => {
      await clickUntil(
        () => row(kind, name).getByRole('button', { name: 'menu' }).click(),
        page.getByRole('menuitem', { name: item }),
      );
      await page.getByRole('menuitem', { name: item }).click();
    };

    // The tree: expanding, the empty message, the folder's contents.
    await row('collection', 'Пустая').locator('.vorn-rest-chevron').click();
    await page.getByText('Эта коллекция пуста.').waitFor();
    check(
      'an empty collection offers to add a request',
      await page.getByRole('link', { name: 'Добавьте запрос' }).isVisible(),
    );
    await row('collection', 'Магазин').locator('.vorn-rest-chevron').click();
    await row('folder', 'Заказы').locator('.vorn-rest-chevron').click();
    await row('request', 'В папке').waitFor();
    check('an opened folder lists its request one level deeper', true);

    // The information panel and the description saved when the area loses focus.
    await row('folder', 'Заказы').click();
    await page.getByText('Информация о папке').waitFor();
    await page.getByRole('textbox', { name: 'Описание' }).fill('  Все заказы  ');
    await page.getByText('Информация о папке').click();
    await toast('Папка успешно обновлена').waitFor();
    const described = requestsTo('PUT', `/core/rest/folders/${shop.id}/${folder.id}/describe`);
    check(
      'the folder description is sent trimmed',
      described.length === 1 && new URL(described[0].url).searchParams.get('description') === 'Все заказы',
      described.map((r) => r.url).join(' '),
    );
    await row('collection', 'Магазин').click();
    await page.getByText('Информация о коллекции').waitFor();
    check('the collection panel shows its author', await page.getByTestId('rest-info').getByText('Автор').isVisible());
    await shoot('rest-info', async () => {
      await row('collection', 'Магазин').click();
      await page.getByText('Информация о коллекции').waitFor();
    });

    // The add dialog: the length limit, then a new collection.
    await page.getByRole('button', { name: 'Добавить коллекцию' }).click();
    const dialog = page.locator('.ant-modal').filter({ hasText: 'Добавить коллекцию' });
    await dialog.getByRole('textbox', { name: 'Имя коллекции' }).fill('x'.repeat(33));
    await dialog.getByText('Максимальная длина строки — 32 символов').waitFor();
    check('a name of 33 characters is refused', await dialog.getByRole('button', { name: 'Подтвердить' }).isDisabled());
    await dialog.getByRole('textbox', { name: 'Имя коллекции' }).fill('Склад');
    await dialog.getByRole('button', { name: 'Подтвердить' }).click();
    await toast('Коллекция успешно создана').waitFor();
    await row('collection', 'Склад').waitFor();
    check('the new collection shows in the tree', true);

    // Delete: an empty collection sends no force; a folder asks with its box.
    await menu('collection', 'Пустая', 'Удалить коллекцию');
    const del = page.locator('.ant-modal').filter({ hasText: 'Вы уверены, что хотите удалить коллекцию Пустая?' });
    await del.waitFor();
    check('an empty collection is deleted without the box', (await del.locator('.ant-checkbox').count()) === 0);
    await del.getByRole('button', { name: 'Удалить' }).click();
    await toast('Коллекция успешно удалена').waitFor();
    const deletedCollection = requestsTo('DELETE', '/core/rest/collections/');
    check(
      'no forceDelete for an empty collection',
      deletedCollection.length === 1 && !new URL(deletedCollection[0].url).searchParams.has('forceDelete'),
      deletedCollection.map((r) => r.url).join(' '),
    );
    const spare = (await api('POST', `/core/rest/v1/folders/${shop.id}`)).json;
    await page.reload();
    await row('collection', 'Магазин').locator('.vorn-rest-chevron').click();
    await menu('folder', spare.name, 'Удалить папку');
    const delFolder = page
      .locator('.ant-modal')
      .filter({ hasText: `Вы уверены, что хотите удалить папку ${spare.name}?` });
    await delFolder.getByText('Удалить папку содержащую запросы').click();
    check('an unticked box disables the delete', await delFolder.getByRole('button', { name: 'Удалить' }).isDisabled());
    await delFolder.getByText('Удалить папку содержащую запросы').click();
    await delFolder.getByRole('button', { name: 'Удалить' }).click();
    await toast('Папка успешно удалена').waitFor();
    const deletedFolder = requestsTo('DELETE', `/core/rest/folders/${shop.id}/${spare.id}`);
    check(
      'a folder is deleted with forceDelete=true',
      deletedFolder.length === 1 && new URL(deletedFolder[0].url).searchParams.get('forceDelete') === 'true',
    );

    // The request editor: the URL and the query rows in step.
    await row('request', 'Get users').click();
    const editor = page.getByTestId('rest-editor');
    const url = editor.getByRole('textbox', { name: 'Введите URL-адрес' });
    await until('the stored URL', async () => (await url.inputValue()) === `${targetUrl}/users`);
    await url.fill(`${targetUrl}/users?a=1&b=2`);
    const params = page.getByTestId('rest-params');
    check(
      'two enabled query rows follow the URL',
      (await params.getByRole('textbox', { name: 'key-1' }).inputValue()) === 'b' &&
        (await params.getByRole('checkbox', { name: 'enabled-1' }).isChecked()),
    );
    await params.getByRole('checkbox', { name: 'enabled-1' }).uncheck();
    check(
      'switching off b rebuilds the URL',
      (await url.inputValue()) === `${targetUrl}/users?a=1`,
      await url.inputValue(),
    );
    check('the row of b stays', (await params.getByRole('textbox', { name: 'key-1' }).inputValue()) === 'b');

    // Authorization: a required field keeps send and save disabled.
    await editor.getByRole('tab', { name: 'Авторизация' }).click();
    await editor.getByRole('combobox', { name: 'Тип авторизации' }).click();
    await page.locator('.ant-select-dropdown:visible .ant-select-item-option').filter({ hasText: 'BASIC' }).click();
    await editor.getByText('Имя пользователя обязательно').waitFor();
    check('a missing user name disables sending', await editor.getByRole('button', { name: 'Отправить' }).isDisabled());
    check('the address follows the tab', page.url().endsWith('/ui/rest/authorization'), page.url());
    await editor.getByRole('textbox', { name: 'Имя пользователя' }).fill(' alice ');
    await editor.getByLabel('Пароль').fill('secret');
    await editor.getByRole('tab', { name: 'Заголовки' }).click();
    await editor.getByText('Показать заголовки по-умолчанию').click();
    check(
      'the default headers show the computed authorization',
      await page
        .getByTestId('rest-default-headers')
        .getByText(`Basic ${Buffer.from('alice:secret').toString('base64')}`)
        .isVisible(),
    );
    await editor.getByRole('button', { name: 'Сохранить' }).click();
    await toast('Запрос успешно сохранен').waitFor();
    const kept = (await api('GET', `/core/rest/request/${request.id}`)).json;
    check(
      'the backend keeps the URL, the rows and the trimmed user name',
      kept.url === `${targetUrl}/users?a=1` &&
        kept.httpParams?.length === 2 &&
        kept.httpParams[1].enabled === false &&
        kept.authorization?.username === 'alice',
      JSON.stringify(kept),
    );

    // Sending through the backend to the fixture, and the answer.
    await editor.getByRole('button', { name: 'Отправить' }).click();
    await toast('Запрос успешно отправлен').waitFor();
    const hit = received.at(-1);
    check(
      'the target got the query and the authorization',
      // The backend adds the enabled rows to the query the URL already holds.
      new URL(hit?.url ?? '/', targetUrl).searchParams.getAll('a').includes('1') &&
        !new URL(hit?.url ?? '/', targetUrl).searchParams.has('b') &&
        hit?.headers.authorization === `Basic ${Buffer.from('alice:secret').toString('base64')}`,
      JSON.stringify(hit),
    );
    const response = page.getByTestId('rest-response');
    check('the status is 200', (await response.getByTestId('rest-status').textContent()) === '200');
    const statusColour = await response.getByTestId('rest-status').evaluate((e) => getComputedStyle(e).color);
    check('a 2xx status is green', /rgb\(82, 196, 26\)/.test(statusColour), statusColour);
    await until('the decoded body', async () =>
      (await response.getByTestId('rest-answer-body').textContent())?.includes('Привет'),
    );
    check('the body is decoded in windows-1251 and indented', true);
    // At 1400×860 the answer takes the height the form leaves free, the body the panel's height.
    const viewer = response.getByTestId('rest-answer-body').locator('.monaco-editor');
    let seen = 0;
    await until('the body laid out', async () => {
      const [pane, body] = [await response.boundingBox(), await viewer.boundingBox()];
      seen = pane && body ? Math.round(Math.min(pane.y + pane.height, body.y + body.height) - body.y) : 0;
      return seen >= 280;
    }).catch(() => {});
    check('the answer body shows at least 280 px of lines', seen >= 280, String(seen));
    await shoot('rest-request', async () => {
      await row('collection', 'Магазин').locator('.vorn-rest-chevron').click();
      await row('request', 'Get users').click();
      await editor.getByRole('button', { name: 'Отправить' }).click();
      await toast('Запрос успешно отправлен').last().waitFor();
      await until('the body', async () =>
        (await response.getByTestId('rest-answer-body').textContent())?.includes('Привет'),
      );
    });
    await response.getByRole('combobox', { name: 'Формат' }).click();
    await page.locator('.ant-select-dropdown:visible .ant-select-item-option').filter({ hasText: 'XML' }).click();
    await until('the XML body', async () =>
      (await response.getByTestId('rest-answer-body').textContent())?.includes('<root>'),
    );
    check(
      'the answer converts to XML',
      (await response.getByTestId('rest-answer-body').textContent()).includes('items_item_0'),
    );

    // Storing the answer under the request's name.
    await response.getByRole('button', { name: 'Сохранить ответ' }).click();
    await toast('Ответ успешно сохранен').waitFor();
    const storedList = (await api('GET', `/core/rest/${request.id}/response`)).json;
    check(
      'the stored answer is named after the request',
      storedList?.[0]?.name === 'Get users(1)',
      JSON.stringify(storedList),
    );

    // A send that cannot reach its target: the reason in the answer panel, the old answer gone.
    const sentUrl = await url.inputValue();
    await url.fill('http://127.0.0.1:1/users?a=1');
    await editor.getByRole('button', { name: 'Отправить' }).click();
    const failure = page.getByTestId('rest-send-failure');
    await failure.waitFor({ timeout: 15000 });
    check(
      'an unreachable target shows the reason where the answer was, and no old answer',
      /Failed to connect/.test(await failure.textContent()) && (await response.count()) === 0,
      await failure.textContent(),
    );
    await url.fill(sentUrl);
    await editor.getByRole('button', { name: 'Сохранить' }).click();
    await toast('Запрос успешно сохранен').last().waitFor();

    // A stored response shows its request and answer; its form has three tabs.
    await page.reload();
    await row('collection', 'Магазин').locator('.vorn-rest-chevron').click();
    await row('request', 'Get users').locator('.vorn-rest-chevron').click();
    await row('response', 'Get users(1)').click();
    await until(
      'the stored status',
      async () =>
        (await response
          .getByTestId('rest-status')
          .textContent()
          .catch(() => '')) === '200',
    );
    const tabs = await editor.getByRole('tab').allTextContents();
    check(
      'a stored response shows the tabs Параметры, Заголовки, Тело',
      tabs.join('|') === 'Параметры|Заголовки|Тело',
      tabs.join('|'),
    );

    // Favorites, export naming and import.
    await menu('collection', 'Магазин', 'Добавить в избранное');
    await toast('Коллекция добавлена в избранное').waitFor();
    await row('collection', 'Магазин').locator('.vorn-rest-star').waitFor();
    check('a favorite collection shows its star', true);
    const downloads = [];
    page.on('download', (d) => downloads.push(d));
    // Each hover and click once the menus stand still: a submenu closes again when the entry it
    // opened from moves away from the mouse.
    const exportEntry = page.getByRole('menuitem', { name: 'Экспортировать коллекцию' });
    for (let i = 0; i < 4 && downloads.length === 0; i++) {
      await page.keyboard.press('Escape');
      await motionsDone(page);
      await clickUntil(() => row('collection', 'Магазин').getByRole('button', { name: 'menu' }).click(), exportEntry);
      await motionsDone(page);
      await exportEntry.hover();
      const item = page.getByRole('menuitem', { name: 'OPENAPI' });
      try {
        await item.waitFor({ timeout: 3000 });
        await motionsDone(page);
        await item.click({ timeout: 3000 });
        // The export is asked of the backend first: a loaded machine may take a while.
        await until('the download', () => downloads[0], 8000);
      } catch {
        /* the submenu closed before the click; open it again */
      }
    }
    const file = await until('the download', () => downloads[0]);
    check(
      'an OPENAPI export is named with ".yaml"',
      file.suggestedFilename() === 'Магазин.yaml',
      file.suggestedFilename(),
    );
    await toast('Коллекция успешно экспортирована').waitFor();
    await page.getByRole('button', { name: 'Импортировать коллекцию' }).click();
    const panel = page.getByTestId('rest-import');
    await panel.waitFor();
    const postman = {
      info: { name: 'Доставка', schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' },
      item: [{ name: 'Ping', request: { method: 'GET', url: `${targetUrl}/ping` } }],
    };
    await panel.locator('input[type=file]').setInputFiles({
      name: 'delivery.json',
      mimeType: 'application/json',
      buffer: Buffer.from(JSON.stringify(postman)),
    });
    await until(
      'the name from the file',
      async () => (await panel.getByRole('textbox', { name: 'Имя' }).inputValue()) === 'delivery',
    );
    check('the import name is the file name without ".json"', true);
    await page.waitForTimeout(800);
    await page.screenshot({ path: `${outDir}/rest-import-light.png` });
    await page.locator('.ant-drawer').getByRole('button', { name: 'Подтвердить' }).click();
    await toast('Коллекция успешно импортирована').waitFor();
    await row('collection', 'delivery').waitFor();
    const imported = requestsTo('POST', '/core/rest/collections/import');
    check(
      'the import names its type and collection',
      imported.length === 1 &&
        new URL(imported[0].url).searchParams.get('type') === 'POSTMAN' &&
        new URL(imported[0].url).searchParams.get('collectionName') === 'delivery',
      imported.map((r) => r.url).join(' '),
    );

    await row('request', 'Get users').click();
    await until('the URL', async () => (await url.inputValue()) !== '');
    // Repeated send: three iterations, the totals and the entries.
    const before = received.length;
    await editor.locator('.ant-dropdown-trigger').click();
    await page.getByRole('menuitem', { name: 'Множественная отправка' }).click();
    const multiForm = page.getByTestId('rest-multi-form');
    await multiForm.getByRole('spinbutton', { name: 'Количество итераций' }).fill('3');
    await multiForm.getByRole('textbox', { name: 'Задержка' }).fill('10');
    await page.locator('.ant-drawer').filter({ has: multiForm }).getByRole('button', { name: 'Отправить' }).click();
    await page.getByTestId('rest-iteration-3').waitFor();
    check('three iterations reached the target', received.length - before === 3, String(received.length - before));
    check('the results count three iterations', (await page.getByTestId('rest-multi-count').textContent()) === '3');
    const multiSent = requestsTo('POST', '/core/rest/request/multiple');
    check(
      'the repeated send names its iterations and delay',
      multiSent.length === 1 &&
        new URL(multiSent[0].url).searchParams.get('iterations') === '3' &&
        // "10" is 10 ms for the results view and is sent as the backend reads it.
        new URL(multiSent[0].url).searchParams.get('delay') === '10ms',
      multiSent.map((r) => r.url).join(' '),
    );
    await page.waitForTimeout(500);
    await page.screenshot({ path: `${outDir}/rest-multi-light.png` });
    await page.getByRole('button', { name: 'Назад' }).click();
    await editor.waitFor();

    // A 404 shows in orange.
    await url.fill(`${targetUrl}/missing`);
    await editor.getByRole('button', { name: 'Отправить' }).click();
    await until('404', async () => (await response.getByTestId('rest-status').textContent()) === '404');
    const orange = await response.getByTestId('rest-status').evaluate((e) => getComputedStyle(e).color);
    check('a 4xx status is orange', /rgb\(250, 140, 22\)/.test(orange), orange);

    // Placeholders: marked in the URL, kept in step with the request variables, a pop-over with
    // their kind and value, a new one inserted at the cursor; saved as the request's parameters.
    const drafts = (await api('POST', '/core/rest/collections', { name: 'Черновики' })).json;
    const vars = (await api('POST', `/core/rest/v1/requests/${drafts.id}`, { name: 'Переменные', type: 'REQUEST' })).json;
    await page.reload();
    await row('collection', 'Черновики').locator('.vorn-rest-chevron').click();
    await row('request', 'Переменные').click();
    await editor.getByTestId('rest-request-name').filter({ hasText: 'Переменные' }).waitFor();
    await url.fill(`${targetUrl}/users/{{userId}}?q={{term}}`);
    await until('two marks', async () => (await editor.locator('.vorn-rest-mark').count()) === 2);
    const mark = editor.locator('.vorn-rest-mark').first();
    const markBox = await mark.boundingBox();
    await page.mouse.move(markBox.x + markBox.width / 2, markBox.y + markBox.height / 2);
    const pop = page.locator('.ant-popover:visible').filter({ hasText: 'Переменная пути' });
    await pop.waitFor();
    await page.waitForTimeout(400);
    await page.screenshot({ path: `${outDir}/rest-placeholder-light.png` });
    check(
      'a new placeholder is a DEFAULT variable without a global parameter',
      (await pop.textContent()).includes('Глобальный параметр не найден'),
      await pop.textContent(),
    );
    await page.mouse.move(0, 0);
    await url.click();
    await page.keyboard.press('End');
    await editor.getByRole('button', { name: 'Вставить параметр в шаблон' }).click();
    await until('the inserted placeholder', async () => (await url.inputValue()).endsWith('{{param-1}}'));
    check('a new variable is inserted at the cursor', true);
    await url.fill(`${targetUrl}/users/{{userId}}{{param-1}}`);
    await editor.getByRole('button', { name: 'Сохранить' }).click();
    await toast('Запрос успешно сохранен').last().waitFor();
    const withVars = (await api('GET', `/core/rest/request/${vars.id}`)).json;
    check(
      'the variables follow the placeholders: a removed one goes',
      JSON.stringify((withVars.params ?? []).map((p) => [p.key, p.value?.type])) ===
        JSON.stringify([
          ['userId', 'DEFAULT'],
          ['param-1', 'DEFAULT'],
        ]),
      JSON.stringify(withVars.params),
    );

    // A form-data file row, the raw conversion, the cipher suites and the script help.
    await editor.getByRole('tab', { name: 'Тело' }).click();
    await editor.getByRole('tab', { name: 'form-data' }).click();
    const formData = editor.getByTestId('rest-form-data');
    await formData.getByRole('button', { name: 'Добавить' }).click();
    await formData.getByRole('button', { name: 'file-value-0' }).click();
    await formData.locator('input[type=file]').setInputFiles({
      name: 'note.txt',
      mimeType: '',
      buffer: Buffer.from('hello'),
    });
    await formData.getByText('note.txt').waitFor();
    await formData.getByRole('checkbox', { name: 'enabled-0' }).check();
    await formData.getByRole('textbox', { name: 'key-0' }).fill('upload');
    await editor.getByRole('button', { name: 'Сохранить' }).click();
    await toast('Запрос успешно сохранен').last().waitFor();
    const withFile = (await api('GET', `/core/rest/request/${vars.id}`)).json;
    const part = withFile.body?.data?.[0];
    check(
      'a form-data file row is stored with its name, type and base64 bytes',
      withFile.body?.type === 'FORM_DATA' &&
        part?.type === 'FILE' &&
        part?.value?.fileName === 'note.txt' &&
        part?.value?.contentType === 'text/plain' &&
        part?.value?.bytes === Buffer.from('hello').toString('base64'),
      JSON.stringify(withFile.body),
    );
    await editor.getByRole('tab', { name: 'raw' }).click();
    const rawBody = editor.getByTestId('rest-raw-body');
    await rawBody.locator('.monaco-editor').click();
    await page.keyboard.type('{"a": 1');
    await editor.getByRole('combobox', { name: 'Формат' }).click();
    await page.locator('.ant-select-dropdown:visible .ant-select-item-option').filter({ hasText: 'JSON' }).first().click();
    await editor.getByRole('button', { name: 'Конвертировать' }).click();
    await until('the XML text', async () => (await rawBody.locator('.view-lines').textContent())?.includes('<a>1</a>'));
    check(
      'JSON converts to XML and the format follows',
      (await editor.getByRole('combobox', { name: 'Формат' }).locator('xpath=../..').textContent()).includes('XML'),
    );
    await editor.getByRole('tab', { name: 'Скрипт' }).click();
    await editor.getByRole('img', { name: 'Скрипты запроса' }).hover();
    await page.getByTestId('rest-script-help').waitFor();
    check(
      'the script help names the request and response objects',
      (await page.getByTestId('rest-script-help').textContent()).includes('request.httpParams') &&
        (await page.getByTestId('rest-script-help').textContent()).includes('vorn.binaryToText'),
    );
    await page.mouse.move(0, 0);
    await editor.getByRole('tab', { name: 'Настройки' }).click();
    await editor.getByRole('combobox', { name: 'Наборы шифров' }).click();
    await page.keyboard.type('Выбрать');
    await page.locator('.ant-select-dropdown:visible .ant-select-item-option').filter({ hasText: 'Выбрать все' }).click();
    await page.keyboard.press('Escape');
    await editor.getByRole('button', { name: 'Сохранить' }).click();
    await toast('Запрос успешно сохранен').last().waitFor();
    const withSuites = (await api('GET', `/core/rest/request/${vars.id}`)).json;
    check(
      'select-all picks the 44 cipher suites, saved with the request',
      withSuites.settings?.ssl?.cipherSuites?.length === 44 &&
        withSuites.settings.ssl.cipherSuites.includes('TLS_DHE_DSS_WITH_AES_128_CBC_SHA'),
      JSON.stringify(withSuites.settings),
    );

    // Sending from the interface: the settings cannot change, the backend sends nothing, a GET
    // carries no body. The page's content policy lets it reach its own origin only, which is
    // the target.
    await editor.getByTestId('rest-send-mode').click();
    await editor.getByRole('button', { name: 'Запрос будет выполнен из браузера, без отправки на сервер' }).waitFor();
    check('in interface mode the settings are disabled', await editor.getByRole('switch').first().isDisabled());
    await editor.getByRole('tab', { name: 'Тело' }).click();
    await page.getByRole('combobox', { name: 'method' }).click();
    await page.locator('.ant-select-dropdown:visible .ant-select-item-option').filter({ hasText: 'GET' }).first().click();
    await url.fill(`${base}/health?from=interface`);
    const backendSends = requestsTo('POST', '/core/rest/request').length;
    await editor.getByRole('button', { name: 'Отправить' }).click();
    await toast('Запрос успешно отправлен').last().waitFor();
    await until('the status', async () => (await response.getByTestId('rest-status').textContent()) === '200');
    const direct = requestsTo('GET', '/health').filter((r) => r.url.includes('from=interface'));
    check(
      'the interface sent the GET itself, without a body',
      direct.length === 1 &&
        !direct[0].body &&
        requestsTo('POST', '/core/rest/request').length === backendSends,
      JSON.stringify(direct),
    );
    await page.screenshot({ path: `${outDir}/rest-interface-light.png` });
    await editor.getByTestId('rest-send-mode').click();
    await editor.getByRole('button', { name: 'Отмена' }).click();

    // Moving by dragging: a request from a folder to the top of its collection, then a move to
    // another collection, which the backend refuses and the tree undoes.
    const inFolder = (await api('GET', `/core/rest/v1/folders/${shop.id}?folderId=${folder.id}`)).json[0];
    await page.reload();
    await row('collection', 'Магазин').locator('.vorn-rest-chevron').click();
    await row('folder', 'Заказы').locator('.vorn-rest-chevron').click();
    await dragRow(row('request', 'В папке'), row('collection', 'Магазин'));
    await toast('Запрос успешно перемещён').waitFor();
    const moved = requestsTo('PATCH', `/core/rest/v1/request/${inFolder.id}`);
    check(
      'the move names the collection and the top of it',
      moved.length === 1 &&
        new URL(moved[0].url).searchParams.get('collectionId') === String(shop.id) &&
        !new URL(moved[0].url).searchParams.has('targetParentId'),
      moved.map((r) => r.url).join(' '),
    );
    const shopAfter = (await api('GET', '/core/rest/collections')).json.find((c) => c.id === shop.id);
    check(
      'the backend holds the request at the top',
      shopAfter.content?.some((i) => i.id === inFolder.id),
    );
    await page.getByText('Эта папка пуста.').waitFor();
    check('the folder shows empty and the request sits at the top', await row('request', 'В папке').isVisible());
    // Back into the folder through the zone at its top, near the left edge where zones weigh most.
    {
      const a = await row('request', 'В папке').locator('.vorn-rest-row-name').boundingBox();
      const zone = await page.getByTestId('rest-zone-folder-Заказы').boundingBox();
      await page.mouse.move(a.x + 10, a.y + a.height / 2);
      await page.mouse.down();
      await page.mouse.move(a.x + 20, a.y + a.height / 2 + 4, { steps: 3 });
      await page.mouse.move(zone.x + 8, zone.y + zone.height / 2, { steps: 8 });
      await page.getByTestId('rest-zone-folder-Заказы').and(page.locator('.vorn-rest-dropzone-target')).waitFor();
      await page.mouse.up();
    }
    await toast('Запрос успешно перемещён').last().waitFor();
    const intoFolder = requestsTo('PATCH', `/core/rest/v1/request/${inFolder.id}`);
    check(
      'a drop on the folder zone moves the request into the folder',
      intoFolder.length === 2 &&
        new URL(intoFolder[1].url).searchParams.get('targetParentId') === String(folder.id),
      intoFolder.map((r) => r.url).join(' '),
    );
    await dragRow(row('request', 'Get users'), row('collection', 'Склад'));
    await until(
      'the refused move',
      async () => requestsTo('PATCH', `/core/rest/v1/request/${request.id}`).length === 1,
    );
    await page.locator('.ant-notification-notice').filter({ hasNotText: 'Успех' }).first().waitFor();
    check('a refused move leaves the request where it was', await row('request', 'Get users').isVisible());
    // A request dropped where it already is sends nothing.
    await dragRow(row('request', 'Get users'), row('collection', 'Магазин'));
    await page.waitForTimeout(500);
    check('a drop on its own place sends nothing', requestsTo('PATCH', '/core/rest/v1/request/').length === 3);

    // "Добавьте запрос" in an empty collection adds a request and opens it at once.
    await api('POST', '/core/rest/collections', { name: 'Новая' });
    await page.reload();
    await row('collection', 'Новая').locator('.vorn-rest-chevron').click();
    await page.getByRole('link', { name: 'Добавьте запрос' }).click();
    await toast('Запрос успешно создан').last().waitFor({ timeout: 15000 });
    await page.getByPlaceholder('Введите URL-адрес').first().waitFor({ timeout: 10000 });
    check(
      'a request added from the empty collection opens in the editor',
      (await page.getByPlaceholder('Введите URL-адрес').first().isVisible()) && (await row('request', 'New request').isVisible()),
    );
    await page.screenshot({ path: `${outDir}/rest-added-request.png` });
  });
} finally {
  target.close();
}
