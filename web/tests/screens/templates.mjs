#!/usr/bin/env node
// Browser test of the template blocks on a Kafka topic's templates tab against the real backend:
// the sidebar, selection by templateId, placeholders typed into the (bundled) code editor becoming
// local parameters, renaming them in the parameter drawer, saving, adding and deleting.
import { clickUntil, outDir, runScreens } from './harness.mjs';

await runScreens('templates', async ({ page, base, api, check, until, requestsTo, toast, shoot }) => {
  const add = async (name, body) => {
    const r = await api('POST', `/core/templates/prod/orders?brokerType=KAFKA&templateName=${name}`, body);
    if (r.status !== 200) throw new Error(`addTemplate answered ${r.status}`);
    return r.json.id;
  };
  await add('first');
  const old = await add('legacy', {
    type: 'KAFKA',
    value: '{"id": "{{id}}"}',
    params: [{ key: 'id', type: 'NOPE', value: 'x' }],
  });

  await page.goto(`${base}/ui/brokers/kafka/prod/all-topics/orders/templates?templateId=${old}`);
  const row = (name) => page.getByTestId(`template-${name}`);
  await row('legacy').waitFor({ timeout: 15000 });
  check("the sidebar lists the topic's templates", await row('first').isVisible());
  await until('selected', async () => (await row('legacy').getAttribute('class'))?.includes('is-selected'));
  check('the template named by templateId is selected when the page opens', true);
  await page.locator('.monaco-editor').waitFor({ timeout: 15000 });
  await until('editor text', async () =>
    (await page.locator('.monaco-editor .view-lines').textContent())?.includes('id'),
  );
  check('the code editor (bundled Monaco) shows the template value', true);

  // Old params: an unknown type becomes "Строка" with its value.
  const drawer = page.locator('.ant-drawer').filter({ hasText: 'Параметры' }).first();
  const editorText = async () =>
    ((await page.locator('.monaco-editor .view-lines').textContent()) ?? '').replace(/\u00a0/g, ' ');
  const openParams = () =>
    clickUntil(() => page.getByRole('button', { name: 'Параметры' }).click(), drawer.getByTestId('param-row-0'));
  await openParams();
  check(
    'old params are converted (unknown type → "Строка")',
    await drawer.getByTestId('param-row-0').getByRole('button', { name: 'Строка' }).isVisible(),
  );
  await drawer.locator('button.ant-btn', { hasText: 'Закрыть' }).click();
  await page.waitForTimeout(400);

  // Typing two placeholders of one name adds one DEFAULT parameter.
  await page.locator('.monaco-editor').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type('{"a": "{{a}}", "b": "{{a}}"');
  await until('typed', async () => (await editorText()).includes('"b": "{{a}}"'));
  await openParams();
  const rows = drawer.locator('.vorn-param-row');
  check(
    'two placeholders of one name give one parameter of type "По умолчанию"',
    (await rows.count()) === 1 && (await rows.first().getByRole('button', { name: 'По умолчанию' }).isVisible()),
  );
  check(
    'a DEFAULT row without a global parameter warns',
    (await rows.first().locator('.anticon-warning').count()) === 1,
  );
  await shoot('templates', async () => {
    await row('legacy').click();
    await page.locator('.monaco-editor').waitFor({ timeout: 15000 });
    // the stored template has loaded into the editor
    await until('loaded', async () => (await editorText()).includes('{{id}}'), 15000);
  });
  // the reloads dropped the edit: type it again
  await page.locator('.monaco-editor').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type('{"a": "{{a}}", "b": "{{a}}"');
  await until('typed again', async () => (await editorText()).includes('"b": "{{a}}"'));
  await openParams();
  await rows.first().getByRole('textbox').fill('b');
  await drawer.getByRole('button', { name: 'Сохранить' }).click();
  await page.waitForTimeout(400);
  await until('renamed', async () =>
    ((await page.locator('.monaco-editor .view-lines').textContent()) ?? '')
      .replace(/\u00a0/g, ' ')
      .includes('"{{b}}", "b": "{{b}}"'),
  );
  check('renaming a to b rewrites every placeholder of a', true);

  // Inserting puts a new placeholder at the cursor: with b the only parameter the running index
  // is 2, so the key is param-2.
  await page.locator('.monaco-editor').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.press('ArrowLeft');
  await page.getByRole('button', { name: 'Вставить параметр в шаблон' }).click();
  await until('inserted', async () =>
    ((await page.locator('.monaco-editor .view-lines').textContent()) ?? '')
      .replace(/\u00a0/g, ' ')
      .endsWith('"{{b}}"{{param-2}}}'),
  );
  check('"Вставить параметр в шаблон" puts {{param-2}} at the cursor', true);

  await page.getByRole('button', { name: 'Сохранить' }).click();
  await toast('Шаблон успешно обновлён').waitFor();
  const stored = (await api('GET', `/core/templates/${old}`)).json.template;
  check(
    'saving stores the value and its parameters',
    stored.value.includes('{{b}}') &&
      JSON.stringify(stored.paramsV1) ===
        '[{"key":"b","value":{"type":"DEFAULT"}},{"key":"param-2","value":{"type":"DEFAULT"}}]',
    JSON.stringify(stored),
  );

  // Unsaved changes ask before another template is chosen.
  await page.locator('.monaco-editor').click();
  await page.keyboard.type(' ');
  await row('first').click();
  await page.getByText('У вас есть несохраненные изменения. Вы уверены, что хотите выбрать другой шаблон?').waitFor();
  await page.getByRole('button', { name: 'Подтвердить' }).click();
  await until('switched', async () => (await row('first').getAttribute('class'))?.includes('is-selected'));
  check('choosing another template with unsaved changes asks first', true);

  // Adding through "+" and deleting through the row menu.
  await page.getByRole('button', { name: 'Добавить шаблон' }).click();
  const dialog = page.getByRole('dialog').filter({ hasText: 'Добавить новый шаблон' });
  await dialog.waitFor();
  check('"Подтвердить" waits for a name', await dialog.getByRole('button', { name: 'Подтвердить' }).isDisabled());
  await dialog.getByPlaceholder('Имя шаблона').fill('  fresh ');
  await dialog.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Шаблон добавлен').waitFor();
  await until('new row selected', async () => (await row('fresh').getAttribute('class'))?.includes('is-selected'));
  check(
    'a new template is stored under its trimmed name and selected',
    requestsTo('POST', '/core/templates/prod/orders').some(
      (r) => r.url.includes('templateName=fresh&') || r.url.endsWith('templateName=fresh'),
    ),
  );
  await row('first').getByRole('button', { name: 'menu' }).click();
  await page.getByRole('menuitem', { name: 'Удалить' }).click();
  await page.getByText('Вы действительно хотите удалить шаблон?').waitFor();
  await page.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('Шаблон успешно удалён').waitFor();
  await row('first').waitFor({ state: 'detached' });
  const left = (await api('GET', '/core/templates/prod/orders?brokerType=KAFKA')).json.map((h) => h.name).sort();
  check('deleting removes the stored template', JSON.stringify(left) === '["fresh","legacy"]', JSON.stringify(left));
  await page.screenshot({ path: `${outDir}/templates-after.png` });
});
