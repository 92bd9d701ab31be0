#!/usr/bin/env node
// Browser test of the duration fields against the real backend: a pause step written in a short
// form ("2s") is kept, stored and saved as validated; a text that is no duration is
// marked while it is edited and never stored; the backend saves a scenario whose pause it cannot
// read as not validated; the etcd registration form keeps "3s" and refuses anything else; a
// scenario's time-out in its dialog the same; on a real Redis server a list key added with an
// expiry is created and expires, and a repeated send's delay of "2s" spaces the messages 2 s apart
// while one of "500ms", which those sends cannot wait, is refused.
import { choose, outDir, runScreens, scenarioNode, testServer } from './harness.mjs';

const redis = testServer('redis');

await runScreens('durations', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
  const made = await api('POST', `/core/scenarios/${encodeURIComponent('Паузы')}`);
  if (made.status >= 300) throw new Error(`addScenario answered ${made.status}`);
  const scenario = made.json;
  const uuid = 'a1aaaaaa-0000-4000-8000-000000000000';
  const doc = (duration) => ({
    nodes: [scenarioNode(uuid, 'TIMER', 'Пауза', 40, { duration })],
    edges: [],
    boundaryEvents: [],
    errors: [],
  });
  const stored = await api('PUT', '/core/scenarios?force=true', { ...scenario, schema: doc(null), startVariables: [] });
  if (stored.status >= 300) throw new Error(`updateScenario answered ${stored.status}`);
  const read = async () => (await api('GET', `/core/scenarios/${scenario.id}`)).json;

  // The backend: a pause it cannot read makes the save not validated.
  const table = [
    ['2s', true],
    ['PT2S', true],
    ['2 seconds', false],
  ];
  for (const [duration, validated] of table) {
    const r = await api('PUT', '/core/scenarios', { ...scenario, schema: doc(duration), startVariables: [] });
    check(
      `a save with the pause ${JSON.stringify(duration)} is ${validated ? '' : 'not '}validated`,
      r.status < 300 && r.json?.validated === validated,
      `${r.status} ${JSON.stringify(r.json?.validated)}`,
    );
  }
  await api('PUT', '/core/scenarios?force=true', { ...scenario, schema: doc(null), startVariables: [] });

  // The pause card.
  await page.goto(`${base}/ui/scenarios/list/${scenario.id}`);
  const card = page.locator('.vorn-task-card[data-node-type="TIMER"]');
  await card.waitFor({ timeout: 20000 });
  const duration = card.getByLabel('Длительность');
  await duration.click();
  await duration.pressSequentially('2S');
  check('a short form is kept in small letters, as the backend reads it', (await duration.inputValue()) === '2s');
  check('a readable duration is not marked', (await card.getByTestId('duration-invalid').count()) === 0);
  await duration.blur();
  await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
  await toast('Сценарий успешно обновлен').waitFor({ timeout: 15000 });
  const saved = await until('the stored pause', async () => {
    const s = await read();
    return s?.schema?.nodes?.[0]?.properties?.duration === '2s' ? s : undefined;
  });
  const put = requestsTo('PUT', '/core/scenarios').at(-1);
  check(
    'the pause is stored as "2s", saved without force and validated',
    saved.validated === true && !new URL(put.url).searchParams.has('force'),
    JSON.stringify({ validated: saved.validated, url: put.url }),
  );

  // Opened again (a save returns to the list).
  await page.waitForURL('**/ui/scenarios/list**');
  await page.goto(`${base}/ui/scenarios/list/${scenario.id}`);
  await card.waitFor({ timeout: 20000 });
  check('the stored short form is shown', (await duration.inputValue()) === '2s');
  await duration.fill('');
  await duration.pressSequentially('soon');
  const marked = card.getByTestId('duration-invalid');
  await marked.waitFor({ timeout: 5000 });
  check(
    'a text that is no duration is marked while it is edited',
    ((await marked.textContent()) ?? '').includes('Не длительность') &&
      (await duration.getAttribute('class'))?.includes('status-error'),
  );
  await page.screenshot({ path: `${outDir}/durations-pause-invalid.png` });
  await page.keyboard.press('Tab');
  await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
  await toast('Сценарий успешно обновлен').last().waitFor({ timeout: 15000 });
  check(
    'it is never stored',
    (await read())?.schema?.nodes?.[0]?.properties?.duration === '2s',
    JSON.stringify((await read())?.schema?.nodes?.[0]?.properties),
  );
  await page.goto(`${base}/ui/scenarios/list/${scenario.id}`);
  await shoot('durations-pause', () => card.waitFor({ timeout: 20000 }));

  // The etcd registration form's time-out.
  await page.goto(`${base}/ui/management/brokers-list`);
  await page.getByRole('button', { name: 'Добавить брокера' }).first().click();
  const drawer = page.locator('.ant-drawer-open');
  await drawer.waitFor();
  await choose(drawer.getByLabel('Тип'), 'ETCD');
  const timeout = drawer.getByLabel('Тайм-аут', { exact: true });
  await timeout.fill('');
  await timeout.pressSequentially('3S');
  check('the time-out keeps a short form in small letters', (await timeout.inputValue()) === '3s');
  await timeout.fill('3 sec');
  await drawer.getByText('Не длительность: например 500ms, 3s, 1m, 1h или PT3S').waitFor({ timeout: 5000 });
  check('the time-out refuses a text that is no duration', true);
  await drawer.screenshot({ path: `${outDir}/durations-etcd-timeout.png` });

  // A scenario's time-out in the add dialog.
  await page.goto(`${base}/ui/scenarios/list`);
  await page.getByRole('button', { name: 'Добавить сценарий' }).click();
  const addScenario = page.getByRole('dialog').filter({ has: page.getByText('Добавить сценарий', { exact: true }) });
  await addScenario.getByLabel('Имя').fill('С тайм-аутом');
  const limit = addScenario.getByLabel('Тайм-аут');
  await limit.fill('soon');
  await addScenario.getByText('Не длительность: например 500ms, 2s, 1m, 1h или PT2S').waitFor({ timeout: 5000 });
  check(
    "a scenario's time-out that is no duration is refused and the dialog cannot be sent",
    await addScenario.getByRole('button', { name: 'Добавить' }).isDisabled(),
  );
  await addScenario.screenshot({ path: `${outDir}/durations-scenario-timeout.png` });
  await limit.fill('');
  await limit.pressSequentially('1M');
  check("a scenario's time-out keeps a short form in small letters", (await limit.inputValue()) === '1m');
  await addScenario.getByRole('button', { name: 'Добавить' }).click();
  await toast('Сценарий успешно добавлен').first().waitFor({ timeout: 15000 });
  const list = (await api('GET', '/core/scenarios?page=1&perPage=50')).json;
  const withLimit = (list?.items ?? list?.scenarios ?? []).find((x) => x.name === 'С тайм-аутом');
  check("the scenario's time-out is stored as typed", withLimit?.timeout === '1m', JSON.stringify(withLimit));

  // Redis: a list key with an expiry, and the delay between repeated sends.
  const added = await api('POST', '/core/brokers/management', {
    type: 'REDIS',
    name: 'cache',
    url: `redis://127.0.0.1:${redis.read('port')}`,
  });
  if (added.json?.verified !== true) throw new Error(`the Redis broker is not verified: ${JSON.stringify(added.json)}`);
  const modal = page.locator('.ant-modal-wrap:not([style*="display: none"]) .ant-modal');
  await page.goto(`${base}/ui/brokers/redis/cache/keys`);
  await page.getByRole('button', { name: 'Добавить ключ' }).first().click();
  await modal.getByLabel('Дайте имя вашему ключу, который будет создан').fill('jobs');
  await choose(modal.getByLabel('Выберите тип'), 'List');
  await modal.getByLabel('минут').fill('30');
  await modal.getByLabel('Введите значение').fill('first');
  await modal.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Ключ успешно создан').first().waitFor({ timeout: 15000 });
  const jobs = (await api('GET', '/core/redis/value/cache/jobs')).json;
  check(
    'a list key added with 30 minutes of expiry holds its value and expires',
    jobs?.type === 'LIST' && jobs?.ttl > 0,
    JSON.stringify(jobs),
  );

  for (const path of ['/core/redis/streams/cache/events', '/core/redis/groups/cache/stream_events/workers']) {
    const r = await api('POST', path);
    if (r.status !== 200) throw new Error(`${path} answered ${r.status} ${JSON.stringify(r.json)}`);
  }
  await page.goto(`${base}/ui/brokers/redis/cache/all-streams/stream_events/all-groups/workers`);
  const heading = page.locator('#page-header-title-container');
  await heading.getByRole('button', { name: 'Отправить сообщение' }).click();
  const sendDrawer = page.locator('.ant-drawer-open');
  await sendDrawer.getByText('Отправить сообщение workers').waitFor();
  await sendDrawer.locator('[data-testid=send-payload] .monaco-editor').click();
  await page.keyboard.type('tick');
  await sendDrawer.getByLabel('Количество повторений').fill('2');
  await sendDrawer.getByRole('button', { name: 'Тайм-аут' }).click();
  const delay = page.getByLabel('Задержка между отправками');
  await delay.pressSequentially('500MS');
  await page.getByTestId('delay-invalid').waitFor({ timeout: 5000 });
  const submit = sendDrawer.getByRole('button', { name: 'Отправить сообщение' });
  check(
    'a delay of "500ms", which the sends cannot wait, is marked and sending is disabled',
    (await delay.inputValue()) === '500ms' && (await submit.isDisabled()),
  );
  await delay.hover();
  await page.screenshot({ path: `${outDir}/durations-send-delay-invalid.png` });
  await delay.fill('');
  await delay.pressSequentially('2S');
  await page.getByTestId('delay-invalid').waitFor({ state: 'hidden', timeout: 5000 });
  await submit.click();
  await toast('Сообщение успешно отправлено').first().waitFor({ timeout: 15000 });
  const body = JSON.parse(requestsTo('POST', '/core/redis/messages/cache/stream_events/workers').at(-1).body);
  check(
    'the delay "2s" is sent as the backend reads it',
    body.interval === 'PT2S' && body.iteration === 2,
    JSON.stringify(body),
  );
  const ids = await until(
    'both messages in the stream',
    async () => {
      const r = (await api('GET', '/core/redis/messages/cache/stream_events/workers?page=1&perPage=20')).json;
      const got = (r?.items ?? []).map((m) => Number(String(m.id).split('-')[0]));
      return got.length === 2 ? got.sort((a, b) => a - b) : undefined;
    },
    20000,
  );
  check('the second message went out 2 s after the first', ids[1] - ids[0] >= 1900, JSON.stringify(ids));
});
