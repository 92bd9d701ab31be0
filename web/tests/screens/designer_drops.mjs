#!/usr/bin/env node
// Browser test of drops onto an empty scenario designer against the real backend: every card lands
// where it is dropped on the screen, the first one and the later ones alike, and is stored there.
// A step type's code loads only once a card of that type shows: none for the empty designer, the
// timer's and the script's for their cards, the send step's on its drop. A stored scenario of twelve
// cards opens at once: its cards come up at their final size, each card's contents rendered once and
// the page laid out a few times in all, not once or more a card.
import { layoutsUntil, outDir, paletteDrop, runScreens, scenarioNode } from './harness.mjs';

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

  // Twelve cards, their descriptions none, one line, several lines and more lines than a card shows.
  const twelve = await api('POST', `/core/scenarios/${encodeURIComponent('Двенадцать шагов')}`);
  const texts = [null, 'Одна строка', 'Описание в несколько строк: '.repeat(4), 'строка\n'.repeat(12)];
  const cards = Array.from({ length: 12 }, (_, i) => ({
    ...scenarioNode(
      `${String(i).padStart(8, '0')}-0000-4000-8000-00000000000c`,
      i % 2 ? 'SCRIPT' : 'TIMER',
      `Шаг ${i + 1}`,
      (i % 4) * 360,
      i % 2 ? { script: `println ${i}` } : { duration: '1s' },
    ),
    description: texts[i % 4],
    position: { x: (i % 4) * 360, y: Math.floor(i / 4) * 260 },
  }));
  const put = await api('PUT', '/core/scenarios?force=true', {
    ...(await api('GET', `/core/scenarios/${twelve.json.id}`)).json,
    schema: { nodes: cards, edges: [], boundaryEvents: [], errors: [] },
    startVariables: [],
  });
  if (put.status >= 300) throw new Error(`the twelve cards were not stored: ${put.status}`);
  const opened = await page.context().newPage();
  // Each render of a card's contents, told from React's own commits (the development tools' hook):
  // a card component rendered again holds props it did not hold before.
  await opened.addInitScript(() => {
    const seen = new WeakSet();
    window.__cardRenders = 0;
    window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      supportsFiber: true,
      renderers: new Map(),
      inject: () => 1,
      checkDCE: () => {},
      onScheduleFiberRoot: () => {},
      onCommitFiberUnmount: () => {},
      onPostCommitFiberRoot: () => {},
      onCommitFiberRoot: (_id, root) => {
        const stack = [root.current];
        while (stack.length) {
          const f = stack.pop();
          if (f.child) stack.push(f.child);
          if (f.sibling) stack.push(f.sibling);
          const host = f.child?.stateNode;
          if (typeof f.type !== 'function' || !(host instanceof Element) || !host.classList.contains('vorn-task-card'))
            continue;
          if (f.memoizedProps && !seen.has(f.memoizedProps)) {
            seen.add(f.memoizedProps);
            window.__cardRenders++;
          }
        }
      },
    };
  });
  const layouts = await layoutsUntil(opened, `${base}/ui/scenarios/list/${twelve.json.id}`, async () => {
    // Waited for from the nodes' own styles, which reading does not lay the page out.
    await opened.waitForFunction(
      () =>
        [...document.querySelectorAll('.react-flow__node')].filter((n) => n.style.visibility === 'visible').length ===
        12,
      null,
      { polling: 'raf', timeout: 20000 },
    );
    await opened.waitForTimeout(1000);
  });
  const renders = await opened.evaluate(() => window.__cardRenders);
  check("a stored scenario's twelve cards render their contents once each", renders === 12, `${renders} renders`);
  check('the page is laid out fewer times than it has cards while they come up', layouts < 12, `${layouts} layouts`);
  // Heights of the descriptions, and of one line and of eight with the field's padding and border.
  const { heights, one, eight } = await opened.evaluate(() => {
    const fields = [...document.querySelectorAll('.vorn-task-card textarea')];
    const s = getComputedStyle(fields[0]);
    const frame = ['padding-top', 'padding-bottom', 'border-top-width', 'border-bottom-width']
      .map((p) => parseFloat(s.getPropertyValue(p)))
      .reduce((a, b) => a + b, 0);
    const line = parseFloat(s.lineHeight);
    return {
      heights: fields.map((t) => t.offsetHeight),
      one: Math.round(line + frame),
      eight: Math.round(8 * line + frame),
    };
  });
  check(
    'a description takes the height of its lines, from one line up to eight',
    heights.length === 12 &&
      heights.every((h, i) => h === heights[i % 4]) &&
      heights[0] === one &&
      heights[1] === one &&
      heights[2] > one &&
      heights[2] < eight &&
      heights[3] === eight,
    `${heights.join(' ')} (one line ${one}, eight ${eight})`,
  );
  await opened.screenshot({ path: `${outDir}/designer-twelve-cards.png` });
  await opened.close();
});
