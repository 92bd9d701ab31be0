import { describe, expect, it } from 'vitest';
import {
  dateErrors,
  dateToQuery,
  listRequest,
  messageRequest,
  nameValueRows,
  parseHeaders,
  queryToDate,
  sizeErrors,
  withGlobalDefaults,
  withListDefaults,
} from './screenLogic';
import { templateProblems } from './TemplatesTab';

describe('header texts', () => {
  it.each([
    ['', {}],
    ['  ', {}],
    ['{"a":"x","n":1}', { a: 'x', n: '1' }],
    ['[1]', null],
    ['[]', null],
    ['"text"', null],
    ['{broken', null],
  ])('%j reads as %j', (text, expected) => {
    expect(parseHeaders(text)).toEqual(expected);
  });

  it('a template save names each problem', () => {
    expect(templateProblems({ name: ' ', headers: '[1]' })).toEqual(['Wrong header format', 'Empty name']);
    expect(templateProblems({ name: 'a', headers: '{}' })).toEqual([]);
  });
});

describe('extended filter', () => {
  it('dates travel as dd-MM-yyyy HH:mm:ss and back', () => {
    const d = new Date(2026, 0, 5, 7, 8, 9);
    expect(dateToQuery(d)).toBe('05-01-2026 07:08:09');
    expect(queryToDate('05-01-2026 07:08:09')?.getTime()).toBe(d.getTime());
    expect(queryToDate('2026-01-05')).toBeUndefined();
  });

  it('a size range from above its end marks both ends; a negative size its own', () => {
    expect(sizeErrors(10, 5)).toEqual({
      from: 'brokerScreens.filter.sizeFromAboveTo',
      to: 'brokerScreens.filter.sizeToBelowFrom',
    });
    expect(sizeErrors(-1, null)).toEqual({ from: 'brokerScreens.filter.positive' });
    expect(sizeErrors(5, 10)).toEqual({});
    expect(dateErrors(new Date(2), new Date(1)).from).toBe('brokerScreens.filter.dateFromAboveTo');
    expect(dateErrors(new Date(1), new Date(2))).toEqual({});
  });
});

describe('lists and rows', () => {
  it('missing and false values read as the dash; the search keeps matching names', () => {
    expect(nameValueRows({ a: false, b: null, c: 0, port: 4222, x: 'y' }, '')).toEqual([
      { name: 'a', value: '—' },
      { name: 'b', value: '—' },
      { name: 'c', value: '0' },
      { name: 'port', value: '4222' },
      { name: 'x', value: 'y' },
    ]);
    expect(nameValueRows({ Port: 1, port: 2 }, 'port').map((r) => r.name)).toEqual(['port']);
  });

  it('a list without paging members opens at page 1 with 20 rows', () => {
    expect(withListDefaults(new URLSearchParams('search=a'))?.toString()).toBe('search=a&perPage=20&page=1');
    expect(withListDefaults(new URLSearchParams('page=3&perPage=5'))).toBeNull();
  });

  it('a DEFAULT parameter takes the global one with its key, others stay', () => {
    const local = [
      { key: 'a', value: { type: 'DEFAULT' } },
      { key: 'b', value: { type: 'STRING', value: 'x' } },
    ];
    const global = [
      { key: 'a', value: { type: 'UUID' } },
      { key: 'b', value: { type: 'UUID' } },
    ];
    expect(withGlobalDefaults(local, global)).toEqual([
      { key: 'a', value: { type: 'UUID' } },
      { key: 'b', value: { type: 'STRING', value: 'x' } },
    ]);
  });
});

describe('requests from the address', () => {
  it('a message read takes paging, order, depth and the filter, and nothing that is absent', () => {
    const read = messageRequest(
      new URLSearchParams(
        'page=2&perPage=5&orderBy=OLDEST_FIRST&searchDepth=300&fromDate=05-01-2026 07:08:09&toSize=10',
      ),
    );
    expect(read).toEqual({
      search: undefined,
      page: 2,
      perPage: 5,
      orderBy: 'OLDEST_FIRST',
      searchDepth: 300,
      fromDate: new Date(2026, 0, 5, 7, 8, 9),
      toDate: undefined,
      fromSize: undefined,
      toSize: 10,
    });
    expect(listRequest(new URLSearchParams(''))).toEqual({ search: undefined, page: 1, perPage: 20 });
  });
});
