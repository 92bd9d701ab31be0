import { describe, expect, it, vi } from 'vitest';
import {
  chooseBroker,
  chooseMember,
  fieldReady,
  fieldsOf,
  pageReader,
  selectionComplete,
  type QueueSelector,
} from './ReadMessageSelectors';

describe('read-message selector', () => {
  it('choosing another broker keeps only its name and kind', () => {
    expect(chooseBroker('rabbit-b', 'RABBITMQ')).toEqual({ brokerName: 'rabbit-b', brokerType: 'RABBITMQ' });
  });

  it('a choice clears the selects listed under it and nothing else', () => {
    const artemis: QueueSelector = { brokerName: 'a', brokerType: 'ARTEMIS', addressName: 'orders', queueName: 'q1' };
    expect(chooseMember(artemis, 'addressName', 'invoices')).toEqual({
      brokerName: 'a',
      brokerType: 'ARTEMIS',
      addressName: 'invoices',
    });
    expect(chooseMember(artemis, 'queueName', 'q2')).toEqual({ ...artemis, queueName: 'q2' });
    const redis: QueueSelector = { brokerName: 'r', brokerType: 'REDIS', streamName: 's', groupName: 'g' };
    expect(chooseMember(redis, 'streamName', 't')).toEqual({ brokerName: 'r', brokerType: 'REDIS', streamName: 't' });
  });

  it.each<[QueueSelector, boolean]>([
    [{ brokerName: 'k', brokerType: 'KAFKA' }, false],
    [{ brokerName: 'k', brokerType: 'KAFKA', topicName: 'orders' }, true],
    [{ brokerName: 'r', brokerType: 'RABBITMQ', queueName: 'q' }, true],
    [{ brokerName: 'a', brokerType: 'ARTEMIS', addressName: 'orders' }, false],
    [{ brokerName: 'a', brokerType: 'ARTEMIS', addressName: 'orders', queueName: 'q' }, true],
    [{ brokerName: 'n', brokerType: 'NATS', streamName: 's' }, true],
    [{ brokerName: 'r', brokerType: 'REDIS', streamName: 's' }, false],
    [{ brokerName: 'r', brokerType: 'REDIS', streamName: 's', groupName: 'g' }, true],
    [{ brokerName: null, brokerType: null }, false],
  ])('the selection %j is complete: %s', (selector, complete) => {
    expect(selectionComplete(selector)).toBe(complete);
  });

  it('a select under another waits for its choice', () => {
    const [stream, group] = fieldsOf('REDIS');
    const s: QueueSelector = { brokerName: 'r', brokerType: 'REDIS' };
    expect(fieldReady(s, stream)).toBe(true);
    expect(fieldReady(s, group)).toBe(false);
    expect(fieldReady({ ...s, streamName: 'x' }, group)).toBe(true);
  });

  it.each<[string, string, QueueSelector, string, Record<string, unknown>, unknown, string[]]>([
    [
      'KAFKA',
      'topicName',
      { brokerName: 'k', brokerType: 'KAFKA' },
      'getTopics',
      { clusterName: 'k' },
      { topics: [{ name: 't1' }], pageCount: 3 },
      ['t1'],
    ],
    [
      'RABBITMQ',
      'queueName',
      { brokerName: 'r', brokerType: 'RABBITMQ' },
      'getAllRabbitQueues',
      { brokerName: 'r' },
      { queues: [{ name: 'q1' }], pageCount: 3 },
      ['q1'],
    ],
    [
      'ARTEMIS',
      'addressName',
      { brokerName: 'a', brokerType: 'ARTEMIS' },
      'getAllBrokerAddresses',
      { brokerName: 'a' },
      { addresses: [{ name: 'ad' }], pageCount: 3 },
      ['ad'],
    ],
    [
      'NATS',
      'streamName',
      { brokerName: 'n', brokerType: 'NATS' },
      'getNatsStreams',
      { brokerName: 'n' },
      { items: [{ name: 's1' }], pageCount: 3 },
      ['s1'],
    ],
    [
      'REDIS',
      'groupName',
      { brokerName: 'r', brokerType: 'REDIS', streamName: 'st' },
      'getRedisGroups',
      { brokerName: 'r', streamName: 'st' },
      { items: [{ name: 'g1' }], pageCount: 3 },
      ['g1'],
    ],
  ])('%s %s pages through its list operation', async (kind, member, selector, operation, params, answer, options) => {
    const caller = vi.fn(async () => answer);
    const field = fieldsOf(kind).find((f) => f.member === member)!;
    expect(await pageReader(selector, field, caller)(2, 10, 'x')).toEqual({
      items: options.map((value) => ({ value, label: value })),
      pageCount: 3,
    });
    expect(caller).toHaveBeenCalledWith(operation, { ...params, page: 2, perPage: 10, search: 'x' });
  });

  it('the Artemis queues are those of the chosen address', async () => {
    const caller = vi.fn(async () => ({
      addresses: [
        { name: 'orders.dlq', queueNames: ['wrong'] },
        { name: 'orders', queueNames: ['orders.eu', 'orders.us'] },
      ],
    }));
    const field = fieldsOf('ARTEMIS')[1];
    const read = pageReader({ brokerName: 'a', brokerType: 'ARTEMIS', addressName: 'orders' }, field, caller);
    expect(await read(1, 10, 'US')).toEqual({ items: [{ value: 'orders.us', label: 'orders.us' }], pageCount: 1 });
    expect(caller).toHaveBeenCalledWith('getAllBrokerAddresses', { brokerName: 'a', search: 'orders' });
  });
});
