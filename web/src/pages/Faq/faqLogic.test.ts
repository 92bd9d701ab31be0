import { describe, expect, it } from 'vitest';
import { answerText, FAQ_ENTRIES } from './faqEntries';
import { filterFaq, localized, markParts, openedAfterSearch, splitColumns } from './faqLogic';

const ru = localized(FAQ_ENTRIES, 'ru');

describe('FAQ', () => {
  it('holds 45 entries in both languages, ten of them for administrators', () => {
    expect(FAQ_ENTRIES).toHaveLength(45);
    expect(FAQ_ENTRIES.filter((e) => e.permRoles?.includes('ADMIN'))).toHaveLength(10);
    expect(FAQ_ENTRIES.every((e) => e.en.question && e.ru.question)).toBe(true);
  });

  it('capital letters find "Как сменить тему?" and open every entry whose answer mentions them', () => {
    const shown = filterFaq(ru, 'ТЕМ', false);
    expect(shown.map((e) => e.question)).toContain('Как сменить тему?');
    const opened = openedAfterSearch(shown, 'ТЕМ', false)!;
    expect(opened.length).toBeGreaterThan(0);
    expect(
      opened.every((id) =>
        ru
          .find((e) => e.id === id)!
          .answer.toLowerCase()
          .includes('тем'),
      ),
    ).toBe(true);
  });

  it('with questions only, a word found only in answers finds nothing and opens nothing', () => {
    expect(filterFaq(ru, 'смещения', false)).toHaveLength(1);
    expect(filterFaq(ru, 'смещения', true)).toHaveLength(0);
    expect(openedAfterSearch([], 'смещения', true)).toBeNull();
  });

  it('marks literal text, parentheses and dots included, keeping its case', () => {
    expect(markParts('Открыть (a.b) и (A.B)', '(a.b)')).toEqual([
      { text: 'Открыть ', marked: false },
      { text: '(a.b)', marked: true },
      { text: ' и ', marked: false },
      { text: '(A.B)', marked: true },
    ]);
    expect(filterFaq(ru, '(', false)).toEqual([]);
  });

  it('splits after the 27th entry; the answer text leaves the icons out', () => {
    const [left, right] = splitColumns(ru);
    expect([left.length, right.length]).toEqual([27, 18]);
    expect(answerText(['Нажмите {plus}.', ['Шаг', ['Подшаг']]])).toBe('Нажмите . Шаг Подшаг');
  });
});
