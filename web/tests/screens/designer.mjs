#!/usr/bin/env node
// Browser test of the scenario designer against the real backend: a stored scenario opened, nodes
// dragged from the palette and connected (refused connections too), a sub-process, a gateway kind
// switch, undo and redo, the automatic layout, a connection script, saving with a validation
// failure and force, saving a valid scenario, the stored document read back, and the export.
import { readFileSync } from 'node:fs';
import { inSmallWindow, outDir, paletteDrop, runScreens, scenarioNode } from './harness.mjs';

await runScreens('designer', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
  const collection = (await api('POST', '/core/rest/collections', { name: 'Склад' })).json;
  const request = (await api('POST', `/core/rest/v1/requests/${collection.id}`, { name: 'Остатки', type: 'REQUEST' }))
    .json;
  const created = (await api('POST', '/core/scenarios/Заказы')).json;
  const rest = {
    uuid: 'a0000000-0000-4000-8000-000000000001',
    type: 'REST',
    name: 'REST',
    description: 'остатки',
    iterations: 1,
    properties: {
      type: 'REST',
      hasErrorEvent: false,
      collectionId: collection.id,
      requestId: request.id,
      bindingRules: null,
      headersBindingRules: [],
    },
    position: { x: 0, y: 0 },
    sourceRefs: [],
    targetRefs: [],
  };
  // A send step far from it, so that the whole working area is in view.
  const far = {
    uuid: 'a0000000-0000-4000-8000-000000000002',
    type: 'SEND_MESSAGE',
    name: 'Отправка сообщения',
    description: null,
    iterations: 1,
    properties: { type: 'SEND_MESSAGE', hasErrorEvent: false, templateHeaderId: null },
    position: { x: 1300, y: 650 },
    sourceRefs: [],
    targetRefs: [],
  };
  await api('PUT', '/core/scenarios', {
    id: created.id,
    name: 'Заказы',
    schema: { nodes: [rest, far], edges: [], boundaryEvents: [], errors: [] },
  });

  const nodes = page.locator('.react-flow__node');
  const edges = page.locator('.react-flow__edge');
  const pane = page.locator('.react-flow');
  const open = async () => {
    await page.goto(`${base}/ui/scenarios/list/${created.id}`);
    await page.locator('.react-flow__node').first().waitFor();
  };
  // A palette entry dragged onto the canvas and dropped at a point of the flow's coordinates.
  const drop = async (type, fx, fy) => {
    const [px, py] = await page.evaluate(
      ({ fx, fy }) => {
        const viewport = document.querySelector('.react-flow__viewport');
        const m = new DOMMatrixReadOnly(getComputedStyle(viewport).transform);
        return [m.e + fx * m.a, m.f + fy * m.d];
      },
      { fx, fy },
    );
    await paletteDrop(page, type, px, py);
  };
  const idsOf = async (type) =>
    page.locator(`.react-flow__node-${type}`).evaluateAll((els) => els.map((e) => e.getAttribute('data-id')));
  const centre = async (locator) => {
    const b = await locator.boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  // Drags a connection from a node's source handle to another node's target handle.
  const link = async (from, to, handle = 'DEFAULT') => {
    const a = await centre(
      page.locator(`.react-flow__node[data-id="${from}"] .react-flow__handle.source[data-handleid="${handle}"]`),
    );
    const b = await centre(page.locator(`.react-flow__node[data-id="${to}"] .react-flow__handle.target`));
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 5 });
    await page.mouse.move(b.x, b.y, { steps: 5 });
    await page.mouse.up();
    await page.waitForTimeout(150);
  };

  const edgeIds = () => edges.evaluateAll((els) => els.map((e) => e.getAttribute('data-id')).sort());
  await open();
  check(
    'the stored steps show as cards',
    (await idsOf('REST')).length === 1 && (await idsOf('SEND_MESSAGE')).length === 1,
  );
  check('the header shows the name and the actual version tag', await page.getByText('Версия 1').isVisible());

  // Palette drops: two cards, a sub-process with a card dropped into it, a sub-process dropped
  // onto a sub-process (refused), a gateway and a send step.
  await drop('SCRIPT', 400, 0);
  await drop('TIMER', 800, 0);
  await until('two dropped cards', async () => (await nodes.count()) === 4);
  const [script] = await idsOf('SCRIPT');
  const [timer] = await idsOf('TIMER');
  check('a dropped node takes an identifier of its own', /^[a-f][0-9a-f]{7}-[0-9a-f]{4}-4/.test(script ?? ''), script);
  check(
    'a dropped card takes its type name',
    (await page.locator(`.react-flow__node[data-id="${script}"] input[aria-label="name"]`).inputValue()) ===
      'Groovy скрипт',
  );
  await drop('SUB_PROCESS', 0, 250);
  await until('the sub-process', async () => (await idsOf('SUB_PROCESS')).length === 1);
  const [frame] = await idsOf('SUB_PROCESS');
  await drop('SCRIPT', 50, 330);
  await until('the card inside the sub-process', async () => (await idsOf('SCRIPT')).length === 2);
  const inner = (await idsOf('SCRIPT')).find((id) => id !== script);
  await drop('SUB_PROCESS', 300, 450);
  await page.waitForTimeout(300);
  check('a sub-process dropped onto a sub-process is refused', (await idsOf('SUB_PROCESS')).length === 1);
  await page.getByRole('button', { name: 'Шлюзы' }).click();
  await page.locator('[data-palette="EXCLUSIVE_GATEWAY"]').waitFor();
  await drop('EXCLUSIVE_GATEWAY', 1300, 200);
  await page.getByRole('button', { name: 'Шлюзы' }).click();
  await until('the gateway', async () => (await nodes.count()) === 7);
  const [gateway] = await idsOf('EXCLUSIVE_GATEWAY');
  const send = far.uuid;
  const restId = rest.uuid;

  // Connections, and the refused ones.
  await link(restId, script);
  await link(script, timer);
  await link(timer, gateway);
  await link(gateway, send, 'GATEWAY');
  await until('four connections', async () => (await edges.count()) === 4);
  check(
    'connections take the ids of their ends',
    (await edgeIds()).includes(`${restId}_${script}`),
    (await edgeIds()).join(' '),
  );
  await link(timer, restId);
  await link(script, script);
  await link(inner, timer);
  await page.waitForTimeout(300);
  check('a cycle, a self connection and one across a sub-process border are refused', (await edges.count()) === 4);
  check(
    'a gateway connection is drawn as one',
    (await page.locator(`.react-flow__edge[data-id="${gateway}_${send}"] .vorn-edge-GATEWAY`).count()) === 1,
  );

  // The gateway's kind menu: parallel turns its connection into a plain one.
  await page.locator(`.react-flow__node[data-id="${gateway}"] .vorn-gateway`).click();
  await page.getByRole('button', { name: 'Параллельный шлюз' }).click();
  await until('the parallel gateway', async () => (await idsOf('PARALLEL_GATEWAY')).length === 1);
  check(
    'the switched gateway is renamed and its connection is a plain one',
    (await page.locator(`.react-flow__node[data-id="${gateway}"] .vorn-gateway`).getAttribute('title')) ===
      'Параллельный шлюз' &&
      (await page.locator(`.react-flow__edge[data-id="${gateway}_${send}"] .vorn-edge-DEFAULT`).count()) === 1,
  );

  // A connection script: a forbidden call blocks saving, a plain one is stored on the chip.
  await page.locator(`.vorn-edge-chip[data-edge-id="${restId}_${script}"]`).click();
  const scriptDrawer = page.locator('.ant-drawer').filter({ hasText: 'Изменить скрипт соединения' });
  await scriptDrawer.locator('.monaco-editor').waitFor();
  await scriptDrawer.locator('.monaco-editor').click();
  await page.keyboard.type('Runtime.getRuntime().exec("ls")');
  await until('the finding', async () => scriptDrawer.getByRole('alert').isVisible(), 30000);
  check(
    'a forbidden call blocks the drawer',
    await scriptDrawer.getByRole('button', { name: 'Сохранить' }).isDisabled(),
  );
  await page.screenshot({ path: `${outDir}/designer-edge-script-light.png` });
  await page.keyboard.press('Control+A');
  // Typed without pauses: the editor keeps every key while its owner's state catches up.
  await page.keyboard.type('count=1');
  await until('the drawer may save', async () => scriptDrawer.getByRole('button', { name: 'Сохранить' }).isEnabled());
  await scriptDrawer.getByRole('button', { name: 'Сохранить' }).click();
  await scriptDrawer.waitFor({ state: 'hidden' });
  check(
    'the chip of a connection with a script is marked',
    await page.locator(`.vorn-edge-chip.marked[data-edge-id="${restId}_${script}"]`).isVisible(),
  );

  // Error handling on the card's back face gives it an error handle; its connection names a new
  // global error filled in the drawer.
  const scriptCard = page.locator(`.react-flow__node[data-id="${script}"]`);
  await scriptCard.getByRole('button', { name: 'Настройки' }).dispatchEvent('click');
  await scriptCard.getByRole('switch', { name: 'Обработка ошибок' }).dispatchEvent('click');
  await scriptCard.locator('.react-flow__handle[data-handleid="ERROR_BOUNDARY_EVENT"]').waitFor();
  await link(script, send, 'ERROR_BOUNDARY_EVENT');
  const errorEdge = page.locator(`.react-flow__edge[data-id="${script}_${send}"]`);
  await errorEdge.waitFor();
  check(
    'an error connection is drawn as one',
    (await errorEdge.locator('.vorn-edge-ERROR_BOUNDARY_EVENT').count()) === 1,
  );
  await page.locator(`.vorn-edge-chip[data-edge-id="${script}_${send}"]`).dispatchEvent('click');
  const errorDrawer = page.locator('.ant-drawer').filter({ hasText: 'Изменение соединения' });
  await errorDrawer.getByRole('combobox', { name: 'Ссылка на глобальную переменную' }).click();
  await page.keyboard.type('Net Fail');
  await page.locator('.ant-select-dropdown:visible .ant-select-item-option').filter({ hasText: 'Net Fail' }).click();
  for (const [label, value] of [
    ['Код', 'E42'],
    ['Сообщение', 'нет сети'],
    ['Переменная кода', 'errCode'],
    ['Переменная сообщения', 'errText'],
  ]) {
    await errorDrawer.getByRole('textbox', { name: label, exact: true }).fill(value);
  }
  await page.screenshot({ path: `${outDir}/designer-edge-error-light.png` });
  await errorDrawer.getByRole('button', { name: 'Сохранить' }).click();
  await errorDrawer.waitFor({ state: 'hidden' });

  // Undo and redo of a drop.
  const before = await nodes.count();
  await drop('REST', 700, 300);
  await until('the dropped step', async () => (await nodes.count()) === before + 1);
  await page.getByRole('button', { name: 'Отменить' }).click();
  await until('the undone drop', async () => (await nodes.count()) === before);
  check('undo takes the drop back', true);
  await page.getByRole('button', { name: 'Повторить' }).click();
  await until('the redone drop', async () => (await nodes.count()) === before + 1);
  check('redo brings it again', true);
  await page.keyboard.press('Control+z');
  await until('the undone drop by key', async () => (await nodes.count()) === before);
  check('Control+Z undoes as the button does', true);

  // Automatic layout: the chain reads left to right, the sub-process's card inside it.
  const x = async (id) => (await page.locator(`.react-flow__node[data-id="${id}"]`).boundingBox()).x;
  await page.getByRole('button', { name: 'Автоматическая расстановка' }).click();
  await page.waitForTimeout(600);
  const xs = [await x(restId), await x(script), await x(timer), await x(gateway), await x(send)];
  check(
    'the layout puts the chain into columns from left to right',
    xs.every((v, i) => i === 0 || v > xs[i - 1]),
    xs.join(' '),
  );

  // Leaving with unsaved changes asks first.
  await page.getByRole('button', { name: 'Назад' }).click();
  const prompt = page.locator('.ant-notification-notice').filter({ hasText: 'У вас есть несохраненные изменения.' });
  await prompt.waitFor();
  check(
    'leaving with changes asks first',
    await prompt.getByText('Вы уверены, что хотите покинуть страницу?').isVisible(),
  );
  await prompt.getByRole('button', { name: 'Отмена' }).click();
  await prompt.waitFor({ state: 'hidden' });

  // Saving with a validation failure: the dialog lists the invalid nodes; forcing stores it.
  await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
  const dialog = page.locator('.ant-modal').filter({ hasText: 'Подтверждение сохранения' });
  await dialog.waitFor();
  check('the dialog explains the failure', await dialog.getByText('Текущий сценарий не прошел валидацию.').isVisible());
  const entries = await dialog.locator('.ant-collapse-item').count();
  check('one entry per invalid node', entries === 4, String(entries));
  check(
    'an invalid card is marked',
    await page.locator(`.react-flow__node[data-id="${timer}"] .vorn-invalid`).isVisible(),
  );
  await dialog.locator('.ant-collapse-item').filter({ hasText: 'Пауза' }).locator('.ant-collapse-header').click();
  await dialog.getByText('Длительность обязательна').waitFor();
  check('an unfolded entry lists its messages', true);
  await page.screenshot({ path: `${outDir}/designer-save-dialog-light.png` });
  await dialog.getByRole('button', { name: 'Подтвердить' }).click();
  await page.waitForURL(/\/ui\/scenarios\/list$/);
  const forced = requestsTo('PUT', '/core/scenarios').at(-1);
  check('the forced save is sent with force', forced && new URL(forced.url).searchParams.get('force') === 'true');

  let stored = (await api('GET', `/core/scenarios/${created.id}`)).json.schema;
  const top = stored.nodes
    .map((n) => n.type)
    .sort()
    .join(',');
  const sp = stored.nodes.find((n) => n.type === 'SUB_PROCESS');
  check(
    'the stored document holds the top-level nodes',
    top === 'PARALLEL_GATEWAY,REST,SCRIPT,SEND_MESSAGE,SUB_PROCESS,TIMER',
    top,
  );
  check(
    'the sub-process holds its card and its size',
    sp?.uuid === frame && sp.children?.length === 1 && sp.children[0].uuid === inner && sp.dimension?.width === 600,
    JSON.stringify(sp),
  );
  const storedScript = stored.edges.find((e) => e.id === `${restId}_${script}`);
  check(
    'the connection script is stored as groovy',
    storedScript?.script?.script === 'count=1' && storedScript.script.format === 'groovy',
    JSON.stringify(storedScript),
  );
  check(
    'the gateway connection is stored as a plain one',
    stored.edges.find((e) => e.id === `${gateway}_${send}`)?.type === 'DEFAULT',
  );
  const boundary = stored.boundaryEvents ?? [];
  check(
    'the error connection is stored with its boundary event and global error',
    stored.edges.find((e) => e.id === `${script}_${send}`)?.sourceRef === `boundary_ev_${script}_${send}` &&
      boundary.length === 1 &&
      boundary[0].attachedRef === script &&
      boundary[0].errorDefinition?.errorRef === 'netfail' &&
      boundary[0].errorDefinition?.errorCodeVariable === 'errCode' &&
      JSON.stringify(stored.errors) ===
        JSON.stringify([{ errorCode: 'E42', errorMessage: 'нет сети', id: 'netfail', name: 'netfail' }]),
    JSON.stringify({ boundary, errors: stored.errors }),
  );
  check(
    'each node names its connections',
    JSON.stringify(stored.nodes.find((n) => n.uuid === script)?.sourceRefs) === JSON.stringify([`${restId}_${script}`]),
  );

  // Reopened, the stored document shows as it was left.
  await open();
  await until('the stored nodes', async () => (await nodes.count()) === 7);
  check('reopened, the canvas shows every stored node and connection', (await edges.count()) === 5);
  await shoot('designer', async () => {
    await page.locator('.react-flow__node').first().waitFor();
  });

  // Deleting the middle of a chain joins its ends; then every invalid node goes, and it saves.
  // (The buttons are pressed where they are, whatever panel lies over them.)
  await page.locator(`.react-flow__node[data-id="${script}"] button[aria-label="Удалить"]`).dispatchEvent('click');
  await until('the rejoined chain', async () => (await edgeIds()).includes(`${restId}_${timer}`));
  check('deleting the middle of a chain joins its ends', !(await edgeIds()).some((e) => e.includes(script)));
  for (const id of [timer, send, inner]) {
    await page.locator(`.react-flow__node[data-id="${id}"] button[aria-label="Удалить"]`).dispatchEvent('click');
  }
  await until('three nodes left', async () => (await nodes.count()) === 3);
  await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
  await toast('Сценарий успешно обновлен').waitFor();
  await page.waitForURL(/\/ui\/scenarios\/list$/);
  const valid = requestsTo('PUT', '/core/scenarios').at(-1);
  check('a valid scenario is saved without force', valid && !new URL(valid.url).searchParams.has('force'));
  const record = (await api('GET', `/core/scenarios/${created.id}`)).json;
  stored = record.schema;
  check(
    'the stored document is the edited one',
    stored.nodes.length === 3 &&
      stored.edges.length === 1 &&
      stored.edges[0].id === `${restId}_${gateway}` &&
      stored.edges[0].type === 'DEFAULT',
    JSON.stringify(stored.edges),
  );
  check('the scenario is validated', record.validated === true);

  // Export: the stored record with the REST request its step names.
  await open();
  const downloads = [];
  page.on('download', (d) => downloads.push(d));
  await page.getByRole('button', { name: 'Экспорт' }).click();
  const file = await until('the download', () => downloads[0]);
  check('the file is named after the scenario', file.suggestedFilename() === 'Заказы.json', file.suggestedFilename());
  const content = JSON.parse(readFileSync(await file.path(), 'utf8'));
  const exported = content.resources?.requests ?? [];
  check(
    'the file holds the record and the named request without its internal flag',
    content.scenario?.id === created.id &&
      exported.length === 1 &&
      exported[0].id === request.id &&
      !('internal' in exported[0]) &&
      exported[0].authorization?.type !== undefined,
    JSON.stringify(content.resources),
  );
  check('no template is named', JSON.stringify(content.resources?.templates) === '{}');

  // Grouping two selected top-level nodes into a new sub-process, and undoing it.
  await page.locator(`.react-flow__node[data-id="${restId}"] .vorn-task-type`).click();
  await page.keyboard.down('Control');
  await page.locator(`.react-flow__node[data-id="${gateway}"] .vorn-gateway`).click();
  await page.keyboard.up('Control');
  await page.getByRole('button', { name: 'Объединить в подпроцесс' }).click();
  await until('the new frame', async () => (await idsOf('SUB_PROCESS')).length === 2);
  const group = (await idsOf('SUB_PROCESS')).find((id) => id !== frame);
  check('grouping makes a frame with a numbered id', /^SUB_PROCESS_\d{1,4}$/.test(group ?? ''), group);
  await page.screenshot({ path: `${outDir}/designer-group-light.png` });
  check('after grouping there is something to undo', await page.getByRole('button', { name: 'Отменить' }).isEnabled());
  await page.getByRole('button', { name: 'Отменить' }).click();
  await until('the frame undone', async () => (await idsOf('SUB_PROCESS')).length === 1);
  check('undo takes the grouping back', true);

  // The start variables drawer with one new variable.
  await page.getByRole('button', { name: 'Добавить входные параметры' }).click();
  const vars = page.locator('.ant-drawer').filter({ hasText: 'Добавление параметров' });
  await vars.getByText('Список входных параметров пуст').waitFor();
  await vars.getByRole('button', { name: 'Добавить входной параметр' }).click();
  check(
    'a new variable is named variable-1',
    (await vars.getByRole('textbox', { name: 'Имя' }).inputValue()) === 'variable-1',
  );
  await vars.getByRole('button', { name: 'Строка' }).click();
  const valueDrawer = page.locator('.ant-drawer').filter({ hasText: 'Изменить значение variable-1' });
  await valueDrawer.waitFor();
  check(
    'an empty text value cannot be saved',
    await valueDrawer.getByRole('button', { name: 'Сохранить' }).isDisabled(),
  );
  await valueDrawer.getByRole('textbox', { name: 'Значение' }).fill('abc');
  await valueDrawer.getByRole('button', { name: 'Сохранить' }).click();
  await valueDrawer.waitFor({ state: 'hidden' });
  await page.screenshot({ path: `${outDir}/designer-variables-light.png` });
  await vars.getByRole('button', { name: 'Сохранить' }).click();
  await toast('Сценарий успешно обновлен').waitFor();
  const kept = (await api('GET', `/core/scenarios/${created.id}`)).json.startVariables;
  check(
    'saving the drawer stores the start variables',
    JSON.stringify(kept) === JSON.stringify([{ name: 'variable-1', type: 'STRING', value: 'abc' }]),
    JSON.stringify(kept),
  );

  // An older version, opened as the versions page opens it (its id in the navigation state): read
  // only, "Make actual" in place of saving, which stores its document as the scenario's.
  const versions = (await api('GET', `/core/scenarios/versions/${created.id}?page=1&perPage=50`)).json.versions;
  const first = versions.find((v) => v.version === 1);
  await page.evaluate(
    ({ url, versionId }) => {
      window.history.pushState({ usr: { versionId }, key: 'version', idx: 1 }, '', url);
      window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
    },
    { url: `/ui/scenarios/list/${created.id}`, versionId: first.id },
  );
  await page.getByRole('button', { name: 'Сделать актуальной' }).waitFor();
  await until('the version document', async () => (await nodes.count()) === 2);
  check(
    'an older version hides the start variables and "Отмена" and shows its tag',
    !(await page.getByRole('button', { name: 'Добавить входные параметры' }).isVisible()) &&
      !(await page.getByRole('button', { name: 'Отмена', exact: true }).isVisible()) &&
      (await page.getByText('Версия 1').isVisible()),
  );
  check(
    'an older version cannot be edited',
    await page.locator('.react-flow__node input[aria-label="name"]').first().isDisabled(),
  );
  await page.screenshot({ path: `${outDir}/designer-version-light.png` });
  await page.getByRole('button', { name: 'Сделать актуальной' }).click();
  await dialog.waitFor();
  await dialog.getByRole('button', { name: 'Подтвердить' }).click();
  await page.waitForURL(/\/ui\/scenarios\/list$/);
  const actual = (await api('GET', `/core/scenarios/${created.id}`)).json.schema;
  check(
    "making it actual stores the version's document",
    actual.nodes
      .map((n) => n.uuid)
      .sort()
      .join(',') === [rest.uuid, far.uuid].sort().join(','),
    JSON.stringify(actual.nodes.map((n) => n.uuid)),
  );

  // Cards in the four corners of a document opened at 1280×720: the fitted view keeps every card
  // out of the minimap at the top right.
  const grid = (await api('POST', '/core/scenarios/Сетка')).json;
  const corners = [
    [0, 0],
    [1050, 0],
    [0, 400],
    [1050, 400],
  ].map(([x, y], i) => ({
    ...scenarioNode(`b0000000-0000-4000-8000-00000000000${i}`, 'SEND_MESSAGE', `Отправка ${i}`, x, {
      templateHeaderId: null,
    }),
    position: { x, y },
  }));
  await api('PUT', '/core/scenarios', {
    id: grid.id,
    name: 'Сетка',
    schema: { nodes: corners, edges: [], boundaryEvents: [], errors: [] },
  });
  await inSmallWindow(page, async () => {
    await page.goto(`${base}/ui/scenarios/list/${grid.id}`);
    await until('the four cards', async () => (await nodes.count()) === 4);
    await page.locator('.react-flow__minimap').waitFor();
    await page.waitForTimeout(500);
    const covered = await page.evaluate(() => {
      const map = document.querySelector('.react-flow__minimap').getBoundingClientRect();
      return [...document.querySelectorAll('.react-flow__node')]
        .map((n) => ({ name: n.querySelector('input')?.value, box: n.getBoundingClientRect() }))
        .filter(
          ({ box }) => box.left < map.right && box.right > map.left && box.top < map.bottom && box.bottom > map.top,
        )
        .map((n) => n.name);
    });
    check('at 1280×720 the minimap covers no card of the fitted view', covered.length === 0, covered.join(', '));
    await page.screenshot({ path: `${outDir}/designer-1280-light.png` });
  });
});
