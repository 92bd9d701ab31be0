#!/usr/bin/env node
// Browser test of what a failed run tells, against the real backend: scenarios that fail at an
// exclusive gateway whose condition names an unknown variable, in a script that runs past its time
// limit (1 s here) and at an SQL step whose credentials do not exist are saved and launched through
// the API. Each reason must be in the backend's log with the scenario and the launch, in the
// monitoring table, in the scenario's run history and in the failure notification. Screenshots of
// the three screens in both themes land in test-results/screens/.
import { runScreens } from './harness.mjs';

const FAILURES = [
  {
    name: 'Выбор маршрута',
    reason: 'EXCLUSIVE_GATEWAY g1: unknown parameter x',
    schema: {
      nodes: [
        { uuid: 's', type: 'START' },
        { uuid: 'g1', type: 'EXCLUSIVE_GATEWAY' },
        { uuid: 'a', type: 'PAUSE' },
        { uuid: 'b', type: 'PAUSE' },
      ],
      edges: [
        { sourceRef: 's', targetRef: 'g1' },
        { sourceRef: 'g1', targetRef: 'a', conditionExpression: 'x == 1' },
        { sourceRef: 'g1', targetRef: 'b', conditionExpression: 'x == 2' },
      ],
    },
  },
  {
    name: 'Бесконечный скрипт',
    reason: 'SCRIPT: script ran longer than its time limit of 1000 ms',
    schema: { nodes: [{ uuid: 'js', type: 'SCRIPT', properties: { type: 'SCRIPT', script: 'for (;;) {}' } }] },
  },
  {
    name: 'Отчёт из базы',
    reason: 'SEND_SQL q1: connection credentials 999 not found',
    schema: {
      nodes: [
        {
          uuid: 'q1',
          type: 'SEND_SQL',
          properties: { type: 'SEND_SQL', connectionCredentialsId: 999, sql: 'SELECT 1' },
        },
      ],
    },
  },
];

await runScreens(
  'run_failures',
  async ({ page, base, real, api, check, until, shoot }) => {
    // ---- The failing launches ------------------------------------------------------------------
    for (const f of FAILURES) {
      const added = await api('POST', `/core/scenarios/${encodeURIComponent(f.name)}`);
      if (added.status !== 200) throw new Error(`adding ${f.name}: ${added.status} ${JSON.stringify(added.json)}`);
      f.id = added.json.id;
      const saved = await api('PUT', '/core/scenarios', { id: f.id, name: f.name, schema: f.schema });
      if (saved.status !== 200) throw new Error(`saving ${f.name}: ${saved.status} ${JSON.stringify(saved.json)}`);
      const launched = await api('POST', `/core/scenarios/launch/${f.id}`);
      if (launched.status !== 200) throw new Error(`launching ${f.name}: ${launched.status}`);
      f.launch = await until(
        `the end of ${f.name}`,
        async () => {
          const items = (await api('GET', `/core/scenarios/history/${f.id}`)).json?.items ?? [];
          return items.length === 1 && items[0].state !== 'STARTED' ? items[0] : undefined;
        },
        30000,
      );
    }
    for (const f of FAILURES) {
      check(
        `the launch of "${f.name}" ends in ERROR and the history answers its reason`,
        f.launch.state === 'ERROR' && f.launch.errorMessage === f.reason,
        JSON.stringify(f.launch),
      );
      const lines = real
        .log()
        .split('\n')
        .filter((l) => l.includes('scenario run failed'));
      check(
        `the backend logs the reason of "${f.name}" with the scenario and the launch`,
        lines.some(
          (l) =>
            l.includes(f.reason) &&
            new RegExp(`scenarioId\\W+${f.id}\\b`).test(l) &&
            new RegExp(`runId\\W+${f.launch.id}\\b`).test(l),
        ),
        lines.join('\n'),
      );
    }

    // ---- Monitoring ----------------------------------------------------------------------------
    await page.goto(`${base}/ui/scenarios/monitoring`);
    const table = page.getByTestId('monitoring-table');
    const rows = table.locator('.ant-table-row');
    await until('the monitoring rows', async () => (await rows.count()) === FAILURES.length, 15000);
    const headers = (await table.locator('th').allInnerTexts()).map((s) => s.trim());
    check('the monitoring table has a column for the reason', headers.includes('Причина ошибки'), headers.join(' | '));
    for (const f of FAILURES) {
      const row = rows.filter({ has: page.getByRole('cell', { name: f.name, exact: true }) });
      const reason = (await row.getByTestId('launch-error').innerText()).trim();
      check(`monitoring shows why "${f.name}" failed`, reason === f.reason, reason);
    }
    await shoot('run-failures-monitoring', () => rows.first().waitFor({ timeout: 15000 }));

    // ---- Run history ---------------------------------------------------------------------------
    for (const f of FAILURES) {
      await page.goto(`${base}/ui/scenarios/list/${f.id}/history`);
      const history = page.getByTestId('history-table');
      await history.locator('.ant-table-row').first().waitFor({ timeout: 15000 });
      const cells = (await history.locator('.ant-table-row').first().locator('td').allInnerTexts()).map((s) =>
        s.trim(),
      );
      check(
        `the run history of "${f.name}" shows the state and the reason`,
        cells[2] === 'Ошибка' && cells[5] === f.reason,
        cells.join(' | '),
      );
    }
    await shoot('run-failures-history', () =>
      page.getByTestId('history-table').locator('.ant-table-row').first().waitFor({ timeout: 15000 }),
    );

    // ---- The notification ----------------------------------------------------------------------
    await page.goto(`${base}/ui/notifications`);
    const failed = page
      .locator('.ant-table-tbody tr.ant-table-row')
      .filter({ hasText: 'Сценарий завершился с ошибкой' });
    await until('the failure notifications', async () => (await failed.count()) === FAILURES.length, 15000);
    for (let i = 0; i < FAILURES.length; i++) await failed.nth(i).click();
    for (const f of FAILURES) {
      const text = `Сценарий ${f.name} завершился c ошибкой. Ошибка: ${f.reason}.`;
      const shown = await page
        .getByText(text, { exact: false })
        .first()
        .waitFor({ timeout: 10000 })
        .then(
          () => true,
          () => false,
        );
      check(`the notification of "${f.name}" tells its reason`, shown, text);
    }
    await shoot('run-failures-notifications', () =>
      page.locator('.ant-table-tbody tr.ant-table-row').first().waitFor({ timeout: 15000 }),
    );
  },
  { env: { 'WORKFLOW.SCRIPT.TIMEOUT': '1s' } },
);
