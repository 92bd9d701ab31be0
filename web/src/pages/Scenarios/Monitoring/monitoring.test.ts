import { describe, expect, it } from 'vitest';
import { chartDate, initiatorTextKey, launchDuration, launchTime, stateTextKey } from './launchTexts';
import { byDate, monitoringRequest, ringParts, summaryOf } from './monitoringLogic';
import ru from '../../../assets/locales/ru';
import en from '../../../assets/locales/en';

const resolve = (res: { translation: Record<string, unknown> }, key: string) =>
  key.split('.').reduce<unknown>((v, part) => (v as Record<string, unknown> | undefined)?.[part], res.translation);

describe('launch texts', () => {
  it.each([
    ['monitoring', 'CREATED', 'Создан', 'Created'],
    ['monitoring', 'RUNNING', 'Запущен', 'Running'],
    ['monitoring', 'DONE', 'Выполнен', 'Done'],
    ['monitoring', 'ERROR', 'Ошибка', 'Error'],
    ['monitoring', 'CANCELED', 'Отменен', 'Canceled'],
    ['monitoring', 'UNKNOWN', 'Неизвестно', 'Unknown'],
    ['history', 'STARTED', 'Запущен', 'Started'],
    ['history', 'DONE', 'Завершен', 'Completed'],
    ['history', 'ERROR', 'Ошибка', 'Error'],
    ['history', 'CANCELED', 'Остановлен', 'Stopped'],
  ] as const)('%s state %s reads "%s" / "%s"', (view, state, ruText, enText) => {
    const key = stateTextKey(view, state)!;
    expect(resolve(ru, key)).toBe(ruText);
    expect(resolve(en, key)).toBe(enText);
  });

  it('a state of the other list or an unknown one has no text of its own', () => {
    expect(stateTextKey('history', 'RUNNING')).toBeNull();
    expect(stateTextKey('monitoring', 'STARTED')).toBeNull();
    expect(stateTextKey('monitoring', undefined)).toBeNull();
  });

  it.each([
    ['USER', 'Пользователь', 'User'],
    ['SCHEDULE', 'Расписание', 'Schedule'],
  ])('initiator %s reads "%s" / "%s"', (initiator, ruText, enText) => {
    const key = initiatorTextKey(initiator)!;
    expect(resolve(ru, key)).toBe(ruText);
    expect(resolve(en, key)).toBe(enText);
    expect(initiatorTextKey('CRON')).toBeNull();
  });

  it.each([
    ['2026-02-01T21:30:00', '01.02.2026 21:30:00'],
    [new Date(2026, 11, 31, 23, 59, 58).toISOString(), '31.12.2026 23:59:58'],
    [undefined, ''],
    ['', ''],
    ['not a date', ''],
  ])('time %s shows "%s"', (value, text) => {
    expect(launchTime(value)).toBe(text);
  });

  it.each([
    [500, 'ru', '500 миллисекунда'],
    [999, 'en', '999 millisecond'],
    [0, 'ru', '0 миллисекунда'],
    [1250, 'ru', '1 секунда'],
    [65_000, 'en', '1 minute 5 seconds'],
    [(30 + 2) * 24 * 3600_000 + 3 * 3600_000 + 4 * 60_000, 'ru', '1 месяц 2 дня 3 часа 4 минуты'],
    [2 * 30 * 24 * 3600_000 + 5 * 24 * 3600_000 + 11 * 1000, 'en', '2 months 5 days 11 seconds'],
    [null, 'ru', '-'],
    [undefined, 'en', '-'],
  ] as const)('duration %s in %s is "%s"', (ms, lang, text) => {
    expect(launchDuration(ms, lang)).toBe(text);
  });

  it.each([
    ['2026-02-01', 'ru', '1 фев 2026'],
    ['2026-05-31', 'ru', '31 май 2026'],
    ['2025-12-09', 'en', '9 Dec 2025'],
    ['2026-01', 'ru', 'янв 2026'],
    ['2026-11', 'ru', 'ноя 2026'],
    ['2026-09', 'en', 'Sep 2026'],
  ] as const)('chart date %s in %s is "%s"', (text, lang, shown) => {
    expect(chartDate(text, lang)).toBe(shown);
  });

  it('every Russian short month name is the one of its month', () => {
    const names = Array.from({ length: 12 }, (_, i) => chartDate(`2026-${String(i + 1).padStart(2, '0')}`, 'ru'));
    expect(names.map((n) => n.split(' ')[0])).toEqual([
      'янв',
      'фев',
      'мар',
      'апр',
      'май',
      'июн',
      'июл',
      'авг',
      'сен',
      'окт',
      'ноя',
      'дек',
    ]);
  });

  it.each(['2026-13', '2026-00-10', '2026-02-32', '01.02.2026', '2026-2-1', '2026-02-01T00:00:00', ''])(
    'chart date "%s" is refused',
    (text) => {
      expect(() => chartDate(text, 'ru')).toThrow('Invalid date format');
    },
  );
});

describe('monitoring data', () => {
  it('a day with 3 launches of which 1 failed adds 2 successful ones to the ring', () => {
    expect(
      ringParts([
        { date: '2026-02-01', totalLaunch: 3, unsuccessfulLaunch: 1 },
        { date: '2026-02-02', totalLaunch: 4, unsuccessfulLaunch: 0 },
      ]),
    ).toEqual([
      { part: 'successful', value: 6 },
      { part: 'unsuccessful', value: 1 },
    ]);
  });

  it('the ring leaves out a part of zero: nothing when none launched', () => {
    expect(ringParts([{ date: '2026-02-01', totalLaunch: 2, unsuccessfulLaunch: 2 }])).toEqual([
      { part: 'unsuccessful', value: 2 },
    ]);
    expect(ringParts([{ date: '2026-02-01', totalLaunch: 2, unsuccessfulLaunch: 0 }])).toEqual([
      { part: 'successful', value: 2 },
    ]);
    expect(ringParts([])).toEqual([]);
    expect(ringParts(undefined)).toEqual([]);
  });

  it('chart items are sorted by date ascending', () => {
    const items = [{ date: '2026-02-03' }, { date: '2025-12-31' }, { date: '2026-02-01' }];
    expect(byDate(items).map((i) => i.date)).toEqual(['2025-12-31', '2026-02-01', '2026-02-03']);
    expect(items[0].date).toBe('2026-02-03');
  });

  it('the summary is all zeros without launches', () => {
    expect(summaryOf([])).toEqual({ total: 0, run: 0, error: 0 });
    expect(summaryOf([{ total: 5, run: 1 }])).toEqual({ total: 5, run: 1, error: 0 });
  });

  it.each([
    ['', null],
    ['perPage=20', null],
    ['page=1&perPage=20', { page: 1, perPage: 20 }],
    [
      'page=2&perPage=50&sortBy=DURATION&sortDirection=desc',
      { page: 2, perPage: 50, sortBy: 'DURATION', sortOrder: 'DESC' },
    ],
    ['page=1&perPage=20&sortBy=STATE&sortDirection=ASC', { page: 1, perPage: 20, sortBy: 'STATE', sortOrder: 'ASC' }],
    ['page=1&perPage=20&sortBy=creationTime&sortDirection=ASC', { page: 1, perPage: 20 }],
  ])('the address "%s" asks for %j', (query, request) => {
    expect(monitoringRequest(new URLSearchParams(query))).toEqual(request);
  });
});
