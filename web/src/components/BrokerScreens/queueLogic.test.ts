import { describe, expect, it } from 'vitest';
import {
  applyMessageFilter,
  hasMessagesPage,
  isJsonObjectText,
  messageFilterParams,
  queueMessageParams,
  parseUrlDate,
  sendErrors,
  urlDate,
  validateMessageFilter,
} from './queueLogic';

describe('message filter', () => {
  it.each([
    [
      { kind: 'SIZE', fromSize: 10, toSize: 5 },
      { fromSize: 'fromSizeAbove', toSize: 'toSizeBelow' },
    ],
    [{ kind: 'SIZE', fromSize: -1, toSize: 5 }, { fromSize: 'negative' }],
    [{ kind: 'SIZE', fromSize: 5, toSize: 5 }, {}],
    [{ kind: 'SIZE', fromSize: null, toSize: 5 }, {}],
    [
      { kind: 'DATE', fromDate: new Date(2024, 1, 2), toDate: new Date(2024, 1, 1) },
      { fromDate: 'fromDateAbove', toDate: 'toDateBelow' },
    ],
    [{ kind: 'DATE', fromDate: new Date(2024, 1, 2), toDate: null }, {}],
  ] as const)('validates %j', (f, errors) => {
    expect(validateMessageFilter(f as never)).toEqual(errors);
  });

  it('writes the keys of the chosen kind, removes the others and returns to page 1', () => {
    const start = new URLSearchParams('page=3&fromSize=1&toSize=2&search=x');
    const dated = applyMessageFilter(start, { kind: 'DATE', fromDate: new Date(2024, 0, 5, 7, 8, 9), toDate: null });
    expect(dated.toString()).toBe('page=1&search=x&fromDate=05-01-2024+07%3A08%3A09');
    const sized = applyMessageFilter(dated, { kind: 'SIZE', fromSize: 0, toSize: null });
    expect(Object.fromEntries(sized)).toEqual({ page: '1', search: 'x', fromSize: '0' });
  });

  it('reads the URL dates back into the request as times', () => {
    const d = new Date(2024, 11, 31, 23, 59, 58);
    expect(parseUrlDate(urlDate(d))?.getTime()).toBe(d.getTime());
    expect(parseUrlDate('31.12.2024 23:59:58')).toBeUndefined();
    const p = messageFilterParams(
      new URLSearchParams(`fromDate=${encodeURIComponent(urlDate(d))}&toSize=7&fromSize=x`),
    );
    expect(p).toEqual({ fromDate: d.toISOString(), toDate: undefined, fromSize: undefined, toSize: 7 });
  });
});

describe("a queue's messages read", () => {
  it.each([
    ['page=2&perPage=20&orderBy=NEWEST_FIRST', true, { orderBy: 'NEWEST_FIRST', page: '2', perPage: '20' }],
    [
      'page=1&perPage=50&orderBy=OLDEST_FIRST&search=ord&toSize=9',
      true,
      {
        search: 'ord',
        orderBy: 'OLDEST_FIRST',
        page: '1',
        perPage: '50',
        toSize: 9,
      },
    ],
    ['page=1&perPage=20&search=', false, { search: '', page: '1', perPage: '20' }],
    ['perPage=20&orderBy=NEWEST_FIRST&fromSize=x', false, { orderBy: 'NEWEST_FIRST', perPage: '20' }],
  ])('%s: ready %s, read with %j', (query, ready, members) => {
    const params = new URLSearchParams(query);
    expect(hasMessagesPage(params)).toBe(ready);
    const read = queueMessageParams(params);
    expect(Object.fromEntries(Object.entries(read).filter(([, v]) => v !== undefined))).toEqual(members);
  });
});

describe('send form fields', () => {
  it.each([
    ['', true],
    ['{}', true],
    ['{"a": "1"}', true],
    ['[1]', false],
    ['null', false],
    ['"x"', false],
    ['{', false],
  ])('%j is a JSON object text: %s', (text, ok) => {
    expect(isJsonObjectText(text)).toBe(ok);
  });

  it('lists the failures of a send or template save in order', () => {
    expect(sendErrors({ headers: '[1]', properties: '{', name: ' ' })).toEqual([
      'Wrong header format',
      'Wrong properties format',
      'Empty name',
    ]);
    expect(sendErrors({ headers: '{}', properties: '' })).toEqual([]);
  });
});
