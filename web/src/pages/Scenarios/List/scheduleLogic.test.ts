import { describe, expect, it } from 'vitest';
import { cronOf, describeSchedule, fireTimeOf, scheduleOf, typedNumber, type ScheduleForm } from './scheduleLogic';

const form = (patch: Partial<ScheduleForm>): ScheduleForm => ({ name: 'n', mode: 'BY_DAYS', ...patch });

describe('schedule cron text', () => {
  it.each<[string, Partial<ScheduleForm>, string]>([
    ['every N days', { mode: 'BY_DAYS', repeat: 3, hours: 9, minutes: 5 }, '0 5 9 */3 * ?'],
    ['missing numbers stand as *', { mode: 'BY_DAYS' }, '0 * * */* * ?'],
    ['week days ascending', { mode: 'BY_DAY_OF_WEEK', weekDays: [7, 1, 3], hours: 0, minutes: 0 }, '0 0 0 ? * 1,3,7'],
    ['no week day', { mode: 'BY_DAY_OF_WEEK', hours: 12 }, '0 * 12 ? * *'],
    // Lists are sorted as text: 10 before 2.
    [
      'days and months sorted as text',
      { mode: 'BY_DAY_OF_MONTH', days: [2, 10, 1], months: [12, 3] },
      '0 * * 1,10,2 12,3 ?',
    ],
    [
      'week days of chosen weeks',
      { mode: 'BY_DAY_OF_WEEK_OF_MONTH', weekDays: [5, 2], weeks: [3, 1], months: [1], hours: 8, minutes: 30 },
      '0 30 8 ? 1 2,5#1,3',
    ],
    [
      'no week: a seventh field',
      { mode: 'BY_DAY_OF_WEEK_OF_MONTH', weekDays: [1], months: [], hours: 8, minutes: 30 },
      '0 30 8 ? * 1 *',
    ],
    ['the typed expression', { mode: 'CRON', expression: '0 0/5 * * * ?' }, '0 0/5 * * * ?'],
  ])('%s', (_name, patch, cron) => {
    expect(cronOf(form(patch))).toBe(cron);
  });

  it('a one-time schedule keeps the chosen wall-clock digits, labelled UTC', () => {
    expect(fireTimeOf(new Date(2027, 0, 5, 10, 0, 7))).toBe('2027-01-05T10:00:07Z');
    expect(scheduleOf(form({ mode: 'SINGLE', fireTime: new Date(2027, 0, 5, 10, 0) }), 4)).toEqual({
      name: 'n',
      scenarioId: 4,
      enable: true,
      fireTime: '2027-01-05T10:00:00Z',
    });
    expect(scheduleOf(form({ mode: 'BY_DAYS', repeat: 1, hours: 1, minutes: 2 }), 4)).toEqual({
      name: 'n',
      scenarioId: 4,
      enable: true,
      cron: '0 2 1 */1 * ?',
    });
  });

  it('a row tells the cron text in words in the interface language, or the fire time', () => {
    const cron = (text: string, lang: string) =>
      describeSchedule({ name: 'a', scenarioId: 1, enable: true, cron: text }, lang);
    expect(cron('0 30 14 * * ?', 'en')).toBe('At 14:30');
    expect(cron('0 30 14 * * ?', 'ru')).toBe('В 14:30');
    // Week days count from Monday 1 to Sunday 7.
    expect(cron('0 0 9 ? * 1,7', 'en')).toBe('At 09:00, only on Monday and Sunday');
    expect(describeSchedule({ name: 'a', scenarioId: 1, enable: true, fireTime: '2027-01-05T10:00:07Z' }, 'ru')).toBe(
      '05.01.2027 10:00:07',
    );
    expect(describeSchedule({ name: 'a', scenarioId: 1, enable: true, cron: 'nonsense' }, 'ru')).toBe('nonsense');
  });

  it.each([
    ['9', '9'],
    ['12x', '12'],
    ['a5b', '5'],
    ['123', '12'],
  ])('typing "%s" in an hour or minute keeps "%s"', (typed, kept) => {
    expect(typedNumber(typed)).toBe(kept);
  });
});
