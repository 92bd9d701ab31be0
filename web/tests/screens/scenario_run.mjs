#!/usr/bin/env node
// End-to-end browser test of a scenario run against the real backend and the tests' real RabbitMQ
// server: a scenario added from the list is built in the designer (a send step and a read step
// dragged from the palette and connected, their broker, queue, template and search rule chosen in
// their cards), saved, launched from its card's toggle and watched to completion in the
// monitoring table and in its run history; the message the send step published is read back from
// the queue, where the read step found it (it comes back redelivered).
import {
  chooseOption,
  listsClosed,
  oneRunEnded,
  outDir,
  paletteDrop,
  runScreens,
  selectOptions,
  testServer,
} from './harness.mjs';

const rabbit = testServer('rabbitmq');
if (!rabbit) {
  console.log(
    'scenario_run: no RabbitMQ test server (VORN_TEST_RABBITMQ_DIR is not set); 0 passed, 0 failed, 1 skipped',
  );
  process.exit(0);
}
const addr = rabbit.read('address');
// The server is shared with other tests: this run's queue and message carry a mark of their own.
const mark = `run${Date.now().toString(36)}`;
const Q = `${mark}-orders`;
const NAME = 'Обработка заказа';
const PAYLOAD = `{"order":"${mark}"}`;

await runScreens('scenario_run', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
  const must = async (what, r, status = 200) => {
    if (r.status !== status) throw new Error(`${what} answered ${r.status} ${JSON.stringify(r.json)}`);
    return r.json;
  };
  // The broker, an empty queue of this run, and a template for it whose header carries the mark.
  const broker = await must(
    'the broker',
    await api('POST', '/core/brokers/management', {
      type: 'RABBITMQ',
      name: 'rmq',
      url: `${addr}:5672`,
      vhost: '/',
      managementHost: `${addr}:15672`,
      username: 'guest',
      password: 'guest',
    }),
    201,
  );
  if (!broker?.verified) throw new Error(`the broker is not verified: ${JSON.stringify(broker)}`);
  await must('the queue', await api('POST', `/core/rabbitmq/queues/rmq/${Q}`, { type: 'CLASSIC', durable: false }));
  const template = await must(
    'the template',
    await api('POST', `/core/templates/rmq/${Q}?brokerType=RABBITMQ&templateName=order`, {
      type: 'RABBITMQ',
      payload: PAYLOAD,
      headers: { mark },
      properties: {},
      deliveryMode: 'NON_PERSISTENT',
      payloadEncoding: 'STRING',
    }),
  );
  // Closes the notices left from earlier steps, so that they cover nothing in a screenshot.
  const closeNotices = async () => {
    const notices = page.locator('.ant-notification-notice:visible');
    await until('no notice left', async () => {
      if ((await notices.count()) === 0) return true;
      await notices
        .first()
        .locator('.ant-notification-notice-close')
        .click({ timeout: 1000 })
        .catch(() => {});
      return false;
    });
  };
  // Waits until the elements stop moving (a chart's animation has ended).
  const steady = async (what, locator) => {
    let last;
    await until(`${what} at rest`, async () => {
      const boxes = JSON.stringify(
        await locator.evaluateAll((els) =>
          els.map((e) => [
            e.getBoundingClientRect(),
            getComputedStyle(e).transform,
            [...e.querySelectorAll('path')].map((p) => p.getAttribute('d')),
          ]),
        ),
      );
      const still = boxes === last && (await locator.count()) > 0;
      last = boxes;
      return still;
    });
  };
  const queued = async () => (await api('GET', `/core/rabbitmq/messages/rmq/${Q}?page=1&perPage=20`)).json;

  try {
    check('the queue starts empty', (await queued())?.messages?.length === 0, JSON.stringify(await queued()));

    // ----- the list: a new scenario, opened in the designer ----------------------------------
    const card = () => page.locator('.vorn-scenario-card').filter({ has: page.getByText(NAME, { exact: true }) });
    await page.goto(`${base}/ui/scenarios/list`);
    await page.getByText('Нет данных для отображения').waitFor({ timeout: 20000 });
    await page.getByRole('button', { name: 'Добавить сценарий' }).click();
    const addDialog = page.getByRole('dialog').filter({ has: page.getByText('Добавить сценарий', { exact: true }) });
    await addDialog.getByLabel('Имя').fill(NAME);
    await addDialog.getByRole('button', { name: 'Добавить' }).click();
    await toast('Сценарий успешно добавлен').first().waitFor();
    await card().waitFor();
    const scenario = (await api('GET', '/core/scenarios?page=1&perPage=15')).json.items.find((s) => s.name === NAME);
    await card().click();
    await page.waitForURL(`**/ui/scenarios/list/${scenario.id}`);
    await page.locator('.react-flow__pane').waitFor();
    check(
      'the new scenario opens in the designer with an empty canvas',
      (await page.locator('.react-flow__node').count()) === 0,
    );

    // ----- the designer: two steps from the palette, connected --------------------------------
    const drop = (type, px, py) => paletteDrop(page, type, px, py);
    const idOf = async (type) => {
      const node = page.locator(`.react-flow__node-${type}`);
      await node.waitFor();
      return node.getAttribute('data-id');
    };
    const centre = async (locator) => {
      const b = await locator.boundingBox();
      return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    };
    await drop('SEND_MESSAGE', 240, 60);
    const sendId = await idOf('SEND_MESSAGE');
    // The view may move to the first step once it is measured; the second goes to its right.
    await steady('the view', page.locator('.react-flow__viewport'));
    const canvas = await page.locator('.react-flow').boundingBox();
    const first = await page.locator(`.react-flow__node[data-id="${sendId}"]`).boundingBox();
    await drop('READ_MESSAGE', first.x + first.width + 100 - canvas.x, first.y - canvas.y);
    const readId = await idOf('READ_MESSAGE');
    const send = page.locator(`.react-flow__node[data-id="${sendId}"]`);
    const read = page.locator(`.react-flow__node[data-id="${readId}"]`);
    check(
      'the dropped steps take their type names',
      (await send.locator('input[aria-label="name"]').inputValue()) === 'Отправка сообщения' &&
        (await read.locator('input[aria-label="name"]').inputValue()) === 'Слушатель',
    );
    // The connection, dragged from the send step's main handle to the read step, once the cards
    // and the view are at rest and no notice lies over them; dragged again if a loaded machine
    // moved a card under the pointer.
    const edgeId = `${sendId}_${readId}`;
    const edge = page.locator(`.react-flow__edge[data-id="${edgeId}"]`);
    await until(
      'the two steps connected',
      async () => {
        if ((await edge.count()) > 0) return true;
        await closeNotices();
        await steady('the cards', page.locator('.react-flow__viewport, .react-flow__node'));
        const a = await centre(send.locator('.react-flow__handle.source[data-handleid="DEFAULT"]'));
        const b = await centre(read.locator('.react-flow__handle.target'));
        await page.mouse.move(a.x, a.y);
        await page.mouse.down();
        await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 5 });
        await page.mouse.move(b.x, b.y, { steps: 5 });
        await page.mouse.up();
        await edge.waitFor({ state: 'attached', timeout: 3000 }).catch(() => {});
        return (await edge.count()) > 0;
      },
      30000,
    );
    check('the two steps are connected', true);

    // ----- the step contents ------------------------------------------------------------------
    const option = (text) =>
      page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: text }).first();
    // Chooses `text` in the card's select `label`; `search` is typed first for a paged list.
    const pick = async (scope, label, text, search) => {
      const field = scope.getByLabel(label);
      await field.waitFor();
      const options = await selectOptions(page, async () => {
        await field.click({ force: true });
        if (search) await page.keyboard.type(search);
      });
      if (search) await until(`"${label}" lists ${text}`, async () => (await option(text).count()) > 0);
      else if (!options.some((o) => o.includes(text))) throw new Error(`"${label}" offers ${options.join(', ')}`);
      await chooseOption(option(text), async () => (await scope.textContent())?.includes(text));
      // The list closes before the next one opens, so that its options are not taken for the next's.
      await listsClosed(page, `"${label}" closed`);
    };
    await pick(send, 'Выберите брокера', 'rmq');
    await pick(send, 'Выберите очередь', Q);
    await pick(send, 'Выберите шаблон', 'order');
    check(
      'the send step offers the template of the chosen queue',
      await send.getByRole('button', { name: 'Редактировать шаблон' }).isEnabled(),
    );

    await pick(read, 'Выберите брокера', 'rmq');
    const regexButton = read.getByRole('button', { name: 'Редактировать правило поиска' });
    check('the read step waits for its queue', await regexButton.isDisabled());
    await pick(read, 'Выберите очередь', Q, mark);
    check('with the queue chosen the read editors open', await regexButton.isEnabled());
    await regexButton.click();
    const drawer = page.locator('.ant-drawer-content-wrapper:visible');
    const editor = drawer.locator('.monaco-editor').first();
    await editor.waitFor({ timeout: 15000 });
    await editor.click();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Delete');
    const rule = `"mark":"${mark}"`;
    await page.keyboard.type(rule);
    await until('the editor to show the rule', async () =>
      (await editor.locator('.view-lines').innerText()).replace(/\u00a0/g, ' ').includes(rule),
    );
    await drawer.getByRole('button', { name: 'Сохранить' }).click();
    await drawer.waitFor({ state: 'hidden' });
    await read.getByText(rule).waitFor();
    check('the search rule is previewed under its button', true);
    // The automatic layout puts them side by side and fits the view to them.
    await page.getByRole('button', { name: 'Автоматическая расстановка' }).click();
    await steady('the laid out view', page.locator('.react-flow__viewport'));
    await closeNotices();
    await page.screenshot({ path: `${outDir}/run-e2e-built-light.png` });

    // ----- saving -----------------------------------------------------------------------------
    await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
    await toast('Сценарий успешно обновлен').first().waitFor({ timeout: 20000 });
    await page.waitForURL(/\/ui\/scenarios\/list(\?|$)/);
    const saved = requestsTo('PUT', '/core/scenarios').at(-1);
    check('a valid scenario is saved without force', !!saved && !new URL(saved.url).searchParams.has('force'));
    const record = (await api('GET', `/core/scenarios/${scenario.id}`)).json;
    const nodes = record.schema?.nodes ?? [];
    const sendNode = nodes.find((n) => n.uuid === sendId);
    const readNode = nodes.find((n) => n.uuid === readId);
    check('the stored scenario is validated', record.validated === true, JSON.stringify(record));
    check(
      'the stored send step names the template',
      sendNode?.properties?.templateHeaderId === template.id &&
        JSON.stringify(sendNode.targetRefs) === JSON.stringify([edgeId]),
      JSON.stringify(sendNode),
    );
    check(
      'the stored read step names the broker, its kind, the queue and the rule',
      readNode?.properties?.queueSelector?.brokerName === 'rmq' &&
        readNode.properties.queueSelector.brokerType === 'RABBITMQ' &&
        readNode.properties.queueSelector.queueName === Q &&
        readNode.properties.headerRegex === rule &&
        JSON.stringify(readNode.sourceRefs) === JSON.stringify([edgeId]),
      JSON.stringify(readNode),
    );
    check(
      'the stored connection joins them',
      JSON.stringify(record.schema?.edges?.map((e) => [e.id, e.sourceRef, e.targetRef, e.type])) ===
        JSON.stringify([[edgeId, sendId, readId, 'DEFAULT']]),
      JSON.stringify(record.schema?.edges),
    );

    // The built scenario as the designer shows it again, in both themes.
    await card().click();
    await page.waitForURL(`**/ui/scenarios/list/${scenario.id}`);
    const built = async () => {
      await page.locator(`.react-flow__edge[data-id="${edgeId}"]`).waitFor({ state: 'attached', timeout: 15000 });
      await read.getByText(rule).waitFor({ timeout: 15000 });
      await send.getByText('order').first().waitFor({ timeout: 15000 });
    };
    await built();
    check('reopened, the designer shows both steps with their choices', true);
    await closeNotices();
    await shoot('run-e2e-designer', built);
    await page.getByRole('button', { name: 'Назад' }).click();
    await page.waitForURL(/\/ui\/scenarios\/list(\?|$)/);

    // ----- the launch from the card's toggle --------------------------------------------------
    await card().getByRole('button', { name: 'Запустить' }).click();
    await toast('Сценарий успешно запущен').first().waitFor();
    check('the toggle launches the scenario', requestsTo('POST', `/core/scenarios/launch/${scenario.id}`).length === 1);
    check('the toggle keeps the list', new URL(page.url()).pathname === '/ui/scenarios/list');
    const runs = await oneRunEnded(api, scenario.id);
    check('the engine ran the scenario to its end', runs[0].state === 'DONE', JSON.stringify(runs));

    // ----- the message on the queue -----------------------------------------------------------
    const messages = (await queued())?.messages ?? [];
    const ours = messages.filter((m) => m.payload === PAYLOAD);
    check(
      'the send step published the template to the queue, with its header',
      ours.length === 1 && ours[0].headers?.mark?.value === mark && ours[0].routingKey === Q,
      JSON.stringify(messages),
    );
    // This is the test's first read of the message: it comes back redelivered only because the read
    // step took it from the queue before (a browse that leaves it there).
    check('the read step took that message from the queue', ours[0]?.redelivered === true, JSON.stringify(ours));

    // ----- monitoring -------------------------------------------------------------------------
    await page.goto(`${base}/ui/scenarios/monitoring`);
    const rows = page.getByTestId('monitoring-table').locator('.ant-table-row');
    const row = rows.filter({ has: page.getByRole('cell', { name: NAME, exact: true }) });
    await row.waitFor({ timeout: 20000 });
    const cells = (await row.locator('td').allInnerTexts()).map((s) => s.trim());
    check(
      "the monitoring row shows the scenario's launch as done by the user",
      cells[3] === 'Выполнен' && cells[6] === 'Пользователь' && cells[1] !== '' && cells[2] !== '',
      cells.join(' | '),
    );
    const charted = async () => {
      await row.waitFor({ timeout: 20000 });
      await steady('the launch bars', page.locator('[data-testid="launch-stats"] .recharts-bar-rectangle'));
      await steady('the ring', page.locator('[data-testid="launch-ring"] .recharts-pie-sector'));
    };
    await charted();
    await closeNotices();
    await shoot('run-e2e-monitoring', charted);

    // ----- run history, from the card's menu --------------------------------------------------
    await page.goto(`${base}/ui/scenarios/list`);
    await card().getByRole('button', { name: 'Действия' }).click();
    await page.getByRole('menuitem', { name: 'История запуска', exact: true }).click();
    await page.waitForURL(`**/ui/scenarios/list/${scenario.id}/history**`);
    const historyRows = page.getByTestId('history-table').locator('.ant-table-row');
    await historyRows.first().waitFor({ timeout: 20000 });
    const historyCells = (await historyRows.first().locator('td').allInnerTexts()).map((s) => s.trim());
    check(
      'the run history lists the one launch as finished by the user',
      (await historyRows.count()) === 1 && historyCells[2] === 'Завершен' && historyCells[4] === 'Пользователь',
      historyCells.join(' | '),
    );
    check(
      'the history header names the scenario',
      (await page.getByTestId('history-scenario-link').innerText()) === NAME,
      await page.getByTestId('history-scenario-link').innerText(),
    );
    await shoot('run-e2e-history', () => historyRows.first().waitFor({ timeout: 20000 }));
  } finally {
    await api('DELETE', `/core/rabbitmq/queues/rmq/${Q}`);
  }
});
