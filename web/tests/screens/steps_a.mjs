#!/usr/bin/env node
// Browser test of the pause, script, send-message and sub-scenario contents inside the designer's
// task cards against the real backend: the duration upper-cased, the script editor's rule marks
// blocking its drawer's save, broker, queue and template chosen among the templated queues of a
// real NATS broker, the template drawer updating the stored template, a step whose broker is not
// enabled, the sub-scenario's choice and variables; saved through the designer and read back.
import { chooseOption, clickUntil, runScreens, scenarioNode, selectOptions, testServer } from './harness.mjs';

const nats = testServer('nats');

await runScreens('steps_a', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
  const port = nats.read('ports').match(/open (\d+)/)[1];
  const added = await api('POST', '/core/brokers/management', {
    type: 'NATS',
    name: 'events',
    url: `nats://127.0.0.1:${port}`,
  });
  if (!added.json?.verified) throw new Error(`the NATS broker was not verified: ${JSON.stringify(added.json)}`);
  const template = async (broker, queue, name, body) => {
    const r = await api('POST', `/core/templates/${broker}/${queue}?brokerType=NATS&templateName=${name}`, body);
    if (r.status >= 300) throw new Error(`addTemplate answered ${r.status} ${JSON.stringify(r.json)}`);
    return r.json.id;
  };
  await template('events', 'orders', 'order', {
    type: 'NATS',
    payload: '{"id": 1}',
    headers: { source: 'steps' },
    subject: 'orders.new',
    paramsV1: [],
  });
  // A broker that is not registered holds a template that a step still names.
  const archived = await template('archive', 'old', 'archived', {
    type: 'NATS',
    payload: '{}',
    headers: {},
    paramsV1: [],
  });

  const scenario = async (name) => {
    const r = await api('POST', `/core/scenarios/${encodeURIComponent(name)}`);
    if (r.status >= 300) throw new Error(`addScenario answered ${r.status}`);
    return r.json;
  };
  const called = await scenario('Вызываемый сценарий');
  const steps = await scenario('Шаги');
  const ids = ['a1', 'b2', 'c3', 'd4', 'e5'].map((s) => `${s}aaaaaa-0000-4000-8000-000000000000`.slice(0, 36));
  const edge = (i) => ({ id: `${ids[i]}_${ids[i + 1]}`, sourceRef: ids[i], targetRef: ids[i + 1], type: 'DEFAULT' });
  const refs = (i) => ({ in: i > 0 ? [edge(i - 1).id] : [], out: i < 4 ? [edge(i).id] : [] });
  const schema = {
    nodes: [
      scenarioNode(ids[0], 'TIMER', 'Пауза', 40, { duration: null }, refs(0)),
      scenarioNode(ids[1], 'SCRIPT', 'Скрипт', 400, { script: null }, refs(1)),
      scenarioNode(ids[2], 'SEND_MESSAGE', 'Отправка', 760, { templateHeaderId: null }, refs(2)),
      scenarioNode(ids[3], 'SEND_MESSAGE', 'Архив', 1120, { templateHeaderId: archived }, refs(3)),
      scenarioNode(
        ids[4],
        'SUB_SCENARIO',
        'Подсценарий',
        1480,
        { scenarioId: null, inputVariables: null, outputVariables: null },
        refs(4),
      ),
    ],
    edges: [0, 1, 2, 3].map(edge),
    boundaryEvents: [],
    errors: [],
  };
  const stored = await api('PUT', '/core/scenarios?force=true', { ...steps, schema, startVariables: [] });
  if (stored.status >= 300) throw new Error(`updateScenario answered ${stored.status} ${JSON.stringify(stored.json)}`);

  const card = (type, index = 0) => page.locator(`.vorn-task-card[data-node-type="${type}"]`).nth(index);
  const openDesigner = async () => {
    await page.goto(`${base}/ui/scenarios/list/${steps.id}`);
    await card('SUB_SCENARIO').waitFor({ timeout: 20000 });
  };
  await openDesigner();
  check('the designer shows the step contents in their cards', (await page.locator('.vorn-task-card').count()) === 5);
  const visibleList = page.locator('.ant-select-dropdown:visible');
  // Chooses an option of a card's select; the list has closed when it returns.
  const pick = async (select, option) => {
    const texts = await selectOptions(page, () => select.click());
    await chooseOption(
      visibleList.locator('.ant-select-item-option', { hasText: option }).first(),
      async () => (await visibleList.count()) === 0,
    );
    return texts;
  };

  // A step whose template belongs to a broker that is not enabled.
  const gone = card('SEND_MESSAGE', 1);
  await gone.getByRole('img', { name: 'Брокер выключен или недоступен' }).waitFor({ timeout: 10000 });
  check('an unavailable broker is marked on its step', true);
  check('its selects are locked', (await gone.locator('.ant-select-disabled').count()) === 3);
  check('it cannot add a template', await gone.getByRole('button', { name: 'Добавить шаблон' }).isDisabled());
  const viewDrawer = page.locator('.ant-drawer').filter({ hasText: 'Просмотр шаблона archived' });
  const openView = () =>
    clickUntil(
      () => card('SEND_MESSAGE', 1).getByRole('button', { name: 'Просмотреть шаблон' }).click(),
      page.locator('.ant-drawer-title', { hasText: 'Просмотр шаблона archived' }),
    );
  await openView();
  check('its template opens read-only', (await viewDrawer.getByRole('button', { name: 'Обновить' }).count()) === 0);
  check(
    'its drawer only closes',
    await viewDrawer.locator('.ant-drawer-footer').getByRole('button', { name: 'Закрыть' }).isVisible(),
  );
  await shoot('steps-a-unavailable', async () => {
    await card('SEND_MESSAGE', 1).getByRole('button', { name: 'Просмотреть шаблон' }).waitFor({ timeout: 20000 });
    await openView();
  });
  await viewDrawer.locator('.ant-drawer-footer').getByRole('button', { name: 'Закрыть' }).click();
  await viewDrawer.waitFor({ state: 'detached' });

  // Script: the rule marks block the drawer's save.
  const scriptDrawer = page.locator('.ant-drawer').filter({ hasText: 'Редактировать скрипт' });
  const saveScript = scriptDrawer.getByRole('button', { name: 'Сохранить' });
  const openScript = () =>
    clickUntil(
      () => card('SCRIPT').getByRole('button', { name: 'Редактировать скрипт' }).click(),
      page.locator('.ant-drawer .monaco-editor'),
    );
  const marks = () => scriptDrawer.locator('.squiggly-error').count();
  await openScript();
  check(
    'the script drawer says the script runs as JavaScript and how it sets variables',
    /JavaScript.*execution\.setVariable/.test((await scriptDrawer.getByTestId('script-language').textContent()) ?? ''),
  );
  await scriptDrawer.locator('.monaco-editor').click();
  await page.keyboard.insertText('def out = Runtime.getRuntime().exec("ls")');
  await until('marks', async () => (await marks()) > 0, 10000);
  check('a call of exec through Runtime.getRuntime() is marked', await saveScript.isDisabled());
  check(
    'the first finding is named under the editor, with the count of the others',
    (await scriptDrawer.getByRole('alert').textContent()) === 'Использование метода exec() запрещено (+2)',
  );
  await shoot('steps-a-script', async () => {
    await card('SCRIPT').waitFor({ timeout: 20000 });
    await openScript();
    await scriptDrawer.locator('.monaco-editor').click();
    await page.keyboard.insertText('import java.io.File\ndef out = Runtime.getRuntime().exec("ls")');
    await until('marks', async () => (await marks()) > 0, 10000);
  });
  check(
    'a forbidden import is named with its package',
    (await scriptDrawer.getByRole('alert').textContent()) === 'Использование пакета java.io запрещено (+3)',
  );
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.insertText('execution.setVariable("total", 2)');
  await until('no marks', async () => (await marks()) === 0, 10000);
  check('a clean script can be saved', await saveScript.isEnabled());
  await saveScript.click();
  await until('preview', async () =>
    ((await card('SCRIPT').textContent()) ?? '').includes('execution.setVariable("total", 2)'),
  );
  check('the script is previewed on its card', true);

  // Pause: the ISO form typed in lower case, stored in upper case.
  const duration = card('TIMER').getByLabel('Длительность');
  check('the duration field has its placeholder', (await duration.getAttribute('placeholder')) === '2s, 500ms, 1m, PT1H');
  await duration.click();
  await duration.pressSequentially('p00dt00h00m02s');
  check('the duration is upper-cased while typed', (await duration.inputValue()) === 'P00DT00H00M02S');
  await duration.press('ArrowLeft');
  await duration.press('ArrowLeft');
  await duration.pressSequentially('1');
  check('the caret stays where it was typed', (await duration.inputValue()) === 'P00DT00H00M012S');
  await duration.press('Backspace');
  await duration.blur();

  // Send: broker, queue and template among the enabled brokers' templated queues.
  const send = card('SEND_MESSAGE', 0);
  const brokers = await pick(send.getByLabel('Выберите брокера'), 'events');
  check('the enabled templated brokers are offered', JSON.stringify(brokers) === '["events"]', JSON.stringify(brokers));
  await pick(send.getByLabel('Выберите очередь'), 'orders');
  await pick(send.getByLabel('Выберите шаблон'), 'order');
  const headerList = requestsTo('GET', '/core/templates/events/orders').at(-1);
  check(
    'the template list includes internal templates of the broker kind',
    headerList && /showInternal=true/.test(headerList.url) && /brokerType=NATS/.test(headerList.url),
  );
  const templateDrawer = page.locator('.ant-drawer').filter({ has: page.getByTestId('step-template-form') });
  const openTemplate = () =>
    clickUntil(
      () => card('SEND_MESSAGE', 0).getByRole('button', { name: 'Редактировать шаблон' }).click(),
      page.getByTestId('step-template-form'),
    );
  await openTemplate();
  check(
    'the drawer is titled with the template',
    (await templateDrawer.locator('.ant-drawer-title').textContent()) === 'Редактировать шаблон order',
  );
  check(
    'the NATS form shows the stored subject',
    (await templateDrawer.getByLabel('Тема').inputValue()) === 'orders.new',
  );
  await templateDrawer.getByLabel('Тема').fill('orders.created');
  await templateDrawer.getByRole('button', { name: 'Обновить' }).click();
  await toast('Шаблон успешно обновлён').waitFor({ timeout: 10000 });
  const orderId = Number(
    requestsTo('PUT', '/core/templates/')
      .at(-1)
      .url.match(/templates\/(\d+)/)[1],
  );
  const updated = (await api('GET', `/core/templates/${orderId}`)).json;
  check(
    '"Обновить" stores the edited template for its queue',
    updated.template?.subject === 'orders.created' &&
      updated.template?.headers?.source === 'steps' &&
      updated.queue?.name === 'orders' &&
      updated.queue?.type === 'QUEUE',
    JSON.stringify(updated),
  );

  // Sub-scenario: the called scenario and its variables.
  const sub = card('SUB_SCENARIO');
  await pick(sub.getByLabel('Выберите сценарий'), 'Вызываемый сценарий');
  check(
    'the scenarios are asked for in pages of 10',
    requestsTo('GET', '/core/scenarios').some((r) => /[?&]page=1\b/.test(r.url) && /perPage=10\b/.test(r.url)),
  );
  await clickUntil(
    () => sub.getByRole('button', { name: 'Редактировать переменные' }).click(),
    page.getByRole('tab', { name: 'Входящие переменные' }),
  );
  const varDrawer = page.locator('.ant-drawer').filter({ has: page.getByRole('tab', { name: 'Входящие переменные' }) });
  await varDrawer.getByRole('tabpanel').getByRole('button', { name: 'Добавить' }).click();
  await varDrawer.getByLabel('Переменная сценария 1').fill('orderId');
  await varDrawer.getByLabel('Переменная подсценария 1').fill('id');
  await varDrawer.getByRole('button', { name: 'Сохранить' }).click();
  await varDrawer.waitFor({ state: 'detached' });

  // Saved through the designer and read back.
  await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
  const confirm = page.getByRole('button', { name: 'Подтвердить' });
  await Promise.race([
    toast('Сценарий успешно обновлен').waitFor({ timeout: 15000 }),
    confirm.waitFor({ timeout: 15000 }).then(() => confirm.click()),
  ]);
  const saved = await until(
    'the stored document',
    async () => {
      const doc = (await api('GET', `/core/scenarios/${steps.id}`)).json?.schema;
      const props = Object.fromEntries((doc?.nodes ?? []).map((n) => [n.name, n.properties]));
      return props['Подсценарий']?.scenarioId ? props : undefined;
    },
    15000,
  );
  check(
    'the pause is stored upper-cased',
    saved['Пауза']?.duration === 'P00DT00H00M02S',
    JSON.stringify(saved['Пауза']),
  );
  check('the script is stored', saved['Скрипт']?.script === 'execution.setVariable("total", 2)');
  check(
    'the chosen template is stored',
    saved['Отправка']?.templateHeaderId === orderId,
    JSON.stringify(saved['Отправка']),
  );
  check('the unavailable step keeps its template', saved['Архив']?.templateHeaderId === archived);
  check(
    'the sub-scenario and its variables are stored',
    saved['Подсценарий']?.scenarioId === called.id &&
      JSON.stringify(saved['Подсценарий']?.inputVariables) === '{"orderId":"id"}' &&
      JSON.stringify(saved['Подсценарий']?.outputVariables) === '{}',
    JSON.stringify(saved['Подсценарий']),
  );

  // Opened again, the cards show what was stored: the template's broker and queue from it.
  await openDesigner();
  await until('the stored template shown', async () =>
    ((await card('SEND_MESSAGE', 0).textContent()) ?? '').includes('orders'),
  );
  check(
    'a stored template fills broker, queue and template',
    ((await card('SEND_MESSAGE', 0).textContent()) ?? '').includes('events'),
  );
  check(
    'the stored scenario is named',
    ((await card('SUB_SCENARIO').textContent()) ?? '').includes('Вызываемый сценарий'),
  );
  check(
    'the stored duration is shown',
    (await card('TIMER').getByLabel('Длительность').inputValue()) === 'P00DT00H00M02S',
  );
  await shoot('steps-a-cards', async () => {
    await until('loaded', async () => ((await card('SEND_MESSAGE', 0).textContent()) ?? '').includes('orders'));
  });
  await openTemplate();
  await shoot('steps-a-template', async () => {
    await until('loaded', async () => ((await card('SEND_MESSAGE', 0).textContent()) ?? '').includes('orders'));
    await openTemplate();
  });
});
