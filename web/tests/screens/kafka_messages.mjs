#!/usr/bin/env node
// Browser test of a Kafka topic's messages tab against the real backend on our Kafka test broker:
// the page read with its address, the status line, previews, column settings stored in the user's
// table settings, the extended filter (partitions, offset checks), message details, the live tail
// showing records produced during the test, the send panel with its header check, and the marks of
// records not shown as stored (not UTF-8; cut for their length). Once an
// entry's rows are in, no script of the page reads the layout: the rows are laid out once, by the
// browser's own frame.
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import {
  chooseOption,
  clickUntil,
  forcedLayouts,
  inSmallWindow,
  kafkaTestBroker,
  outDir,
  registerKafka,
  runScreens,
} from './harness.mjs';

const bootstrap = await kafkaTestBroker(['--brokers', '1', '--topic', 'orders:3', '--topic', 'bytes:1', '--topic', 'long:1']);

await runScreens('kafka_messages', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
  const added = await api('POST', '/core/brokers/management', {
    type: 'KAFKA',
    name: 'local',
    bootstrapServers: bootstrap,
  });
  if (added.status !== 201) throw new Error(`addBroker answered ${added.status} ${JSON.stringify(added.json)}`);
  const produce = async (partition, key, content, headers = {}) => {
    const r = await api('POST', '/core/kafka/messages/local/orders', {
      partition,
      key,
      content,
      headers,
      type: 'KAFKA',
    });
    if (r.status !== 200) throw new Error(`send answered ${r.status} ${JSON.stringify(r.json)}`);
  };
  await produce(0, 'k0', JSON.stringify({ order: { id: 1, items: ['a'] } }), { 'Content-Type': 'application/json' });
  await produce(0, 'k1', JSON.stringify({ order: { id: 2, items: ['b'] } }));
  await produce(1, 'k2', '<order><id>3</id></order>');

  const url = `${base}/ui/brokers/kafka/local/all-topics/orders/messages`;
  // The order in which the first, cold entry asks for its code and data.
  const seen = [];
  const mark = (what) => (r) => seen.push({ what, url: new URL(r.url()).pathname, at: seen.length });
  page.on('request', mark('start'));
  page.on('requestfinished', mark('end'));
  await page.goto(url);
  const rows = page.locator('.vorn-message-table .ant-table-tbody > tr.ant-table-row');
  await until('three rows', async () => (await rows.count()) === 3, 20000);
  // The columns without a stored width: each its share of the table's width less 100 px, at least
  // its least width (the narrow number columns' 90 px, below the 150 px of the others; the key's
  // at most 400 px), at every width of the window; the value column is as wide as its content.
  // Read until they hold (5 s at most).
  const shares = [
    [5, 90],
    [5, 90],
    [20, 160],
    [20, 120, 400],
  ];
  const sharesHold = async () => {
    let seen;
    for (const end = Date.now() + 5000; Date.now() < end; await page.waitForTimeout(100)) {
      seen = await page.evaluate(() => {
        const table = document.querySelector('.vorn-message-table');
        return { width: table.clientWidth, cols: [...table.querySelectorAll('thead th')].map((th) => th.offsetWidth) };
      });
      const share = ([percent, least, most = Infinity]) =>
        Math.round(Math.min(most, Math.max(least, (percent * (seen.width - 100)) / 100)));
      if (shares.every((s, i) => Math.abs(seen.cols[i] - share(s)) <= 1)) return [true, ''];
    }
    return [false, JSON.stringify(seen)];
  };
  for (const width of [1400, 1700, 1400]) {
    await page.setViewportSize({ width, height: 860 });
    check(`the columns take their shares of the table's width (window ${width} px wide)`, ...(await sharesHold()));
  }
  // In a small window (1280×720) the value column shows over at least a third of the table, the row
  // menu column stays within it, and with the header's search open the breadcrumb keeps one line.
  await inSmallWindow(page, async () => {
    const small = await page.evaluate(() => {
      const table = document.querySelector('.vorn-message-table');
      const box = table.getBoundingClientRect();
      const heads = [...table.querySelectorAll('thead th')].map((th) => th.getBoundingClientRect());
      // the value column's part not scrolled out of the table nor under the menu column
      const value = Math.min(heads[4].right, heads[5].left) - Math.max(heads[4].left, box.left);
      return { shown: box.width, right: box.right, value, menuRight: heads[5].right };
    });
    check(
      'at 1280×720 the value column shows over at least a third of the table and the menu column shows',
      small.value >= small.shown / 3 && small.menuRight <= small.right + 1,
      JSON.stringify(small),
    );
    await page.locator('.vorn-header').getByRole('button', { name: 'Поиск' }).click();
    await page.locator('.vorn-global-search input').waitFor();
    const crumbs = await page.locator('.vorn-header .ant-breadcrumb').evaluate((el) => {
      const line = parseFloat(getComputedStyle(el).lineHeight);
      return { height: el.getBoundingClientRect().height, line };
    });
    check(
      'at 1280×720 with the search open the breadcrumb keeps one line',
      crumbs.height <= crumbs.line * 1.5,
      JSON.stringify(crumbs),
    );
    await page.screenshot({ path: join(outDir, 'kafka-messages-1280-search.png') });
    await page.keyboard.press('Escape');
  });
  // With room enough, every crumb shows whole.
  const cut = await page
    .locator('.vorn-header .ant-breadcrumb li.ant-breadcrumb-item')
    .evaluateAll((items) =>
      items
        .filter((li) => {
          const text = document.createRange();
          text.selectNodeContents(li);
          const [shown, whole] = [li.getBoundingClientRect(), text.getBoundingClientRect()];
          return whole.left < shown.left - 0.5 || whole.right > shown.right + 0.5;
        })
        .map((li) => li.textContent),
    );
  check('in a wide window no crumb is cut', cut.length === 0, cut.join(', '));
  const first = (what, part) => seen.find((e) => e.what === what && e.url.includes(part))?.at ?? Infinity;
  const exactly = (what, path) => seen.find((e) => e.what === what && e.url === path)?.at ?? Infinity;
  check(
    "the screen's nested chunks are asked for together, before the data they would otherwise wait for",
    first('start', '/assets/MessagesTab-') < first('start', '/core/kafka/brokers') &&
      first('start', '/assets/TopicPage-') < first('start', '/core/kafka/brokers'),
    seen
      .filter((e) => e.what === 'start')
      .map((e) => e.url)
      .join(' '),
  );
  check(
    'the messages are asked for beside the topic and its deserializers, not after them',
    exactly('start', '/core/kafka/messages/local/orders') < first('end', '/core/kafka/messages/local/orders/serdes') &&
      exactly('start', '/core/kafka/messages/local/orders') < first('end', '/core/topics/local/orders'),
  );
  // An entry in a page of its own, the time its first row is inserted marked.
  const cold = await page.context().newPage();
  await cold.addInitScript(() => {
    new MutationObserver((_, observer) => {
      if (!document.querySelector('.vorn-message-table tr.ant-table-row')) return;
      performance.mark('vorn-rows');
      observer.disconnect();
    }).observe(document, { childList: true, subtree: true });
  });
  const { marks, forced } = await forcedLayouts(cold, url, async () => {
    // Waited for without reading the layout.
    await cold.waitForFunction(
      () => document.querySelectorAll('.vorn-message-table tr.ant-table-row').length === 3,
      null,
      {
        polling: 'raf',
        timeout: 20000,
      },
    );
    await cold.waitForTimeout(1000);
  });
  const afterRows = forced.filter((f) => f.ts >= marks['vorn-rows']);
  check(
    "once an entry's rows are in, no script of the page forces a layout",
    marks['vorn-rows'] !== undefined && afterRows.length === 0,
    afterRows.map((f) => f.by).join('; '),
  );
  await cold.close();
  check(
    'the first page is asked for at start, before the frame renders and asks for its own reads',
    exactly('start', '/core/kafka/messages/local/orders') < exactly('start', '/core/info'),
    seen
      .filter((e) => e.what === 'start' && e.url.startsWith('/core/'))
      .map((e) => e.url)
      .join(' '),
  );
  const address = new URL(page.url()).searchParams;
  check(
    'first entry writes page, limit, direction, seek type and depth to the address',
    address.get('page') === '1' &&
      address.get('limit') === '20' &&
      address.get('seekDirection') === 'FORWARD' &&
      address.get('seekType') === 'OFFSET' &&
      address.get('searchDepth') === '5000',
    page.url(),
  );
  const read = requestsTo('GET', '/core/kafka/messages/local/orders').map((r) => new URL(r.url).searchParams);
  check(
    'the page request carries page, limit, depth and direction, and no filter while it is hidden',
    read.length > 0 &&
      read.at(-1).get('limit') === '20' &&
      read.at(-1).get('searchDepth') === '5000' &&
      !read.at(-1).has('partitions'),
  );
  const status = page.getByTestId('messages-status');
  await until('status', async () => (await status.textContent())?.includes('3 сообщения прочитано'));
  check(
    'the status line counts the messages with the Russian plural',
    (await status.textContent()).includes('Израсходовано байтов'),
  );
  check(
    'the status line gives the bytes read in Russian',
    /Израсходовано байтов\s*\d+ байт/.test(await status.textContent()) && !(await status.textContent()).includes('Bytes'),
    await status.textContent(),
  );

  // Preview fields of the value column.
  await page.locator('.vorn-message-table th').filter({ hasText: 'Значение' }).getByText('Предпросмотр').click();
  const dialog = page.locator('.ant-modal').filter({ hasText: 'Json путь' });
  await dialog.getByRole('button', { name: 'Сохранить' }).click();
  check(
    'an empty preview field and path are refused',
    (await dialog.textContent()).includes('Обязательное поле') &&
      (await dialog.textContent()).includes('Json путь обязателен'),
  );
  await dialog.getByPlaceholder('Поле').fill('id');
  await dialog.getByPlaceholder('Json путь').fill('order.id');
  await dialog.getByRole('button', { name: 'Сохранить' }).click();
  await until(
    'preview cells',
    async () => (await page.locator('.vorn-message-preview').first().textContent()) === 'id: 1',
  );
  check('a value cell shows the preview field read at its JSON path', true);
  check(
    'a preview line too long for its column ends in an ellipsis, not a cut',
    await page
      .locator('.vorn-message-preview > div')
      .first()
      .evaluate((line) => {
        const style = getComputedStyle(line);
        return style.textOverflow === 'ellipsis' && style.overflow === 'hidden' && style.whiteSpace === 'nowrap';
      }),
  );
  check(
    'the header counts the preview fields',
    (await page.locator('.vorn-message-table th').filter({ hasText: 'Значение' }).textContent()).includes(
      '(1 selected)',
    ),
  );

  // Column settings: hiding a column is stored under the table's kind.
  await page.getByRole('button', { name: 'Настройка таблицы сообщений' }).click();
  const settings = page.getByTestId('message-table-settings');
  await settings.getByText('Раздел').click();
  await until('stored', async () => {
    const r = await api('GET', '/core/user/settings/table');
    const entry = (r.json ?? []).find((e) => e.type === 'KAFKA_MESSAGE_TABLE');
    return entry?.columns?.find((c) => c.name === 'partition')?.isVisible === false;
  });
  check('hiding a column stores its visibility in the table settings', true);
  check(
    'the hidden column leaves the table',
    (await page
      .locator('.vorn-message-table th')
      .filter({ hasText: /^Раздел$/ })
      .count()) === 0,
  );
  await settings.getByText('Раздел').click();
  await page.keyboard.press('Escape');

  // Details of a row: the value converted to another format.
  await rows.first().click();
  const details = page.locator('.vorn-message-details').first();
  await details.waitFor({ timeout: 10000 });
  await until('value shown', async () =>
    ((await details.locator('.view-lines').first().textContent()) ?? '').includes('order'),
  );
  check('the details show the value and its sizes', (await details.textContent()).includes('Размер: '));
  await shoot('kafka-messages', async () => {
    await rows.first().waitFor({ timeout: 20000 });
  });

  // The backend does not offer sharing a message: the row's menu does not offer it either.
  await rows.first().getByRole('button', { name: 'message actions' }).click();
  await page.locator('.ant-dropdown:visible').waitFor();
  check(
    'a message\'s menu does not offer sharing, which this backend does not serve',
    (await page.locator('.ant-dropdown:visible').getByText('Поделиться сообщением').count()) === 0,
  );
  await page.keyboard.press('Escape');

  // Extended filter: partition 0 only goes to the address and the request; bad offsets are refused.
  await page.getByText('Фильтр', { exact: true }).click();
  const filter = page.getByTestId('messages-filter');
  await filter.waitFor();
  const exportButton = filter.getByRole('button', { name: 'Получить сообщения согласно фильтру' });
  check(
    'the filter\'s export, which this backend does not serve, is shown as not offered and asks for nothing',
    (await exportButton.isDisabled()) && requestsTo('GET', '/core/kafka/messages/local/orders/all').length === 0,
  );
  await filter.getByLabel('От').fill('5');
  await filter.getByLabel('До').fill('2');
  await until('offset errors', async () =>
    (await filter.textContent()).includes("Значение смещения 'От' не может быть больше значения 'До'"),
  );
  check(
    'a from offset above the to offset is refused and applying is disabled',
    await filter.getByRole('button', { name: 'Применить' }).isDisabled(),
  );
  await filter.getByLabel('От').fill('');
  await filter.getByLabel('До').fill('');
  await filter
    .locator('.ant-select')
    .filter({ has: page.getByLabel('Разделы') })
    .locator('.ant-select-clear')
    .click({ force: true })
    .catch(() => {});
  await filter.getByLabel('Разделы').click();
  const partitions = filter.locator('.ant-select').filter({ has: page.getByLabel('Разделы') });
  await chooseOption(
    page.locator('.ant-select-dropdown:visible').getByText('Раздел #0', { exact: true }),
    async () => (await partitions.locator('.ant-select-selection-item').count()) > 0,
  );
  await page.keyboard.press('Escape');
  await filter.getByRole('button', { name: 'Применить' }).click();
  await until('filtered', async () => new URL(page.url()).searchParams.get('partitions') === '0');
  await until('two rows', async () => (await rows.count()) === 2, 20000);
  const filtered = requestsTo('GET', '/core/kafka/messages/local/orders')
    .map((r) => new URL(r.url).searchParams)
    .at(-1);
  check('the chosen partition goes to the address and the request', filtered.get('partitions') === '0');
  await page.getByText('Фильтр', { exact: true }).click();
  await until('filter dropped', async () => !new URL(page.url()).searchParams.has('partitions'));
  await until('three rows again', async () => (await rows.count()) === 3, 20000);
  check('hiding the filter drops the partitions from the address and the next request', true);

  // Search: by key and by content, sent as the backend's `search` parameter.
  const searchBox = page.getByTestId('kafka-messages').getByLabel('Поиск', { exact: true });
  for (const [text, want] of [
    ['k1', 'k1'],
    ['<id>3</id>', 'k2'],
  ]) {
    await searchBox.fill(text);
    await searchBox.press('Enter');
    const asked = () =>
      requestsTo('GET', '/core/kafka/messages/local/orders')
        .map((r) => new URL(r.url).searchParams)
        .at(-1);
    await until(
      `one row for ${text}`,
      async () => asked()?.get('search') === text && (await rows.count()) === 1 && (await rows.first().textContent()).includes(want),
      20000,
    ).catch(() => {});
    check(
      `a search for ${text} reads the matching record only, its text sent as "search"`,
      asked()?.get('search') === text && (await rows.count()) === 1 && (await rows.first().textContent()).includes(want),
      `${asked()} ${await rows.count()} rows`,
    );
    // Sent right after the filter was hidden: the search starts from the address without it.
    check(
      `a search for ${text} leaves the hidden filter out of the address`,
      !new URL(page.url()).searchParams.has('partitions'),
      page.url(),
    );
  }
  await searchBox.fill('');
  await searchBox.press('Enter');
  await until('three rows after the search is cleared', async () => (await rows.count()) === 3, 20000);

  // Live tail: records produced while it runs show up.
  await page.getByLabel('Порядок сортировки').click();
  await page.locator('.ant-select-dropdown:visible').getByText('В реальном времени').click();
  await page.getByRole('button', { name: 'Запустить' }).click();
  await until('receiving', async () => (await status.textContent()).includes('Получение сообщений'), 15000);
  await until('empty after start', async () => (await rows.count()) === 0);
  // "Receiving" shows once the tail stands at the end of the log: a record produced now shows.
  await produce(2, 'live-0', '{"live": 0}');
  const shown = await until('live row', async () => (await rows.count()) > 0, 15000)
    .then(() => true)
    .catch(() => false);
  check(
    'the live tail shows a record produced during the test',
    shown && (await rows.first().textContent()).includes('live'),
    `${await rows.count()} rows; ${await status.textContent()}`,
  );
  await page.screenshot({ path: `${outDir}/kafka-messages-live-light.png` });
  await page.getByRole('button', { name: 'Остановить' }).click();
  await until('stopped', async () => !(await status.textContent()).includes('Получение сообщений'));
  check('stopping the tail ends the receiving line', true);
  await page.getByLabel('Порядок сортировки').click();
  await page.locator('.ant-select-dropdown:visible').getByText('Сначала старые').click();

  // Send panel: headers that are not an object block sending; a valid message is sent.
  await page.getByRole('button', { name: 'Отправить сообщение' }).first().click();
  const panel = page.locator('.vorn-side-panel');
  const form = panel.getByTestId('kafka-send-form');
  await form.waitFor({ timeout: 15000 });
  await panel.getByText('Заголовки', { exact: true }).click();
  const headersEditor = panel.getByTestId('send-headers').locator('.monaco-editor');
  await headersEditor.waitFor({ timeout: 15000 });
  await headersEditor.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type('[]');
  await until('not object', async () => (await panel.textContent()).includes('Недопустимый объект JSON'));
  const submit = panel.getByRole('button', { name: 'Отправить сообщение' });
  check('headers "[]" are refused as not being a JSON object', await submit.isDisabled());
  await headersEditor.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type('{"source": "ui"');
  const content = panel.getByTestId('send-content').locator('.monaco-editor');
  await content.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type('{"sent": "from the panel"');
  await shoot('kafka-send', async () => {
    await page.getByRole('button', { name: 'Отправить сообщение' }).first().click();
    await panel.getByTestId('kafka-send-form').waitFor({ timeout: 15000 });
  });
  const rowsBeforeSend = await rows.count();
  await clickUntil(
    () => panel.getByRole('button', { name: 'Отправить сообщение' }).click(),
    toast('Сообщение отправлено!'),
  );
  const sent = requestsTo('POST', '/core/kafka/messages/local/orders').at(-1);
  const body = JSON.parse(sent.body);
  check(
    'the send request carries the partition, serdes and kind',
    body.type === 'KAFKA' && body.partition === 0 && body.keySerde === 'String' && body.topic === 'orders',
  );
  await until('panel closed', async () => (await panel.count()) === 0);
  check('a successful send closes the panel', true);
  // The page shows the sent record without a reload or ↻.
  const shownAfterSend = await until('the sent record listed', async () => (await rows.count()) === rowsBeforeSend + 1, 10000)
    .then(() => true)
    .catch(() => false);
  check(
    'the sent record appears on the page without a refresh',
    shownAfterSend,
    `${rowsBeforeSend} rows before, ${await rows.count()} after`,
  );

  // A page holds what the page size says: 23 records read, 20 on the first page, 3 on the next.
  const stored = (await api('GET', '/core/kafka/messages/local/orders')).json?.items?.length ?? 0;
  if (stored > 23) throw new Error(`the topic holds ${stored} records, more than the paging case needs`);
  for (let i = stored; i < 23; i++) await produce(0, `p${i}`, `{"page": ${i}}`);
  // A page read once its answer is in and the pager is shown again.
  const pageRead = (n) =>
    page.waitForResponse((r) => {
      const u = new URL(r.url());
      return u.pathname === '/core/kafka/messages/local/orders' && u.searchParams.get('page') === n;
    });
  const forward = page.getByRole('button', { name: 'Вперед →' });
  let answered = pageRead('1');
  await page.goto(url);
  await answered;
  await forward.waitFor({ timeout: 20000 });
  check(
    'with "Показать 20" the first page of 23 records holds 20 rows',
    (await page.locator('.ant-select', { has: page.getByLabel('page size') }).textContent())?.includes('Показать 20') &&
      (await rows.count()) === 20 &&
      !(await forward.isDisabled()),
    String(await rows.count()),
  );
  answered = pageRead('2');
  await forward.click();
  await answered;
  await forward.waitFor({ timeout: 20000 });
  check(
    'the second page holds the other 3 and none follows it',
    (await rows.count()) === 3 && (await forward.isDisabled()),
    String(await rows.count()),
  );
  await shoot('kafka-messages-page-2', () => forward.waitFor());

  // A record whose value is not UTF-8 (four bytes, sent through the Base64 serializer): marked with
  // its byte size, read-only, offered as no template.
  const binarySent = await api('POST', '/core/kafka/messages/local/bytes', {
    partition: 0,
    content: 'AAEC/w==',
    valueSerde: 'Base64',
    type: 'KAFKA',
  });
  if (binarySent.status !== 200)
    throw new Error(`send answered ${binarySent.status} ${JSON.stringify(binarySent.json)}`);
  await page.goto(`${base}/ui/brokers/kafka/local/all-topics/bytes/messages`);
  await until('the binary row', async () => (await rows.count()) === 1, 20000);
  await rows.first().click();
  const binaryMark = page.getByTestId('message-binary');
  await binaryMark.waitFor({ timeout: 10000 });
  check('the binary record is marked with its byte size', ((await binaryMark.textContent()) ?? '').includes('4 байт'));
  check('the binary record offers no template', (await page.getByText('+ Добавить как шаблон').count()) === 0);
  await rows.first().getByRole('button', { name: 'message actions' }).click();
  check(
    'nor does its row menu',
    (await page.locator('.ant-dropdown:visible').getByText('Добавить как шаблон').count()) === 0,
  );
  await page.keyboard.press('Escape');

  // A record whose value (3 MiB, produced by kcat: sends take 1 MiB at most) is longer than a read
  // shows: its first MiB shown, marked cut with its byte size, read-only.
  const raised = await api('PATCH', '/core/topics/local/long', { configs: { 'max.message.bytes': '4194304' } });
  if (raised.status !== 200) throw new Error(`topic update answered ${raised.status} ${JSON.stringify(raised.json)}`);
  const long = 'x'.repeat(3 * 1024 * 1024);
  const kcat = spawnSync(
    'kcat',
    ['-P', '-b', bootstrap, '-t', 'long', '-p', '0', '-X', 'message.max.bytes=4194304', '-X', 'api.version.request=true'],
    { input: `${long}\n`, encoding: 'utf8', timeout: 20000 },
  );
  if (kcat.status !== 0) throw new Error(`kcat: ${kcat.stderr}`);
  await page.goto(`${base}/ui/brokers/kafka/local/all-topics/long/messages`);
  await until('the long row', async () => (await rows.count()) === 1, 20000);
  await rows.first().click();
  const cutMark = page.getByTestId('message-truncated');
  await cutMark.waitFor({ timeout: 10000 });
  check(
    'the long record is marked cut with its byte size',
    ((await cutMark.textContent()) ?? '').includes(`${long.length} байт`),
    (await cutMark.textContent()) ?? '',
  );
  check('the long record offers no template', (await page.getByText('+ Добавить как шаблон').count()) === 0);
  await shoot('kafka-messages-cut', async () => {
    await rows.first().click();
    await cutMark.waitFor({ timeout: 10000 });
  });
});
