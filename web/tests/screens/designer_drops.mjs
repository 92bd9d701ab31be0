#!/usr/bin/env node
// Browser test of drops onto an empty scenario designer against the real backend: every card lands
// where it is dropped on the screen, the first one and the later ones alike, and is stored there.
import { outDir, paletteDrop, runScreens } from './harness.mjs';

await runScreens('designer_drops', async ({ page, base, api, check, until, toast }) => {
  const made = await api('POST', `/core/scenarios/${encodeURIComponent('Пустой')}`);
  if (made.status >= 300) throw new Error(`addScenario answered ${made.status}`);
  await page.goto(`${base}/ui/scenarios/list/${made.json.id}`);
  await page.locator('[data-palette="TIMER"]').waitFor({ timeout: 20000 });
  await page.locator('.react-flow__viewport').waitFor();
  await page.waitForTimeout(500);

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
    points.every(
      ([, x, y], i) => near(stored[i].position.x - offset.x, x) && near(stored[i].position.y - offset.y, y),
    ),
    JSON.stringify(stored.map((n) => n.position)),
  );
});
