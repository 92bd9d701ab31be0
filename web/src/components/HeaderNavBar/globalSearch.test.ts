import { describe, expect, it } from 'vitest';
import { favoriteMessagesTarget, limitForMode, matchFavorites, matchTemplates, templateTarget } from './globalSearch';

const brokers = [
  { name: 'prod', type: 'KAFKA' },
  { name: 'rmq', type: 'RABBITMQ' },
];

describe('global search', () => {
  it('finds templates by name without regard to case, on available brokers or inactive ones', () => {
    const templates = [
      { id: 1, name: 'Orders new', queue: { brokerName: 'prod', brokerType: 'KAFKA', name: 'orders' } },
      { id: 2, name: 'orders old', queue: { brokerName: 'gone', brokerType: 'KAFKA', name: 'o', isActive: false } },
      { id: 3, name: 'orders hidden', queue: { brokerName: 'gone', brokerType: 'KAFKA', name: 'o' } },
      { id: 4, name: 'orders no broker', queue: { name: 'o' } },
      { id: 5, name: 'payments', queue: { brokerName: 'prod', brokerType: 'KAFKA', name: 'p' } },
    ];
    expect(matchTemplates(templates, brokers, 'ORDERS').map((t) => t.id)).toEqual([1, 2]);
  });

  it('leaves out Artemis addresses, Redis streams and Redis groups without a path', () => {
    const available = [...brokers, { name: 'art', type: 'ARTEMIS' }, { name: 'red', type: 'REDIS' }];
    const favorites = [
      { resourceName: 'orders', brokerName: 'prod', brokerType: 'KAFKA', type: 'TOPIC' },
      { resourceName: 'orders-addr', brokerName: 'art', brokerType: 'ARTEMIS', type: 'ADDRESS' },
      { resourceName: 'orders-aq', brokerName: 'art', brokerType: 'ARTEMIS', type: 'QUEUE' },
      { resourceName: 'orders-s', brokerName: 'red', brokerType: 'REDIS', type: 'STREAM' },
      { resourceName: 'orders-g', brokerName: 'red', brokerType: 'REDIS', type: 'GROUP' },
      { resourceName: 'orders-gp', brokerName: 'red', brokerType: 'REDIS', type: 'GROUP', resourcePath: 's1' },
      { resourceName: 'orders-q', brokerName: 'other', brokerType: 'RABBITMQ', type: 'QUEUE' },
    ];
    expect(matchFavorites(favorites, available, 'orders').map((f) => f.resourceName)).toEqual([
      'orders',
      'orders-aq',
      'orders-gp',
    ]);
  });

  it('cuts each list to 5 in the mode "all" only', () => {
    const items = Array.from({ length: 8 }, (_, i) => i);
    expect(limitForMode(items, 'all')).toHaveLength(5);
    expect(limitForMode(items, 'templates')).toHaveLength(8);
  });

  it('links templates and favorites to their pages', () => {
    expect(templateTarget({ id: 9, queue: { brokerName: 'prod', brokerType: 'KAFKA', name: 'orders' } })).toBe(
      '/ui/brokers/kafka/prod/all-topics/orders/templates?templateId=9',
    );
    expect(favoriteMessagesTarget({ brokerName: 'prod', brokerType: 'KAFKA', resourceName: 'orders' }, 'id 42')).toBe(
      '/ui/brokers/kafka/prod/all-topics/orders/messages?q=id%2042',
    );
    expect(favoriteMessagesTarget({ brokerName: 'rmq', brokerType: 'RABBITMQ', resourceName: 'q1' }, 'x')).toBe(
      '/ui/brokers/rabbitmq/rmq/all-queues/q1/messages?search=x',
    );
  });
});
