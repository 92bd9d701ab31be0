#!/usr/bin/env node
// Browser test of the duration fields against the real backend: a pause step written in a short
// form ("2s") is kept, stored and saved as validated; a text that is no duration is
// marked while it is edited and never stored; the backend saves a scenario whose pause it cannot
// read as not validated; the etcd registration form keeps "3s" and refuses anything else.
import { outDir, runScreens, scenarioNode } from './harness.mjs';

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
  await drawer.getByLabel('Тип').click();
  await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: 'ETCD' }).first().click();
  const timeout = drawer.getByLabel('Тайм-аут', { exact: true });
  await timeout.fill('');
  await timeout.pressSequentially('3S');
  check('the time-out keeps a short form in small letters', (await timeout.inputValue()) === '3s');
  await timeout.fill('3 sec');
  await drawer.getByText('Не длительность: например 500ms, 3s, 1m, 1h или PT3S').waitFor({ timeout: 5000 });
  check('the time-out refuses a text that is no duration', true);
  await drawer.screenshot({ path: `${outDir}/durations-etcd-timeout.png` });
});
