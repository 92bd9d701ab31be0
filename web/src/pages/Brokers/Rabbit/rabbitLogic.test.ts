import { describe, expect, it } from 'vitest';
import {
  filterBindings,
  filterOptions,
  flagsOfType,
  INITIAL_QUEUE_FORM,
  queueArguments,
  queueBody,
  readFilter,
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
    expect(flagsOfType('CLASSIC')).toEqual({ exclusive: false, durable: true, autoDelete: false });
    expect(INITIAL_QUEUE_FORM).toMatchObject({ durable: true, exclusive: false, autoDelete: false, xSingleActiveConsumer: false });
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
      'x-single-active-consumer': false,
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
