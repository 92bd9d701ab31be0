import { describe, expect, it } from 'vitest';
import {
  addressRoutingTypes,
  initialQueueForm,
  percentTag,
  queueCreateQuery,
  queueFormErrors,
  sendParams,
} from './artemisLogic';

describe('send parameters', () => {
  const local = [
    { key: 'p1', value: { type: 'DEFAULT' } },
    { key: 'p2', value: { type: 'RANDOM_UUID' } },
    { key: 'p3', value: { type: 'DEFAULT' } },
  ];
  it('replaces each DEFAULT one by the global of its key, the others unchanged', () => {
    const globals = [
      { key: 'p1', value: { type: 'STRING', value: 'G1' } },
      { key: 'p2', value: { type: 'STRING', value: 'G2' } },
    ];
    expect(sendParams(local, globals)).toEqual([
      { key: 'p1', value: { type: 'STRING', value: 'G1' } },
      { key: 'p2', value: { type: 'RANDOM_UUID' } },
      { key: 'p3', value: { type: 'DEFAULT' } },
    ]);
  });
  it('sends the local ones as they are until the globals are loaded', () => {
    expect(sendParams(local, undefined)).toBe(local);
  });
});

describe('queue creation', () => {
  it('starts valid but for the name and type, and refuses limits that are not numbers', () => {
    expect(queueFormErrors(initialQueueForm())).toEqual(['name', 'type']);
    const f = { ...initialQueueForm('ANYCAST'), name: 'q', maxConsumers: '', groupBuckets: 'x', autoDeleteDelay: '-1' };
    expect(queueFormErrors(f)).toEqual(['maxConsumers', 'groupBuckets']);
  });
  it('sends the name as the queue, the type as the routing type and the limits as numbers', () => {
    const q = queueCreateQuery({ ...initialQueueForm('MULTICAST'), name: ' q1 ', maxConsumers: '5', lastValue: true });
    expect(q).toMatchObject({
      queueName: 'q1',
      routingType: 'MULTICAST',
      maxConsumers: 5,
      groupBuckets: -1,
      lastValue: true,
      filter: '',
    });
    expect(q).not.toHaveProperty('name');
    expect(q).not.toHaveProperty('type');
  });
  it('offers the routing types of the named address', () => {
    const list = [
      { name: 'a', routingTypes: ['ANYCAST'] },
      { name: 'b', routingTypes: 'MULTICAST, ANYCAST' },
    ];
    expect(addressRoutingTypes(list, 'a')).toEqual(['ANYCAST']);
    expect(addressRoutingTypes(list, 'b')).toEqual(['MULTICAST', 'ANYCAST']);
    expect(addressRoutingTypes(list, 'c')).toEqual([]);
  });
});

describe('usage percentage', () => {
  it.each([
    [undefined, '0%', 'success'],
    [59.9999, '60%', 'success'],
    [60, '60%', 'warning'],
    [79.12345, '79.123%', 'warning'],
    [80, '80%', 'error'],
  ])('%s → %s %s', (v, text, color) => {
    expect(percentTag(v as number | undefined)).toEqual({ text, color });
  });
});
