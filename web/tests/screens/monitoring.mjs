#!/usr/bin/env node
// Browser test of the scenario monitoring page and of a scenario's run history against the real
// backend. The scenarios are saved through the API with short documents the engine runs (a script,
// a failing script, a short and a long timer), launched by the user and as a schedule, stopped
// while waiting, and left to finish; then the charts, the summary and the monitoring table are
// checked against those launches, and the history's filters, sort and pages. Screenshots of both
// pages in both themes land in test-results/screens/.
import { outDir, runScreens, selectOptions } from './harness.mjs';

const SCRIPT_OK = { type: 'SCRIPT', script: "execution.setVariable('answer', 42)" };
const SCRIPT_FAILS = { type: 'SCRIPT', script: 'null.x' };
const timer = (duration) => ({ type: 'TIMER', duration });
const scenarioDocument = (properties) => ({ nodes: [{ uuid: 'step', type: properties.type, properties }] });
const RU_MONTHS = ['янв', 'фев', 'мар', 'апр', 'май', 'июн', 'июл', 'авг', 'сен', 'окт', 'ноя', 'дек'];

await runScreens('monitoring', async ({ page, base, api, check, until, requestsTo, shoot }) => {
  // ---- Launches through the API --------------------------------------------------------------
  const save = async (id, name, properties) => {
    const saved = await api('PUT', '/core/scenarios', { id, name, schema: scenarioDocument(properties) });
    if (saved.status !== 200) throw new Error(`saving ${name}: ${saved.status} ${JSON.stringify(saved.json)}`);
  };
  const scenario = async (name, properties) => {
    const added = await api('POST', `/core/scenarios/${encodeURIComponent(name)}`);
    if (added.status !== 200) throw new Error(`adding ${name}: ${added.status} ${JSON.stringify(added.json)}`);
    await save(added.json.id, name, properties);
    return added.json.id;
  };
  const history = async (id, query = '') => (await api('GET', `/core/scenarios/history/${id}${query}`)).json;
  // Waits until the scenario has `count` launch rows, `started` of them still running.
  const settled = (id, count, started = 0) =>
    until(
      `${count} launches of scenario ${id}`,
      async () => {
        const items = (await history(id, '?perPage=50')).items ?? [];
        const running = items.filter((i) => i.state === 'STARTED').length;
        return items.length === count && running === started ? items : undefined;
      },
      60000,
    );
  const launch = async (id, count, { scheduled = false, started = 0 } = {}) => {
    const r = scheduled
      ? await api('POST', `/context/scenarios/${id}?scheduled=true`)
      : await api('POST', `/core/scenarios/launch/${id}`);
    if (r.status !== 200) throw new Error(`launching ${id}: ${r.status} ${JSON.stringify(r.json)}`);
    return settled(id, count, started);
  };
  const stop = async (id, count) => {
    const r = await api('POST', `/core/scenarios/stop/${id}`);
    if (r.status !== 200) throw new Error(`stopping ${id}: ${r.status}`);
    return until(
      `the stop of ${id}`,
      async () => {
        const items = (await history(id, '?perPage=50')).items ?? [];
        return items.length === count && items.some((i) => i.state === 'CANCELED') ? items : undefined;
      },
      30000,
    );
  };

  // Before any launch: zeros and empty charts.
  await page.goto(`${base}/ui/scenarios/monitoring`);
  await page.getByTestId('summary-total').waitFor({ timeout: 15000 });
  await page.getByTestId('monitoring-table').getByText('Нет данных для отображения').waitFor({ timeout: 15000 });
  const blocks = await page.locator('.vorn-monitoring-block').allInnerTexts();
  check(
    'without launches the summary shows zeros and the charts and the table are empty',
    blocks.map((b) => b.replace(/\s+/g, ' ').trim()).join() === 'Всего 0,Активные 0,С ошибкой 0' &&
      (await page.locator('.recharts-bar-rectangle, .recharts-pie-sector, .recharts-area-dot').count()) === 0,
    blocks.join(),
  );

  // The nightly report: stopped while waiting, failed, done after a timer, done as a schedule.
  const nightly = await scenario('Ночной отчёт', timer('PT1H'));
  await launch(nightly, 1, { started: 1 });
  await stop(nightly, 1);
  await save(nightly, 'Ночной отчёт', SCRIPT_FAILS);
  const firstRuns = await launch(nightly, 2);
  // The later launches start in a later second than these, for the date filter below.
  const latest = firstRuns
    .map((r) => (r.endTime ?? r.startTime).slice(0, 19))
    .sort()
    .at(-1);
  await until('the next second', async () => new Date().toISOString().slice(0, 19) > latest, 5000);
  await save(nightly, 'Ночной отчёт', timer('PT1S'));
  await launch(nightly, 3);
  await save(nightly, 'Ночной отчёт', SCRIPT_OK);
  const nightlyRuns = await launch(nightly, 4, { scheduled: true });
  const quick = await scenario('Быстрый скрипт', SCRIPT_OK);
  const quickRuns = await launch(quick, 1);
  const broken = await scenario('Сбой', SCRIPT_FAILS);
  await launch(broken, 1);
  const canceled = await scenario('Ожидание', timer('PT1H'));
  await launch(canceled, 1, { started: 1 });
  await stop(canceled, 1);
  // Left waiting: the one active launch.
  const waiting = await scenario('Долгое ожидание', timer('PT1H'));
  await launch(waiting, 1, { started: 1 });
  const states = nightlyRuns.map((r) => r.state).sort();
  check(
    'the engine ran the documents to their ends',
    JSON.stringify(states) === '["CANCELED","DONE","DONE","ERROR"]' && quickRuns[0].state === 'DONE',
    JSON.stringify(states),
  );

  // ---- Monitoring ----------------------------------------------------------------------------
  await page.goto(`${base}/ui/scenarios/monitoring`);
  await page.waitForURL(/page=1/);
  const address = new URL(page.url()).searchParams;
  check(
    'the monitoring page writes page 1 and 20 rows into the address',
    address.get('page') === '1' && address.get('perPage') === '20',
    page.url(),
  );
  const table = page.getByTestId('monitoring-table');
  const rows = table.locator('.ant-table-row');
  await until('the monitoring rows', async () => (await rows.count()) === 5, 15000);
  const rowOf = (name) => rows.filter({ has: page.getByRole('cell', { name, exact: true }) });
  const cells = async (name) => (await rowOf(name).locator('td').allInnerTexts()).map((s) => s.trim());
  const nightlyCells = await cells('Ночной отчёт');
  check(
    "the table shows each scenario's latest launch: state, initiator",
    nightlyCells[3] === 'Выполнен' && nightlyCells[6] === 'Расписание',
    nightlyCells.join(' | '),
  );
  const stateOf = async (name) => (await cells(name))[3];
  check(
    'the monitoring state texts: error, canceled, running',
    (await stateOf('Сбой')) === 'Ошибка' &&
      (await stateOf('Ожидание')) === 'Отменен' &&
      (await stateOf('Долгое ожидание')) === 'Запущен',
  );
  const quickCells = await cells('Быстрый скрипт');
  check(
    'a launch below a second shows its milliseconds, a running one no end and no duration',
    /^\d{1,3} миллисекунда$/.test(quickCells[4]) &&
      (await cells('Долгое ожидание'))[2] === '' &&
      (await cells('Долгое ожидание'))[4] === '-',
    `${quickCells[4]} / ${(await cells('Долгое ожидание')).join(' | ')}`,
  );
  check(
    'times read dd.MM.yyyy HH:mm:ss and the initiator of a user launch',
    /^\d{2}\.\d{2}\.\d{4} \d{2}:\d{2}:\d{2}$/.test(quickCells[1]) && quickCells[6] === 'Пользователь',
    quickCells.join(' | '),
  );
  const tagColor = async (name) =>
    rowOf(name)
      .locator('.ant-tag')
      .evaluate((el) => getComputedStyle(el).color);
  check(
    'the state tags are coloured by state',
    new Set([await tagColor('Сбой'), await tagColor('Быстрый скрипт'), await tagColor('Ожидание')]).size === 3,
  );

  // The charts: every launch was today (UTC), 8 in all, 2 of them failed.
  const today = new Date().toISOString();
  const day = `${Number(today.slice(8, 10))} ${RU_MONTHS[Number(today.slice(5, 7)) - 1]} ${today.slice(0, 4)}`;
  const month = `${RU_MONTHS[Number(today.slice(5, 7)) - 1]} ${today.slice(0, 4)}`;
  const stats = page.getByTestId('launch-stats');
  await stats.locator('.recharts-bar-rectangle').first().waitFor({ timeout: 15000 });
  check(
    'chart 1 has two bars for the one day, its date in Russian',
    (await stats.locator('.recharts-bar-rectangle').count()) === 2 &&
      (await stats.locator('.recharts-cartesian-axis-tick-value').allTextContents()).includes(day),
    (await stats.locator('.recharts-cartesian-axis-tick-value').allTextContents()).join(' '),
  );
  // The bars read on the value axis: the highest reaches the day's 8 launches (the failed ones are
  // among them, not on top of them), and a legend names both.
  // read once the bars have grown to their height (two readings alike)
  const readHighest = () =>
    stats.evaluate((el) => {
      const ticks = [...el.querySelectorAll('.recharts-yAxis-tick-labels .recharts-cartesian-axis-tick-value')].map(
        (t) => ({
          value: Number(t.textContent),
          y: Number(t.getAttribute('y')),
        }),
      );
      const [a, b] = [ticks[0], ticks.at(-1)];
      const top = Math.min(...[...el.querySelectorAll('.recharts-bar-rectangle path')].map((p) => p.getBBox().y));
      return a.value + ((a.y - top) * (b.value - a.value)) / (a.y - b.y);
    });
  let highest = await readHighest();
  await until('the bars grown', async () => {
    await page.waitForTimeout(200);
    const again = await readHighest();
    const same = again === highest;
    highest = again;
    return same;
  });
  check("chart 1's highest bar reads the day's 8 launches", Math.abs(highest - 8) < 0.25, String(highest));
  const legend = await stats.locator('.recharts-legend-item-text').allTextContents();
  check(
    'chart 1 has a legend of both series',
    legend.includes('Общее количество запусков') && legend.includes('Неуспешные запуски'),
    legend.join(', '),
  );
  await stats.locator('.recharts-bar-rectangle').first().hover();
  const tip = stats.locator('.vorn-monitoring-bars .recharts-tooltip-wrapper');
  await until(
    'the bar tooltip',
    async () => /Общее количество запусков\s*:\s*8/.test(await tip.innerText()),
    5000,
  ).catch(() => {});
  const tipText = await tip.innerText();
  check(
    'the bar tooltip tells 8 launches, 2 of them unsuccessful',
    /Общее количество запусков\s*:\s*8/.test(tipText) && /Неуспешные запуски\s*:\s*2/.test(tipText),
    tipText,
  );
  const sectors = page.getByTestId('launch-ring').locator('.recharts-pie-sector path');
  const fills = await sectors.evaluateAll((els) => els.map((e) => e.getAttribute('fill')));
  check(
    'the ring shows successful and unsuccessful launches in the two colours',
    fills.join() === '#FF6B35,#FFA726',
    fills.join(),
  );
  const dynamics = page.getByTestId('launch-dynamics');
  check(
    'chart 2 draws the one month as a point of its area, its month in Russian',
    (await dynamics.locator('.recharts-area-dot').count()) === 1 &&
      (await dynamics.locator('.recharts-cartesian-axis-tick-value').allTextContents()).includes(month),
    (await dynamics.locator('.recharts-cartesian-axis-tick-value').allTextContents()).join(' '),
  );
  const summary = async (key) => (await page.getByTestId(`summary-${key}`).innerText()).replace(/\s+/g, ' ').trim();
  check(
    'the summary: all, active and failed launches',
    (await summary('total')) === 'Всего 8' &&
      (await summary('run')) === 'Активные 1' &&
      (await summary('error')) === 'С ошибкой 2',
    `${await summary('total')} / ${await summary('run')} / ${await summary('error')}`,
  );
  const chartBodies = [
    ...requestsTo('POST', '/core/scenarios/monitoring/chart1'),
    ...requestsTo('POST', '/core/scenarios/monitoring/chart2'),
  ];
  check(
    'the charts ask with an empty body',
    chartBodies.length >= 2 && chartBodies.every((r) => r.body === '{}'),
    chartBodies.map((r) => r.body).join(' '),
  );
  // The charts animate as they draw: the screenshots wait until their shapes stop changing.
  const chartsDrawn = async () => {
    await rows.first().waitFor({ timeout: 15000 });
    await page.getByTestId('launch-ring').locator('.recharts-pie-sector path').first().waitFor({ timeout: 15000 });
    const shapes = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.recharts-rectangle, .recharts-sector, .recharts-area path')]
          .map((e) => e.getAttribute('d'))
          .join('|'),
      );
    let last = await shapes();
    await until(
      'the charts drawn',
      async () => {
        await new Promise((r) => setTimeout(r, 250));
        const now = await shapes();
        const same = now === last && now.length > 0;
        last = now;
        return same;
      },
      15000,
    );
  };
  await page.mouse.move(0, 0);
  await chartsDrawn();
  await shoot('scenario-monitoring', chartsDrawn);

  // Sorting by duration goes through the backend.
  const monitoringQuery = () => {
    const all = requestsTo('GET', '/core/scenarios/monitoring').filter(
      (r) => new URL(r.url).pathname === '/core/scenarios/monitoring',
    );
    return Object.fromEntries(new URL(all.at(-1).url).searchParams);
  };
  const sortBy = async (header, field, direction) => {
    await table.locator('th', { hasText: header }).click();
    await until(
      `sorted by ${field} ${direction}`,
      async () => monitoringQuery().sortBy === field && monitoringQuery().sortOrder === direction,
      10000,
    );
    await until(
      'the sorted rows',
      async () => (await rows.count()) === 5 && !(await table.locator('.ant-spin-spinning').count()),
      10000,
    );
  };
  await sortBy('Длительность', 'DURATION', 'ASC');
  const sorted = await api('GET', '/core/scenarios/monitoring?page=1&perPage=20&sortBy=DURATION&sortOrder=ASC');
  const shownNames = async () => (await rows.locator('td:first-child').allInnerTexts()).map((s) => s.trim());
  check(
    'sorting by duration asks the backend and shows its order',
    monitoringQuery().sortBy === 'DURATION' &&
      new URL(page.url()).searchParams.get('sortDirection') === 'ASC' &&
      JSON.stringify(await shownNames()) === JSON.stringify(sorted.json.items.map((i) => i.name)),
    `${JSON.stringify(monitoringQuery())} ${JSON.stringify(await shownNames())}`,
  );
  await sortBy('Имя', 'NAME', 'ASC');
  check(
    'sorting by name',
    monitoringQuery().sortBy === 'NAME' &&
      JSON.stringify(await shownNames()) ===
        JSON.stringify([...(await shownNames())].sort((a, b) => a.localeCompare(b))),
    JSON.stringify(await shownNames()),
  );

  // Double-clicking a row opens that scenario's designer.
  await rowOf('Сбой').dblclick();
  await page.waitForURL(`**/ui/scenarios/list/${broken}`);
  check("double-clicking a row opens that scenario's designer", true);

  // ---- Run history ---------------------------------------------------------------------------
  const historyRows = page.getByTestId('history-table').locator('.ant-table-row');
  const historyQuery = () => {
    const all = requestsTo('GET', `/core/scenarios/history/${nightly}`);
    return Object.fromEntries(new URL(all.at(-1).url).searchParams);
  };
  const historyCells = async () =>
    Promise.all(
      (await historyRows.all()).map(async (r) => (await r.locator('td').allInnerTexts()).map((s) => s.trim())),
    );
  const settledRows = async (count) => {
    await until(
      `${count} history rows`,
      async () =>
        (await historyRows.count()) === count &&
        !(await page.getByTestId('history-table').locator('.ant-spin-spinning').count()),
      10000,
    );
    return historyCells();
  };

  // A launched scenario's history from the monitoring table: the row opens the scenario's path,
  // whose child "history" is its run history.
  await page.goBack();
  await rows.first().waitFor({ timeout: 15000 });
  await rowOf('Ночной отчёт').dblclick();
  await page.waitForURL(`**/ui/scenarios/list/${nightly}`);
  await page.goto(`${page.url()}/history`);
  await page.waitForURL(/perPage=15/);
  let shown = await settledRows(4);
  check(
    "the history of the row's scenario, opened from the monitoring table, writes 15 rows and page 1 into the address and lists its launches",
    new URL(page.url()).searchParams.get('page') === '1' && shown.length === 4,
    page.url(),
  );
  const heading = page.locator('#page-header-title-container');
  check(
    'without a handed-over name the header names the scenario id, linked to its designer',
    (await heading.innerText()).includes('История запуска') &&
      (await page.getByTestId('history-scenario-link').innerText()) === String(nightly) &&
      (await page.getByTestId('history-scenario-link').getAttribute('href')).endsWith(
        `/ui/scenarios/list/${nightly}`,
      ) &&
      (await heading.getByRole('link', { name: 'Сценарии' }).count()) === 1,
    await heading.innerText(),
  );
  check(
    'the history state and initiator texts, newest launch first',
    JSON.stringify(shown.map((r) => r[2])) === '["Завершен","Завершен","Ошибка","Остановлен"]' &&
      JSON.stringify(shown.map((r) => r[4])) === '["Расписание","Пользователь","Пользователь","Пользователь"]',
    JSON.stringify(shown),
  );
  check(
    'a launch over a second shows its seconds written out',
    /^\d+ секунд/.test(shown[1][3]) && /^\d{1,3} миллисекунда$/.test(shown[0][3]),
    `${shown[1][3]} / ${shown[0][3]}`,
  );

  // The list hands the scenario's name over in the navigation state.
  await page.evaluate(
    ({ path }) => {
      window.history.pushState({ usr: { scenarioName: 'Ночной отчёт' }, key: 'named', idx: 1 }, '', path);
      window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
    },
    { path: `/ui/scenarios/list/${nightly}/history?perPage=15&page=1` },
  );
  await until(
    'the handed-over name',
    async () => (await page.getByTestId('history-scenario-link').innerText()) === 'Ночной отчёт',
    5000,
  ).catch(() => {});
  check(
    'the header shows the name the list handed over',
    (await page.getByTestId('history-scenario-link').innerText()) === 'Ночной отчёт',
  );

  // The filter folds out; its choices go into the address and the request.
  const toggle = page.getByRole('button', { name: 'Фильтр' });
  await toggle.click();
  const form = page.getByRole('form', { name: 'Фильтр' });
  await form.waitFor();
  check('the filter link folds the form out', (await toggle.getAttribute('aria-expanded')) === 'true');
  const choose = async (label, text) => {
    const options = await selectOptions(page, () => form.getByRole('combobox', { name: label }).click());
    if (!options.includes(text)) throw new Error(`${label} offers ${options.join(', ')}`);
    await page
      .locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: new RegExp(`^${text}$`) })
      .click();
    await page
      .locator('.ant-select-dropdown:visible')
      .waitFor({ state: 'hidden', timeout: 5000 })
      .catch(() => {});
    return options;
  };
  const confirm = () => form.locator('button.ant-btn', { hasText: 'Подтвердить' }).click();
  const clear = () => form.locator('button.ant-btn', { hasText: 'Очистить' }).click();
  const pick = async (label, text) => {
    const input = form.getByRole('textbox', { name: label });
    await input.click();
    await input.fill(text);
    await input.press('Enter');
    await page.keyboard.press('Escape');
  };

  const stateOptions = await choose('Статус', 'Ошибка');
  check(
    'the state filter offers the four history states',
    stateOptions.join() === 'Запущен,Остановлен,Завершен,Ошибка',
    stateOptions.join(),
  );
  await confirm();
  shown = await settledRows(1);
  check(
    'the state filter goes into the address and the request',
    new URL(page.url()).searchParams.get('state') === 'ERROR' &&
      historyQuery().state === 'ERROR' &&
      shown[0][2] === 'Ошибка',
    `${page.url()} ${JSON.stringify(historyQuery())}`,
  );
  check(
    'the filter keeps the handed-over name',
    (await page.getByTestId('history-scenario-link').innerText()) === 'Ночной отчёт',
  );

  await clear();
  shown = await settledRows(4);
  const cleared = new URL(page.url()).searchParams;
  check(
    '"Очистить" restores the unfiltered list and keeps the page size',
    !cleared.has('state') && cleared.get('perPage') === '15' && !historyQuery().state,
    page.url(),
  );

  const initiators = await choose('Инициатор запуска', 'Расписание');
  await confirm();
  shown = await settledRows(1);
  check(
    'the initiator filter sends the launch type',
    initiators.join() === 'Пользователь,Расписание' &&
      new URL(page.url()).searchParams.get('initiator') === 'SCHEDULE' &&
      historyQuery().launchType === 'SCHEDULE' &&
      shown[0][4] === 'Расписание',
    `${initiators.join()} ${JSON.stringify(historyQuery())}`,
  );
  await clear();
  await settledRows(4);

  // The date type "Выполнение" needs both dates.
  const dateTypes = await choose('Дата', 'Выполнение');
  const before = page.url();
  const asked = requestsTo('GET', `/core/scenarios/history/${nightly}`).length;
  await confirm();
  await form.getByText('Обязательное поле').first().waitFor({ timeout: 5000 });
  check(
    'the type "Выполнение" without dates is not applied and asks for both dates',
    dateTypes.join() === 'Запуск,Выполнение,Завершение' &&
      (await form.getByText('Обязательное поле').count()) === 2 &&
      page.url() === before &&
      requestsTo('GET', `/core/scenarios/history/${nightly}`).length === asked,
    dateTypes.join(),
  );

  // A period from the third launch's second on: the launches that started since then.
  const byStart = [...nightlyRuns].sort((a, b) => a.startTime.localeCompare(b.startTime));
  const from = byStart[2].startTime; // the digits the history shows, to the second
  const digits = (iso) => `${iso.slice(8, 10)}.${iso.slice(5, 7)}.${iso.slice(0, 4)} ${iso.slice(11, 19)}`;
  const until2 = new Date(Date.parse(`${byStart[3].startTime}Z`) + 3600_000).toISOString();
  await pick('От', digits(from));
  await pick('До', digits(until2));
  await confirm();
  const expected = nightlyRuns.filter((r) => r.startTime.slice(0, 19) >= from.slice(0, 19)).length;
  await until('the period request', async () => historyQuery().dateSearchType === 'PERIOD', 10000).catch(() => {});
  shown = await settledRows(expected);
  const q = historyQuery();
  const addr = new URL(page.url()).searchParams;
  check(
    'a period filter goes into the address as dd-MM-yyyy HH:mm:ss and to the backend as UTC times',
    addr.get('dateSearchType') === 'PERIOD' &&
      addr.get('startTime') === `${from.slice(8, 10)}-${from.slice(5, 7)}-${from.slice(0, 4)} ${from.slice(11, 19)}` &&
      q.dateSearchType === 'PERIOD' &&
      q.startDate === `${from.slice(0, 19)}.000Z` &&
      q.endDate === `${until2.slice(0, 19)}.000Z` &&
      expected === 2 &&
      shown.length === expected,
    `${page.url()} ${JSON.stringify(q)} expected ${expected}`,
  );
  await shoot('scenario-run-history', async () => {
    await settledRows(expected);
    if (!(await page.getByRole('form', { name: 'Фильтр' }).count()))
      await page.getByRole('button', { name: 'Фильтр' }).click();
    await page.getByRole('form', { name: 'Фильтр' }).waitFor();
  });
  await clear();
  await settledRows(4);

  // Sorting by duration: the second click sorts descending.
  const durationHeader = page.getByTestId('history-table').locator('th', { hasText: 'Длительность' });
  await durationHeader.click();
  await until('ascending', async () => historyQuery().sortOrder === 'ASC', 10000);
  await durationHeader.click();
  await until('descending', async () => historyQuery().sortOrder === 'DESC', 10000);
  shown = await settledRows(4);
  const desc = await history(nightly, '?sortBy=DURATION&sortOrder=DESC&perPage=15&page=1');
  check(
    'sorting the history by duration descending sends DURATION and DESC and shows that order',
    historyQuery().sortBy === 'DURATION' &&
      new URL(page.url()).searchParams.get('sortDirection') === 'DESC' &&
      JSON.stringify(shown.map((r) => r[2])) ===
        JSON.stringify(
          desc.items.map(
            (i) => ({ STARTED: 'Запущен', DONE: 'Завершен', ERROR: 'Ошибка', CANCELED: 'Остановлен' })[i.state],
          ),
        ),
    JSON.stringify(shown),
  );

  // Pages in the address.
  await page.goto(`${base}/ui/scenarios/list/${nightly}/history?perPage=3&page=2`);
  shown = await settledRows(1);
  check(
    'the page and its size come from the address',
    historyQuery().page === '2' &&
      historyQuery().perPage === '3' &&
      /Страница\s*2\s*из\s*2/.test(await page.getByTestId('history-table').innerText()),
    JSON.stringify(historyQuery()),
  );
  await page.screenshot({ path: `${outDir}/scenario-run-history-page2.png`, fullPage: true });
});
