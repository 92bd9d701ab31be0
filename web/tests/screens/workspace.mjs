#!/usr/bin/env node
// Browser test of the global parameter drawer and the feedback panel against the real backend:
// what the user sees, what is sent, and what the backend keeps (the parameter list it answers,
// the stored review). Screenshots in both themes land in test-results/screens/.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { clickUntil, outDir, runScreens, selectOptions, webDir } from './harness.mjs';

await runScreens('workspace', async ({ page, base, real, api, check, until, requestsTo, toast, shoot }) => {
  await api('POST', '/core/parameters', [{ key: 'host', value: { type: 'STRING', value: 'db.local' } }]);
  await page.goto(`${base}/`);
  const openMenu = (item, target) =>
    clickUntil(async () => {
      await page.getByTestId('user-menu').click();
      const entry = page.getByRole('menuitem', { name: item });
      await entry.waitFor();
      await page.waitForTimeout(200);
      await entry.click();
    }, target);

  // Global parameters: the stored list, a new row, a type with its fields, the duplicate check.
  const drawer = page.locator('.ant-drawer').filter({ hasText: 'Добавить глобальный параметр' });
  await openMenu('Глобальные параметры', drawer.getByTestId('param-row-0'));
  check(
    'the drawer shows the stored parameter',
    (await drawer.getByRole('textbox', { name: 'Имя' }).first().inputValue()) === 'host',
  );
  await drawer.getByRole('button', { name: 'Добавить глобальный параметр' }).click();
  const row = drawer.getByTestId('param-row-1');
  check(
    'a new row takes the key param-1 and the type "Строка"',
    (await row.getByRole('textbox').inputValue()) === 'param-1' &&
      (await row.getByRole('button', { name: 'Строка' }).isVisible()),
  );
  await row.getByRole('button', { name: 'Строка' }).click();
  const typeDrawer = page.locator('.ant-drawer').filter({ hasText: 'Изменить значение param-1' });
  await typeDrawer.waitFor();
  const options = await selectOptions(page, () => typeDrawer.getByRole('combobox', { name: 'Тип' }).click());
  check(
    'the global type list starts with "Строка" and offers no "По умолчанию"',
    options[0] === 'Строка' && !options.includes('По умолчанию'),
    options.join('|'),
  );
  await page
    .locator('.ant-select-dropdown:visible .ant-select-item-option')
    .filter({ hasText: 'Случайное число' })
    .click();
  await typeDrawer.getByRole('textbox', { name: 'Количество знаков (precision)' }).fill('0');
  await typeDrawer.getByRole('textbox', { name: 'Количество знаков после запятой (scale)' }).fill('-2');
  check(
    'number fields take no minus sign',
    (await typeDrawer.getByRole('textbox', { name: 'Количество знаков после запятой (scale)' }).inputValue()) === '2',
  );
  await typeDrawer.getByRole('button', { name: 'Сохранить' }).click();
  await typeDrawer.getByText('Количество знаков в числе (precision) не может быть меньше 1').waitFor();
  check('precision 0 is refused with its message', true);
  await typeDrawer.getByRole('textbox', { name: 'Количество знаков (precision)' }).fill('5');
  await typeDrawer.getByRole('button', { name: 'Сохранить' }).click();
  await typeDrawer.waitFor({ state: 'hidden' });
  check('the row shows its new type', await row.getByRole('button', { name: 'Случайное число' }).isVisible());
  await row.getByRole('textbox').fill('host');
  await drawer.getByText('Дублирующиеся имена параметров: host').waitFor();
  check(
    'a duplicated key is named above the list and saving waits',
    await drawer.getByRole('button', { name: 'Сохранить' }).isDisabled(),
  );
  await page.waitForTimeout(500);
  await page.screenshot({ path: `${outDir}/global-params.png` });
  await row.getByRole('textbox').fill('scale');
  await drawer.getByRole('button', { name: 'Сохранить' }).click();
  await toast('Глобальные параметры успешно обновлены').waitFor();
  const stored = (await api('GET', '/core/parameters')).json;
  check(
    'the backend keeps the whole list',
    JSON.stringify(stored) ===
      JSON.stringify([
        { key: 'host', value: { type: 'STRING', value: 'db.local' } },
        { key: 'scale', value: { type: 'RANDOM_NUMERIC', precision: 5, scale: 2 } },
      ]),
    JSON.stringify(stored),
  );
  await openMenu('Глобальные параметры', drawer.getByTestId('param-row-1'));
  await shoot('global-params', () => openMenu('Глобальные параметры', drawer.getByTestId('param-row-1')));
  await drawer.locator('button.ant-btn', { hasText: 'Закрыть' }).click();
  await drawer.getByRole('button', { name: 'Добавить глобальный параметр' }).waitFor({ state: 'hidden' });

  // Feedback: rating, comment, a chosen and a pasted attachment; the stored review.
  const form = page.getByTestId('feedback-form');
  await openMenu('Обратная связь', form);
  check(
    'the rating starts at "Нормально"',
    (await form.getByRole('radio', { checked: true }).getAttribute('title')) === 'Нормально',
  );
  check(
    'the comment is focused when the panel opens',
    await until('focus', () =>
      form.getByPlaceholder('Ваш отзыв').evaluate((el) => el === document.activeElement),
    ).catch(() => false),
  );
  await form.getByRole('radio', { name: 'Отлично' }).click();
  await form.getByPlaceholder('Ваш отзыв').fill('  Всё работает  ');
  await form
    .locator('input[type=file]')
    .setInputFiles({ name: 'shot.png', mimeType: 'image/png', buffer: Buffer.from('89504e470d0a1a0a', 'hex') });
  await page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 4;
    c.height = 4;
    const blob = await new Promise((ok) => c.toBlob(ok, 'image/png'));
    const data = new DataTransfer();
    data.items.add(new File([blob], 'clip.png', { type: 'image/png' }));
    document
      .querySelector('[data-testid=feedback-form] textarea')
      .dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  await until('two attachments', async () => (await form.locator('.vorn-dropzone-files img').count()) === 2);
  const names = await form
    .locator('.vorn-dropzone-files img')
    .evaluateAll((els) => els.map((e) => e.getAttribute('alt')));
  check('a pasted image is attached as image-<number>.png', /^image-\d+\.png$/.test(names[1] ?? ''), names.join(','));
  await page.screenshot({ path: `${outDir}/feedback-light.png` });
  await page.getByRole('button', { name: 'Подтвердить' }).click();
  // This backend has no feedback chat set up: the notice says the review is stored, not sent.
  await toast('Отзыв сохранён, но не отправлен').waitFor();
  check('a review the backend did not send is not reported as sent', (await toast('Ваш отзыв отправлен!').count()) === 0);
  await form.waitFor({ state: 'hidden' }).then(
    () => check('the panel closes once the review is on its way', true),
    (e) => check('the panel closes once the review is on its way', false, String(e)),
  );
  const sent = requestsTo('POST', '/core/reviews');
  check('the review goes to /core/reviews on the backend', sent.length === 1);
  const row2 = real.sql('SELECT rate, comment FROM reviews').trim();
  check('the backend stores the review', row2 === 'EXCELLENT|Всё работает', row2);

  // An empty comment is refused by the backend; the notice shows its message.
  await openMenu('Обратная связь', form);
  check(
    'the form starts afresh',
    (await form.getByPlaceholder('Ваш отзыв').inputValue()) === '' &&
      (await form.locator('.vorn-dropzone-files img').count()) === 0,
  );
  await shoot('feedback', () => openMenu('Обратная связь', form));
  await page.getByRole('button', { name: 'Подтвердить' }).click();
  await toast('comment is required').waitFor();
  check("a refused review shows the backend's message", true);

  // FAQ: 45 entries in two columns, search with marks and opened answers, questions only.
  await page.getByRole('link', { name: 'FAQ' }).click();
  await page.waitForURL('**/ui/faq');
  const items = page.locator('.vorn-faq .ant-collapse-item');
  await until('faq entries', async () => (await items.count()) === 45);
  const columns = page.locator('.vorn-faq-column');
  check(
    '27 entries stand in the right column, the rest on the left',
    (await columns.nth(1).locator('.ant-collapse-item').count()) === 27,
  );
  await shoot('faq', () => items.first().waitFor());
  await page.getByPlaceholder('Поиск по вопросам и ответам').fill('ТЕМ');
  await page.locator('.vorn-faq mark').first().waitFor();
  check('capital letters find "Как сменить тему?"', await items.filter({ hasText: 'Как сменить тему?' }).isVisible());
  const active = await page.locator('.vorn-faq .ant-collapse-item-active').count();
  check(
    'the entries whose answers mention it are opened',
    active > 0 && active <= (await items.count()),
    String(active),
  );
  check('the marked text keeps its own case', (await page.locator('.vorn-faq mark').first().textContent()) === 'тем');
  await page.screenshot({ path: `${outDir}/faq-search.png`, fullPage: true });
  await page.getByPlaceholder('Поиск по вопросам и ответам').fill('(a.b');
  await until('nothing found', async () => (await items.count()) === 0);
  check('a text with a parenthesis and a dot searches literally', true);
  await page.getByRole('switch', { name: 'только вопрос' }).click();
  await page.getByPlaceholder('Поиск только по вопросам').fill('смещения');
  await page.waitForTimeout(800);
  check('with the switch on, a word only in answers finds nothing', (await items.count()) === 0);

  // The sidebar shows the backend's version, the one the shell reports too: the project's version,
  // which the web package carries.
  await page.goto(`${base}/`);
  const info = (await api('GET', '/core/info')).json;
  const packaged = JSON.parse(readFileSync(join(webDir, 'package.json'), 'utf8')).version;
  const sidebarVersion = (await page.locator('.vorn-version').textContent({ timeout: 15000 }))?.trim();
  check(
    "the sidebar's version is the backend's and the package's",
    sidebarVersion === `VoRn v${info?.version}` && info?.version === packaged,
    `${sidebarVersion} / ${info?.version} / ${packaged}`,
  );

  // The language entry of the user menu shows its flag as a drawing of its own, not as a flag
  // character that a machine without a colour emoji font draws as boxes; the switch changes it.
  const flagOf = async () => {
    await page.getByTestId('user-menu').click();
    const entry = page.getByRole('menuitem', { name: /Язык|Language/ });
    await entry.waitFor();
    const shown = await entry.evaluate((el) => {
      const svg = el.querySelector('svg.vorn-language-flag');
      const box = svg?.getBoundingClientRect();
      return {
        language: svg?.getAttribute('data-language'),
        drawn: Boolean(box && box.width >= 16 && box.height >= 8 && svg.querySelectorAll('rect, path').length >= 3),
        characters: /[\u{1F1E6}-\u{1F1FF}]/u.test(el.textContent),
      };
    });
    return { entry, shown };
  };
  await page.goto(`${base}/`);
  const ru = await flagOf();
  check(
    'the language entry draws the Russian flag, no flag characters',
    ru.shown.language === 'RU' && ru.shown.drawn && !ru.shown.characters,
    JSON.stringify(ru.shown),
  );
  await page.screenshot({ path: `${outDir}/language-flag-light.png` });
  await ru.entry.click();
  await page.getByTestId('user-menu').waitFor();
  await until('the English interface', async () => (await page.locator('html').getAttribute('lang')) === 'en', 10000).catch(
    () => {},
  );
  const en = await flagOf();
  check(
    'after the switch the entry draws the British flag',
    en.shown.language === 'EN' && en.shown.drawn && !en.shown.characters,
    JSON.stringify(en.shown),
  );
  await page.keyboard.press('Escape');
  await api('PUT', '/core/user/settings', { lang: 'RU' });
});
