import { describe, expect, it } from 'vitest';
import type { Favorite } from '../../lib/api/endpoints';
import {
  availableFavoriteCount,
  favoriteMessagesPath,
  favoriteNamed,
  getCombinedQueues,
  getCombinedTemplates,
  removedKey,
  removeQuestionKey,
  wantsNextPage,
  type QueueTreeRow,
} from './dashboardLogic';

const fav = (brokerType: string, brokerName: string, type: string, resourceName: string, resourcePath?: string) =>
  ({ brokerType, brokerName, type, resourceName, ...(resourcePath ? { resourcePath } : {}) }) as Favorite;

// The tree as indented labels, so one expectation shows its whole shape.
const outline = (rows: QueueTreeRow[], depth = 0): string[] =>
  rows.flatMap((r) => [
    `${'  '.repeat(depth)}${r.rowType} ${r.title}${r.children ? '' : ' *'}`,
    ...outline(r.children ?? [], depth + 1),
  ]);

describe('the favorite tree', () => {
  const addresses = {
    art: [
      { name: 'orders', queueNames: ['orders.eu', 'orders.us'] },
      { name: 'billing', queueNames: ['billing.q'] },
      { name: 'audit', queueNames: ['audit.q'] },
    ],
  };

  it('builds broker rows by name, Artemis addresses once each, Redis streams with their groups', () => {
    const favorites = [
      fav('NATS', 'nats', 'STREAM', 'events'),
      fav('ARTEMIS', 'art', 'QUEUE', 'orders.eu'),
      fav('ARTEMIS', 'art', 'ADDRESS', 'audit'),
      fav('ARTEMIS', 'art', 'QUEUE', 'orders.us'),
      fav('ARTEMIS', 'art', 'QUEUE', 'billing.q'),
      fav('ARTEMIS', 'art', 'QUEUE', 'nowhere'),
      fav('REDIS', 'cache', 'STREAM', 'jobs'),
      fav('REDIS', 'cache', 'GROUP', 'workers', 'jobs'),
      fav('REDIS', 'cache', 'GROUP', 'orphans', 'not-a-favorite'),
      fav('KAFKA', 'kafka', 'TOPIC', 'payments'),
      fav('KAFKA', 'kafka', 'GROUP', 'not-a-topic'),
      fav('RABBITMQ', 'rabbit', 'QUEUE', 'mail'),
      fav('ETCD', 'config', 'KEY', '/a'),
      fav('KAFKA', 'gone', 'TOPIC', 'unavailable broker'),
      { resourceName: 'My collection', type: 'COLLECTION' },
      { resourceName: 'My scenario', type: 'SCENARIO' },
    ];
    const rows = getCombinedQueues(favorites, ['rabbit', 'nats', 'kafka', 'cache', 'art', 'config'], addresses);
    expect(outline(rows)).toEqual([
      'HEAD art',
      '  SUBHEAD audit',
      '  SUBHEAD orders',
      '    SUBSUBHEAD orders.eu *',
      '    SUBSUBHEAD orders.us *',
      '  SUBHEAD billing',
      '    SUBSUBHEAD billing.q *',
      'HEAD cache',
      '  SUBHEAD jobs',
      '    SUBSUBHEAD workers *',
      'HEAD kafka',
      '  SUBHEAD payments *',
      'HEAD nats',
      '  SUBHEAD events *',
      'HEAD rabbit',
      '  SUBHEAD mail *',
    ]);
    // The address that is a favorite acts on its favorite; an address taken from the broker's
    // list has none; leaves carry theirs.
    expect(rows[0].children![0].rowInfo).toEqual(fav('ARTEMIS', 'art', 'ADDRESS', 'audit'));
    expect(rows[0].children![1].rowInfo).toBeUndefined();
    expect(rows[1].children![0].children![0].rowInfo).toEqual(fav('REDIS', 'cache', 'GROUP', 'workers', 'jobs'));
    expect(new Set(outline(rows)).size).toBe(outline(rows).length);
  });

  it('gives two favorite queues of one address that is not a favorite one address row', () => {
    const rows = getCombinedQueues(
      [fav('ARTEMIS', 'art', 'QUEUE', 'orders.us'), fav('ARTEMIS', 'art', 'QUEUE', 'orders.eu')],
      ['art'],
      addresses,
    );
    // The queues keep the favorites' order.
    expect(outline(rows)).toEqual([
      'HEAD art',
      '  SUBHEAD orders',
      '    SUBSUBHEAD orders.us *',
      '    SUBSUBHEAD orders.eu *',
    ]);
  });

  it('leaves out a Redis group whose stream is not a favorite, and a broker of mixed kinds', () => {
    expect(outline(getCombinedQueues([fav('REDIS', 'cache', 'GROUP', 'g', 'jobs')], ['cache'], {}))).toEqual([
      'HEAD cache',
    ]);
    const mixed = [fav('KAFKA', 'same', 'TOPIC', 't'), fav('RABBITMQ', 'same', 'QUEUE', 'q')];
    expect(getCombinedQueues(mixed, ['same'], {})).toEqual([]);
  });

  it('counts only the favorites of available brokers', () => {
    const favorites = [
      fav('KAFKA', 'a', 'TOPIC', 't'),
      fav('KAFKA', 'b', 'TOPIC', 't'),
      { type: 'COLLECTION', resourceName: 'c' },
    ];
    expect(availableFavoriteCount(favorites, ['a'])).toBe(1);
    expect(availableFavoriteCount([], ['a'])).toBe(0);
  });
});

describe('the template tree', () => {
  it('groups queues by broker name, carrying the kind of the first queue and keeping each stream', () => {
    const rows = getCombinedTemplates([
      { brokerName: 'kafka', brokerType: 'KAFKA', name: 'orders' },
      { brokerName: 'cache', brokerType: 'REDIS', name: 'workers', parent: 'jobs' },
      { brokerName: 'kafka', brokerType: 'KAFKA', name: 'payments' },
      { brokerName: 'cache', brokerType: 'REDIS', name: 'workers', parent: 'other' },
    ]);
    expect(rows.map((r) => [r.title, r.brokerType, r.children!.map((c) => `${c.title}:${c.parent ?? ''}`)])).toEqual([
      ['cache', 'REDIS', ['workers:jobs', 'workers:other']],
      ['kafka', 'KAFKA', ['orders:', 'payments:']],
    ]);
    // Keys stay apart for two queues of one name.
    const keys = rows[0].children!.map((c) => c.key);
    expect(new Set(keys).size).toBe(2);
    expect(getCombinedTemplates([])).toEqual([]);
  });
});

describe('the pages a favorite opens and the texts of its kind', () => {
  const addresses = [{ name: 'orders', queueNames: ['orders.eu'] }];
  it.each([
    [fav('KAFKA', 'k', 'TOPIC', 'pay ments'), '/ui/brokers/kafka/k/all-topics/pay%20ments/messages'],
    [
      fav('ARTEMIS', 'a', 'QUEUE', 'orders.eu'),
      '/ui/brokers/artemis/a/all-addresses/orders/all-queues/orders.eu/messages',
    ],
    [fav('ARTEMIS', 'a', 'QUEUE', 'unknown'), null],
    [fav('RABBITMQ', 'r', 'QUEUE', 'mail'), '/ui/brokers/rabbitmq/r/all-queues/mail/messages'],
    [fav('REDIS', 'd', 'GROUP', 'workers', 'jobs'), '/ui/brokers/redis/d/all-streams/jobs/all-groups/workers/messages'],
    [fav('NATS', 'n', 'STREAM', 'events'), '/ui/brokers/nats/n/all-streams/events/messages'],
    [fav('REDIS', 'd', 'STREAM', 'jobs'), null],
  ])('%o opens %s', (f, path) => {
    expect(favoriteMessagesPath(f, addresses)).toBe(path);
  });

  it.each([
    ['REDIS', 'STREAM', 'stream', 'removeStream'],
    ['REDIS', 'GROUP', 'group', 'removeStream'],
    ['ARTEMIS', 'ADDRESS', 'address', 'removeQueue'],
    ['ARTEMIS', 'QUEUE', 'queue', 'removeQueue'],
    ['RABBITMQ', 'QUEUE', 'queue', 'removeQueue'],
    ['NATS', 'STREAM', 'stream', 'removeStream'],
    ['KAFKA', 'TOPIC', 'topic', 'removeTopic'],
  ])('%s %s: removed text %s, question %s', (kind, type, removed, question) => {
    expect(removedKey(kind, type)).toBe(`dashboard.queues.removed.${removed}`);
    expect(removeQuestionKey(kind)).toBe(`dashboard.queues.${question}`);
  });
});

describe('the cards of named favorites', () => {
  it('keeps the items a favorite of the type names, in their own order', () => {
    const favorites = [
      { type: 'SCENARIO', resourceName: 'b' },
      { type: 'COLLECTION', resourceName: 'a' },
      { type: 'SCENARIO', resourceName: 'a' },
    ];
    const items = [{ name: 'a' }, { name: 'b' }, { name: 'c' }, {}];
    expect(favoriteNamed(items, favorites, 'SCENARIO')).toEqual([{ name: 'a' }, { name: 'b' }]);
    expect(favoriteNamed(items, favorites, 'COLLECTION')).toEqual([{ name: 'a' }]);
  });

  it.each([
    [{ scrollTop: 500, clientHeight: 300, scrollHeight: 800 }, 1, 3, false, true],
    [{ scrollTop: 499.4, clientHeight: 300, scrollHeight: 800 }, 1, 3, false, true],
    [{ scrollTop: 400, clientHeight: 300, scrollHeight: 800 }, 1, 3, false, false],
    [{ scrollTop: 500, clientHeight: 300, scrollHeight: 800 }, 3, 3, false, false],
    [{ scrollTop: 500, clientHeight: 300, scrollHeight: 800 }, 1, 3, true, false],
    [{ scrollTop: 500, clientHeight: 300, scrollHeight: 800 }, 1, undefined, false, false],
  ])('scrolled %o with %i of %s pages (loading %s) asks for more: %s', (box, loaded, count, loading, wanted) => {
    expect(wantsNextPage(box, loaded, count, loading)).toBe(wanted);
  });
});
