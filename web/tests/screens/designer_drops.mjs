#!/usr/bin/env node
// Browser test of drops onto an empty scenario designer against the real backend: every card lands
// where it is dropped on the screen, the first one and the later ones alike, and is stored there.
// A step type's code loads only once a card of that type shows: none for the empty designer, the
// timer's and the script's for their cards, the send step's on its drop.
import { outDir, paletteDrop, runScreens } from './harness.mjs';

await runScreens('designer_drops', async ({ page, base, api, check, until, toast, requests }) => {
  // The scripts of the step types' contents and of the screens only they borrow.
  const STEP_CODE = {
    TIMER: /^TimerContent-/,
    SCRIPT: /^ScriptContent-/,
    SEND_MESSAGE: /^(SendMessageContent|RabbitArea|ArtemisArea|TemplatesTab)-/,
    READ_MESSAGE: /^ReadMessageStep-/,
    SEND_SQL: /^SendSqlStep-/,
    REST: /^(RestStep|RequestView)-/,
    SUB_SCENARIO: /^SubScenarioContent-/,
  };
  const scriptsAsked = () =>
    requests.map((r) => /\/assets\/([^/]+)\.js$/.exec(new URL(r.url).pathname)?.[1]).filter(Boolean);
  const stepCodeAsked = () =>
    Object.keys(STEP_CODE).filter((type) => scriptsAsked().some((name) => STEP_CODE[type].test(name)));
  const made = await api('POST', `/core/scenarios/${encodeURIComponent('Пустой')}`);
  if (made.status >= 300) throw new Error(`addScenario answered ${made.status}`);
  await page.goto(`${base}/ui/scenarios/list/${made.json.id}`);
  await page.locator('[data-palette="TIMER"]').waitFor({ timeout: 20000 });
  await page.locator('.react-flow__viewport').waitFor();
  await page.waitForTimeout(500);
  check("the empty designer asks for no step type's code", stepCodeAsked().length === 0, stepCodeAsked().join(', '));

  const drop = (type, sx, sy) => paletteDrop(page, type, sx, sy);
  // Where a card's corner shows, relative to the canvas's corner.
  const shownAt = (index) =>
    page.evaluate((index) => {
      const box = document.querySelector('.react-flow').getBoundingClientRect();
      const card = document.querySelectorAll('.react-flow__node')[index].getBoundingClientRect();
      return { x: Math.round(card.left - box.left), y: Math.round(card.top - box.top) };
    }, index);

  const points = [
    ['TIMER', 480, 150],
    ['SCRIPT', 150, 420],
    ['TIMER', 700, 380],
  ];
  for (const [i, [type, x, y]] of points.entries()) {
    await drop(type, x, y);
    await until(`card ${i + 1}`, async () => (await page.locator('.react-flow__node').count()) === i + 1);
    await page.waitForTimeout(600);
  }
  const shown = [];
  for (let i = 0; i < points.length; i++) shown.push(await shownAt(i));
  const near = (a, b) => Math.abs(a - b) <= 2;
  check(
    'every card shows where it was dropped, the first one and the later ones alike',
    points.every(([, x, y], i) => near(shown[i].x, x) && near(shown[i].y, y)),
    JSON.stringify(shown),
  );
  await page.screenshot({ path: `${outDir}/designer-drops.png` });
  check(
    'cards of a timer and a script load the code of these two types only',
    stepCodeAsked().join(',') === 'TIMER,SCRIPT' && (await page.getByLabel('Длительность').count()) === 2,
    stepCodeAsked().join(', '),
  );

  await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
  const confirm = page.getByRole('button', { name: 'Подтвердить' });
  await Promise.race([
    toast('Сценарий успешно обновлен').waitFor({ timeout: 15000 }),
    confirm.waitFor({ timeout: 15000 }).then(() => confirm.click()),
  ]);
  const stored = await until('the stored cards', async () => {
    const nodes = (await api('GET', `/core/scenarios/${made.json.id}`)).json?.schema?.nodes ?? [];
    return nodes.length === points.length ? nodes : undefined;
  });
  // The view was not moved, so the stored positions are the dropped points less the view's offset.
  const offset = { x: stored[0].position.x - points[0][1], y: stored[0].position.y - points[0][2] };
  check(
    'the stored positions keep the distances between the drops',
    points.every(([, x, y], i) => near(stored[i].position.x - offset.x, x) && near(stored[i].position.y - offset.y, y)),
    JSON.stringify(stored.map((n) => n.position)),
  );

  // A send step dropped later brings its code, and its card shows its fields (saving led back to
  // the list).
  await page.goto(`${base}/ui/scenarios/list/${made.json.id}`);
  await page.locator('.vorn-task-card').first().waitFor({ timeout: 20000 });
  await drop('SEND_MESSAGE', 900, 150);
  await page
    .locator('.vorn-task-card[data-node-type="SEND_MESSAGE"]')
    .getByText('Выберите брокера')
    .first()
    .waitFor({ timeout: 15000 })
    .then(
      () => check('a dropped send step loads its code and shows its fields', stepCodeAsked().includes('SEND_MESSAGE')),
      (e) => check('a dropped send step loads its code and shows its fields', false, String(e)),
    );
  await page.screenshot({ path: `${outDir}/designer-drops-send.png` });
});
