// The path vocabulary: every builder gives its route pattern without arguments and the encoded
// address with them. The table holds every builder, so a builder that moves keeps its paths.
import { describe, expect, it } from 'vitest';
import { KINDS } from '../kinds';
import { artemisPaths } from '../pages/Brokers/Artemis/paths';
import { etcdPaths } from '../pages/Brokers/Etcd/paths';
import { kafkaPaths } from '../pages/Brokers/Kafka/paths';
import { natsPaths } from '../pages/Brokers/Nats/paths';
import { rabbitPaths } from '../pages/Brokers/Rabbit/paths';
import { redisPaths } from '../pages/Brokers/Redis/paths';
import { tarantoolPaths } from '../pages/Brokers/Tarantool/paths';
import { paths } from './paths';

type Builder = (...args: string[]) => string;
type Vocabulary = { [name: string]: Builder | Vocabulary };

// Every builder, by its name in the vocabulary: the shared screens' and each kind's.
const VOCABULARY: Vocabulary = {
  ...paths,
  kafka: kafkaPaths,
  artemis: artemisPaths,
  rabbitmq: rabbitPaths,
  redis: redisPaths,
  nats: natsPaths,
  etcd: etcdPaths,
  tarantool: tarantoolPaths,
};

// The values of a builder's arguments, in order: each one needs encoding.
const ARGS = ['c/1', 'n 2', 'q?3'];

// [builder, its pattern, its address with ARGS]
const TABLE: [string, string, string][] = [
  ['dashboard', '/', '/'],
  ['scenarios.root', '/ui/scenarios', '/ui/scenarios'],
  ['scenarios.list', '/ui/scenarios/list', '/ui/scenarios/list'],
  ['scenarios.scenario', '/ui/scenarios/list/:scenarioId', '/ui/scenarios/list/c%2F1'],
  ['scenarios.history', '/ui/scenarios/list/:scenarioId/history', '/ui/scenarios/list/c%2F1/history'],
  ['scenarios.versions', '/ui/scenarios/list/:scenarioId/versions', '/ui/scenarios/list/c%2F1/versions'],
  ['scenarios.monitoring', '/ui/scenarios/monitoring', '/ui/scenarios/monitoring'],
  ['scenarios.connections', '/ui/scenarios/connections', '/ui/scenarios/connections'],
  ['kafka.cluster', '/ui/brokers/kafka/:clusterName', '/ui/brokers/kafka/c%2F1'],
  ['kafka.brokers', '/ui/brokers/kafka/:clusterName/brokers', '/ui/brokers/kafka/c%2F1/brokers'],
  ['kafka.broker', '/ui/brokers/kafka/:clusterName/brokers/:brokerId', '/ui/brokers/kafka/c%2F1/brokers/n%202'],
  [
    'kafka.brokerMetrics',
    '/ui/brokers/kafka/:clusterName/brokers/:brokerId/metrics',
    '/ui/brokers/kafka/c%2F1/brokers/n%202/metrics',
  ],
  [
    'kafka.brokerConfigs',
    '/ui/brokers/kafka/:clusterName/brokers/:brokerId/configs',
    '/ui/brokers/kafka/c%2F1/brokers/n%202/configs',
  ],
  ['kafka.consumerGroups', '/ui/brokers/kafka/:clusterName/consumer-groups', '/ui/brokers/kafka/c%2F1/consumer-groups'],
  [
    'kafka.consumerGroup',
    '/ui/brokers/kafka/:clusterName/consumer-groups/:consumerGroupID',
    '/ui/brokers/kafka/c%2F1/consumer-groups/n%202',
  ],
  ['kafka.topics', '/ui/brokers/kafka/:clusterName/all-topics', '/ui/brokers/kafka/c%2F1/all-topics'],
  ['kafka.topic', '/ui/brokers/kafka/:clusterName/all-topics/:topicName', '/ui/brokers/kafka/c%2F1/all-topics/n%202'],
  [
    'kafka.topicMessages',
    '/ui/brokers/kafka/:clusterName/all-topics/:topicName/messages',
    '/ui/brokers/kafka/c%2F1/all-topics/n%202/messages',
  ],
  [
    'kafka.topicTemplates',
    '/ui/brokers/kafka/:clusterName/all-topics/:topicName/templates',
    '/ui/brokers/kafka/c%2F1/all-topics/n%202/templates',
  ],
  ['kafka.ksqldb', '/ui/brokers/kafka/:clusterName/ksqldb', '/ui/brokers/kafka/c%2F1/ksqldb'],
  ['kafka.ksqlQueries', '/ui/brokers/kafka/:clusterName/ksqldb/queries', '/ui/brokers/kafka/c%2F1/ksqldb/queries'],
  [
    'kafka.ksqlQuery',
    '/ui/brokers/kafka/:clusterName/ksqldb/queries/:queryId',
    '/ui/brokers/kafka/c%2F1/ksqldb/queries/n%202',
  ],
  ['kafka.ksqlTables', '/ui/brokers/kafka/:clusterName/ksqldb/tables', '/ui/brokers/kafka/c%2F1/ksqldb/tables'],
  [
    'kafka.ksqlTable',
    '/ui/brokers/kafka/:clusterName/ksqldb/tables/:tableName',
    '/ui/brokers/kafka/c%2F1/ksqldb/tables/n%202',
  ],
  ['kafka.ksqlStreams', '/ui/brokers/kafka/:clusterName/ksqldb/streams', '/ui/brokers/kafka/c%2F1/ksqldb/streams'],
  [
    'kafka.ksqlStream',
    '/ui/brokers/kafka/:clusterName/ksqldb/streams/:streamName',
    '/ui/brokers/kafka/c%2F1/ksqldb/streams/n%202',
  ],
  ['kafka.schemaRegistry', '/ui/brokers/kafka/:clusterName/schema-registry', '/ui/brokers/kafka/c%2F1/schema-registry'],
  [
    'kafka.subject',
    '/ui/brokers/kafka/:clusterName/schema-registry/:subject',
    '/ui/brokers/kafka/c%2F1/schema-registry/n%202',
  ],
  ['kafka.kafkaConnect', '/ui/brokers/kafka/:clusterName/kafka-connect', '/ui/brokers/kafka/c%2F1/kafka-connect'],
  [
    'kafka.connector',
    '/ui/brokers/kafka/:clusterName/kafka-connect/:connectorName',
    '/ui/brokers/kafka/c%2F1/kafka-connect/n%202',
  ],
  ['artemis.root', '/ui/brokers/artemis/:artemisBrokerName', '/ui/brokers/artemis/c%2F1'],
  ['artemis.broker', '/ui/brokers/artemis/:artemisBrokerName/broker', '/ui/brokers/artemis/c%2F1/broker'],
  ['artemis.brokerInfo', '/ui/brokers/artemis/:artemisBrokerName/broker/info', '/ui/brokers/artemis/c%2F1/broker/info'],
  [
    'artemis.addresses',
    '/ui/brokers/artemis/:artemisBrokerName/all-addresses',
    '/ui/brokers/artemis/c%2F1/all-addresses',
  ],
  ['artemis.consumers', '/ui/brokers/artemis/:artemisBrokerName/consumers', '/ui/brokers/artemis/c%2F1/consumers'],
  [
    'artemis.queues',
    '/ui/brokers/artemis/:artemisBrokerName/all-addresses/:addressName/all-queues',
    '/ui/brokers/artemis/c%2F1/all-addresses/n%202/all-queues',
  ],
  [
    'artemis.queue',
    '/ui/brokers/artemis/:artemisBrokerName/all-addresses/:addressName/all-queues/:queueName',
    '/ui/brokers/artemis/c%2F1/all-addresses/n%202/all-queues/q%3F3',
  ],
  [
    'artemis.queueMessages',
    '/ui/brokers/artemis/:artemisBrokerName/all-addresses/:addressName/all-queues/:queueName/messages',
    '/ui/brokers/artemis/c%2F1/all-addresses/n%202/all-queues/q%3F3/messages',
  ],
  [
    'artemis.queueTemplates',
    '/ui/brokers/artemis/:artemisBrokerName/all-addresses/:addressName/all-queues/:queueName/templates',
    '/ui/brokers/artemis/c%2F1/all-addresses/n%202/all-queues/q%3F3/templates',
  ],
  ['rabbitmq.root', '/ui/brokers/rabbitmq/:rabbitMQBrokerName', '/ui/brokers/rabbitmq/c%2F1'],
  ['rabbitmq.broker', '/ui/brokers/rabbitmq/:rabbitMQBrokerName/broker', '/ui/brokers/rabbitmq/c%2F1/broker'],
  [
    'rabbitmq.brokerInfo',
    '/ui/brokers/rabbitmq/:rabbitMQBrokerName/broker/info',
    '/ui/brokers/rabbitmq/c%2F1/broker/info',
  ],
  ['rabbitmq.queues', '/ui/brokers/rabbitmq/:rabbitMQBrokerName/all-queues', '/ui/brokers/rabbitmq/c%2F1/all-queues'],
  [
    'rabbitmq.exchanges',
    '/ui/brokers/rabbitmq/:rabbitMQBrokerName/all-exchanges',
    '/ui/brokers/rabbitmq/c%2F1/all-exchanges',
  ],
  ['rabbitmq.consumers', '/ui/brokers/rabbitmq/:rabbitMQBrokerName/consumers', '/ui/brokers/rabbitmq/c%2F1/consumers'],
  [
    'rabbitmq.queueMessages',
    '/ui/brokers/rabbitmq/:rabbitMQBrokerName/all-queues/:queueName/messages',
    '/ui/brokers/rabbitmq/c%2F1/all-queues/n%202/messages',
  ],
  [
    'rabbitmq.queueTemplates',
    '/ui/brokers/rabbitmq/:rabbitMQBrokerName/all-queues/:queueName/templates',
    '/ui/brokers/rabbitmq/c%2F1/all-queues/n%202/templates',
  ],
  [
    'rabbitmq.queueBindings',
    '/ui/brokers/rabbitmq/:rabbitMQBrokerName/all-queues/:queueName/bindings',
    '/ui/brokers/rabbitmq/c%2F1/all-queues/n%202/bindings',
  ],
  [
    'rabbitmq.exchangeBindings',
    '/ui/brokers/rabbitmq/:rabbitMQBrokerName/all-exchanges/:exchangeName/bindings',
    '/ui/brokers/rabbitmq/c%2F1/all-exchanges/n%202/bindings',
  ],
  ['redis.root', '/ui/brokers/redis/:redisBrokerName', '/ui/brokers/redis/c%2F1'],
  ['redis.broker', '/ui/brokers/redis/:redisBrokerName/broker', '/ui/brokers/redis/c%2F1/broker'],
  ['redis.streams', '/ui/brokers/redis/:redisBrokerName/all-streams', '/ui/brokers/redis/c%2F1/all-streams'],
  ['redis.keys', '/ui/brokers/redis/:redisBrokerName/keys', '/ui/brokers/redis/c%2F1/keys'],
  ['redis.consumers', '/ui/brokers/redis/:redisBrokerName/consumers', '/ui/brokers/redis/c%2F1/consumers'],
  [
    'redis.stream',
    '/ui/brokers/redis/:redisBrokerName/all-streams/:streamName',
    '/ui/brokers/redis/c%2F1/all-streams/n%202',
  ],
  [
    'redis.groups',
    '/ui/brokers/redis/:redisBrokerName/all-streams/:streamName/all-groups',
    '/ui/brokers/redis/c%2F1/all-streams/n%202/all-groups',
  ],
  [
    'redis.groupMessages',
    '/ui/brokers/redis/:redisBrokerName/all-streams/:streamName/all-groups/:groupName/messages',
    '/ui/brokers/redis/c%2F1/all-streams/n%202/all-groups/q%3F3/messages',
  ],
  [
    'redis.groupTemplates',
    '/ui/brokers/redis/:redisBrokerName/all-streams/:streamName/all-groups/:groupName/templates',
    '/ui/brokers/redis/c%2F1/all-streams/n%202/all-groups/q%3F3/templates',
  ],
  ['nats.root', '/ui/brokers/nats/:natsBrokerName', '/ui/brokers/nats/c%2F1'],
  ['nats.broker', '/ui/brokers/nats/:natsBrokerName/broker', '/ui/brokers/nats/c%2F1/broker'],
  ['nats.streams', '/ui/brokers/nats/:natsBrokerName/all-streams', '/ui/brokers/nats/c%2F1/all-streams'],
  ['nats.consumers', '/ui/brokers/nats/:natsBrokerName/consumers', '/ui/brokers/nats/c%2F1/consumers'],
  [
    'nats.stream',
    '/ui/brokers/nats/:natsBrokerName/all-streams/:streamName',
    '/ui/brokers/nats/c%2F1/all-streams/n%202',
  ],
  [
    'nats.streamMessages',
    '/ui/brokers/nats/:natsBrokerName/all-streams/:streamName/messages',
    '/ui/brokers/nats/c%2F1/all-streams/n%202/messages',
  ],
  [
    'nats.streamTemplates',
    '/ui/brokers/nats/:natsBrokerName/all-streams/:streamName/templates',
    '/ui/brokers/nats/c%2F1/all-streams/n%202/templates',
  ],
  ['etcd.root', '/ui/brokers/etcd/:etcdBrokerName', '/ui/brokers/etcd/c%2F1'],
  ['etcd.roles', '/ui/brokers/etcd/:etcdBrokerName/roles', '/ui/brokers/etcd/c%2F1/roles'],
  ['etcd.users', '/ui/brokers/etcd/:etcdBrokerName/users', '/ui/brokers/etcd/c%2F1/users'],
  ['etcd.keys', '/ui/brokers/etcd/:etcdBrokerName/keys', '/ui/brokers/etcd/c%2F1/keys'],
  ['etcd.observers', '/ui/brokers/etcd/:etcdBrokerName/observers', '/ui/brokers/etcd/c%2F1/observers'],
  ['tarantool.root', '/ui/brokers/tarantool/:tarantoolBrokerName', '/ui/brokers/tarantool/c%2F1'],
  ['tarantool.spaces', '/ui/brokers/tarantool/:tarantoolBrokerName/space', '/ui/brokers/tarantool/c%2F1/space'],
  [
    'tarantool.tuples',
    '/ui/brokers/tarantool/:tarantoolBrokerName/space/:spaceName/tuple',
    '/ui/brokers/tarantool/c%2F1/space/n%202/tuple',
  ],
  ['tarantool.queues', '/ui/brokers/tarantool/:tarantoolBrokerName/queues', '/ui/brokers/tarantool/c%2F1/queues'],
  [
    'tarantool.queue',
    '/ui/brokers/tarantool/:tarantoolBrokerName/queues/:queueName',
    '/ui/brokers/tarantool/c%2F1/queues/n%202',
  ],
  ['management.root', '/ui/management', '/ui/management'],
  ['management.brokersList', '/ui/management/brokers-list', '/ui/management/brokers-list'],
  ['management.allUsersActions', '/ui/management/all-users-actions', '/ui/management/all-users-actions'],
  ['management.groups', '/ui/management/management-groups', '/ui/management/management-groups'],
  ['brokers', '/ui/brokers', '/ui/brokers'],
  ['rest', '/ui/rest', '/ui/rest'],
  ['faq', '/ui/faq', '/ui/faq'],
  ['notifications', '/ui/notifications', '/ui/notifications'],
  ['actions', '/ui/actions', '/ui/actions'],
  ['profile', '/ui/profile', '/ui/profile/c%2F1'],
  ['sharedMessage', '/sharedMessage', '/sharedMessage'],
  ['accessDenied', '/ui/access-denied', '/ui/access-denied'],
  ['forbidden', '/ui/403', '/ui/403'],
  ['notFound', '/ui/404', '/ui/404'],
];

function builders(v: Vocabulary, prefix = ''): [string, Builder][] {
  return Object.entries(v).flatMap(([name, b]) =>
    typeof b === 'function' ? [[`${prefix}${name}`, b] as [string, Builder]] : builders(b, `${prefix}${name}.`),
  );
}
const byName = new Map(builders(VOCABULARY));

describe('the path builders', () => {
  it.each(TABLE)('%s: %s', (name, pattern, address) => {
    const build = byName.get(name);
    expect(build, name).toBeDefined();
    expect(build!()).toBe(pattern);
    expect(build!(...ARGS.slice(0, build!.length))).toBe(address);
  });

  it("of the shared screens lead below no kind's area (each kind keeps its own in its folder)", () => {
    const areas = KINDS.map((k) => `/ui/brokers/${k.segment}/`);
    const shared = builders(paths).map(([, build]) => build());
    expect(shared.filter((pattern) => areas.some((area) => pattern.startsWith(area)))).toEqual([]);
  });

  it('are all in the table', () => {
    expect([...byName.keys()].sort()).toEqual(TABLE.map(([name]) => name).sort());
  });
});
