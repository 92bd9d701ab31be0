import { describe, expect, it } from 'vitest';
import {
  applyMessageFilter,
  filterBindings,
  filterOptions,
  flagsOfType,
  INITIAL_QUEUE_FORM,
  isJsonObjectText,
  messageFilterParams,
  parseUrlDate,
  queueArguments,
  queueBody,
  readFilter,
  sendErrors,
  urlDate,
  validateMessageFilter,
  writeFilter,
} from './rabbitLogic';

describe('queue creation', () => {
  it.each([
    [
      'CLASSIC',
      'xSingleActiveConsumer xMessageTtl xExpires xMaxLength xMaxLengthBytes xOverflow xDeadLetterExchange xDeadLetterRoutingKey xMaxPriority',
    ],
    [
      'QUORUM',
      'xSingleActiveConsumer xQuorumInitialGroupSize xQueueLeaderLocator xDeliveryLimit xMaxLength xMaxLengthBytes xMessageTtl xExpires xDeadLetterRoutingKey xDeadLetterExchange xOverflow',
    ],
    [
      'STREAM',
      'xMaxAge xStreamMaxSegmentSizeBytes xStreamFilterSizeBytes xInitialClusterSize autoDelete xMaxLengthBytes',
    ],
  ] as const)('orders the %s arguments: unnumbered first, then by number', (type, fields) => {
    expect(queueArguments(type).map((a) => a.field)).toEqual(fields.split(' '));
  });

  it('sets the flags of a type', () => {
    expect(flagsOfType('QUORUM')).toEqual({ exclusive: false, durable: true, autoDelete: false });
    expect(flagsOfType('STREAM')).toEqual({ exclusive: false, durable: true, autoDelete: true });
    expect(flagsOfType('CLASSIC')).toEqual({ exclusive: true, durable: false, autoDelete: true });
  });

  it('builds the union of the chosen type only, without empty members', () => {
    const form = {
      ...INITIAL_QUEUE_FORM,
      name: 'q',
      type: 'QUORUM' as const,
      ...flagsOfType('QUORUM'),
      xMaxLength: '',
      xDeliveryLimit: '5',
      xMaxPriority: '9', // a classic argument left from before the switch
      xQueueLeaderLocator: 'balanced',
    };
    const rows = [
      { key: 'x-a', value: '1' },
      { key: 'x-b', value: '' },
    ];
    expect(queueBody(form, rows)).toEqual({
      type: 'QUORUM',
      durable: true,
      exclusive: false,
      autoDelete: false,
      'x-single-active-consumer': true,
      'x-queue-leader-locator': 'balanced',
      'x-delivery-limit': 5,
      properties: { 'x-a': '1' },
    });
    expect(queueBody({ ...INITIAL_QUEUE_FORM, name: 'q' }, [])).not.toHaveProperty('properties');
  });

  it('refuses a type outside the three before sending', () => {
    expect(() => queueBody({ ...INITIAL_QUEUE_FORM, type: 'LAZY' as never }, [])).toThrow();
  });
});

describe('binding filters', () => {
  const rows = [
    { source: 'ex.a', destination: 'q1' },
    { source: 'ex.b', destination: 'q1' },
    { source: 'ex.b', destination: 'q2' },
    { source: 'a,b', destination: 'q3' },
  ];

  it('round-trips values with odd characters; the whole value is decoded before the split', () => {
    expect(readFilter(writeFilter(['ex %b', 'ü', 'amq.direct']))).toEqual(['ex %b', 'ü', 'amq.direct']);
    expect(readFilter(writeFilter(['a,b']))).toEqual(['a', 'b']);
  });

  it.each([
    [null, []],
    ['', []],
    [' x , ,y ', ['x', 'y']],
    ['%E0%A4%A', ['%E0%A4%A']], // undecodable: the raw value
    [encodeURIComponent('q1,q2'), ['q1', 'q2']],
  ])('reads %j as %j', (value, expected) => {
    expect(readFilter(value)).toEqual(expected);
  });

  it('keeps rows matching both columns and offers the other column’s remaining values', () => {
    expect(filterBindings(rows, ['ex.b'], [])).toHaveLength(2);
    expect(filterBindings(rows, ['ex.b'], ['q2'])).toEqual([{ source: 'ex.b', destination: 'q2' }]);
    expect(filterOptions(rows, 'source', ['q1'])).toEqual(['ex.a', 'ex.b']);
    expect(filterOptions(rows, 'destination', ['ex.b'])).toEqual(['q1', 'q2']);
    expect(filterOptions(rows, 'source', [])).toEqual(['a,b', 'ex.a', 'ex.b']);
  });
});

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
