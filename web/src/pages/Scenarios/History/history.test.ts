import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  clearRunFilter,
  EMPTY_FILTER,
  readRunFilter,
  requestTime,
  runFilterErrors,
  runHistoryRequest,
  writeRunFilter,
  type RunFilter,
} from './historyLogic';

const filter = (patch: Partial<RunFilter>): RunFilter => ({ ...EMPTY_FILTER, ...patch });

describe('run history filter', () => {
  it('confirming writes the chosen values, removes the empty ones and goes to page 1', () => {
    const before = new URLSearchParams(
      'page=3&perPage=15&sortBy=DURATION&sortDirection=DESC&state=ERROR&initiator=USER',
    );
    const next = writeRunFilter(
      before,
      filter({
        dateSearchType: 'PERIOD',
        startTime: new Date(2026, 1, 1, 9, 5, 0),
        endTime: new Date(2026, 1, 2, 18, 0, 30),
        state: 'DONE',
      }),
    );
    expect(Object.fromEntries(next)).toEqual({
      page: '1',
      perPage: '15',
      sortBy: 'DURATION',
      sortDirection: 'DESC',
      dateSearchType: 'PERIOD',
      startTime: '01-02-2026 09:05:00',
      endTime: '02-02-2026 18:00:30',
      state: 'DONE',
    });
    expect(readRunFilter(next)).toEqual({
      dateSearchType: 'PERIOD',
      startTime: new Date(2026, 1, 1, 9, 5, 0),
      endTime: new Date(2026, 1, 2, 18, 0, 30),
      state: 'DONE',
      initiator: null,
    });
  });

  it('clearing removes the five keys and keeps the page size and the sort', () => {
    const next = clearRunFilter(
      new URLSearchParams(
        'page=2&perPage=50&sortBy=END_TIME&sortDirection=ASC&dateSearchType=LAUNCH&startTime=01-02-2026 00:00:00&endTime=02-02-2026 00:00:00&state=DONE&initiator=SCHEDULE',
      ),
    );
    expect(Object.fromEntries(next)).toEqual({ page: '1', perPage: '50', sortBy: 'END_TIME', sortDirection: 'ASC' });
    expect(readRunFilter(next)).toEqual(EMPTY_FILTER);
  });

  it.each([
    [
      'the type PERIOD without dates',
      filter({ dateSearchType: 'PERIOD' }),
      { startTime: 'required', endTime: 'required' },
    ],
    [
      'the type PERIOD with only a start',
      filter({ dateSearchType: 'PERIOD', startTime: new Date(2026, 0, 1) }),
      { endTime: 'required' },
    ],
    ['the type LAUNCH without dates', filter({ dateSearchType: 'LAUNCH' }), {}],
    [
      'a start after the end',
      filter({ startTime: new Date(2026, 0, 2), endTime: new Date(2026, 0, 1) }),
      { startTime: 'startAfterEnd', endTime: 'endBeforeStart' },
    ],
    ['equal dates', filter({ startTime: new Date(2026, 0, 2), endTime: new Date(2026, 0, 2) }), {}],
    ['nothing chosen', EMPTY_FILTER, {}],
  ])('%s', (_what, f, errors) => {
    expect(runFilterErrors(f)).toEqual(errors);
  });
});

describe('run history request', () => {
  let zone: string | undefined;
  beforeAll(() => {
    zone = process.env.TZ;
    // West of UTC: an offset taken by its absolute value would move the time the wrong way.
    process.env.TZ = 'America/New_York';
  });
  afterAll(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  it.each([
    ['05-02-2026 10:00:00', '2026-02-05T10:00:00.000Z'],
    ['31-12-2025 23:59:59', '2025-12-31T23:59:59.000Z'],
    ['31-02-2026 10:00:00', null],
    ['2026-02-05T10:00:00Z', null],
    [null, null],
  ])('the address time %s is sent as %s, the digits the history shows', (text, sent) => {
    expect(new Date(2026, 1, 5, 10).getTimezoneOffset()).toBe(300);
    expect(requestTime(text)).toBe(sent);
  });

  it('carries the filter, the page and the sort of the address', () => {
    const params = new URLSearchParams(
      'page=2&perPage=15&sortBy=DURATION&sortDirection=DESC&dateSearchType=PERIOD&startTime=01-02-2026 00:00:00&endTime=02-02-2026 12:30:00&state=CANCELED&initiator=SCHEDULE',
    );
    expect(runHistoryRequest(params, '7')).toEqual({
      scenarioId: '7',
      page: 2,
      perPage: 15,
      sortBy: 'DURATION',
      sortOrder: 'DESC',
      dateSearchType: 'PERIOD',
      startDate: '2026-02-01T00:00:00.000Z',
      endDate: '2026-02-02T12:30:00.000Z',
      state: 'CANCELED',
      launchType: 'SCHEDULE',
    });
  });

  it('without filter keys asks for the page only, 15 rows by default; a foreign sort is left out', () => {
    expect(runHistoryRequest(new URLSearchParams('sortBy=STATE&sortDirection=ASC'), '3')).toEqual({
      scenarioId: '3',
      page: 1,
      perPage: 15,
    });
  });
});
