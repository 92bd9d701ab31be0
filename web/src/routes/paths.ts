// The path vocabulary of the interface. Every builder defaults each parameter to the route
// parameter of the same name, so that calling it without arguments yields the route pattern.

// One value of a path: the route parameter `name` when not given (also for the path builders a
// broker kind keeps in its own folder).
export const pathValue = (value: string | number | undefined, name: string) =>
  value === undefined ? `:${name}` : encodeURIComponent(String(value));
const p = pathValue;

export type PathArg = string | number | undefined;
type Arg = PathArg;

const kafka = (clusterName?: Arg) => `/ui/brokers/kafka/${p(clusterName, 'clusterName')}`;
const artemis = (artemisBrokerName?: Arg) => `/ui/brokers/artemis/${p(artemisBrokerName, 'artemisBrokerName')}`;
const rabbit = (rabbitMQBrokerName?: Arg) => `/ui/brokers/rabbitmq/${p(rabbitMQBrokerName, 'rabbitMQBrokerName')}`;
const redis = (redisBrokerName?: Arg) => `/ui/brokers/redis/${p(redisBrokerName, 'redisBrokerName')}`;
const nats = (natsBrokerName?: Arg) => `/ui/brokers/nats/${p(natsBrokerName, 'natsBrokerName')}`;
const etcd = (etcdBrokerName?: Arg) => `/ui/brokers/etcd/${p(etcdBrokerName, 'etcdBrokerName')}`;
const tarantool = (tarantoolBrokerName?: Arg) =>
  `/ui/brokers/tarantool/${p(tarantoolBrokerName, 'tarantoolBrokerName')}`;

const artemisQueues = (b?: Arg, addressName?: Arg) =>
  `${artemis(b)}/all-addresses/${p(addressName, 'addressName')}/all-queues`;
const redisGroups = (b?: Arg, streamName?: Arg) => `${redis(b)}/all-streams/${p(streamName, 'streamName')}/all-groups`;

export const paths = {
  dashboard: () => '/',
  scenarios: {
    root: () => '/ui/scenarios',
    list: () => '/ui/scenarios/list',
    scenario: (scenarioId?: Arg) => `/ui/scenarios/list/${p(scenarioId, 'scenarioId')}`,
    history: (scenarioId?: Arg) => `/ui/scenarios/list/${p(scenarioId, 'scenarioId')}/history`,
    versions: (scenarioId?: Arg) => `/ui/scenarios/list/${p(scenarioId, 'scenarioId')}/versions`,
    monitoring: () => '/ui/scenarios/monitoring',
    connections: () => '/ui/scenarios/connections',
  },
  kafka: {
    cluster: kafka,
    brokers: (c?: Arg) => `${kafka(c)}/brokers`,
    broker: (c?: Arg, brokerId?: Arg) => `${kafka(c)}/brokers/${p(brokerId, 'brokerId')}`,
    brokerMetrics: (c?: Arg, brokerId?: Arg) => `${kafka(c)}/brokers/${p(brokerId, 'brokerId')}/metrics`,
    brokerConfigs: (c?: Arg, brokerId?: Arg) => `${kafka(c)}/brokers/${p(brokerId, 'brokerId')}/configs`,
    consumerGroups: (c?: Arg) => `${kafka(c)}/consumer-groups`,
    consumerGroup: (c?: Arg, consumerGroupID?: Arg) =>
      `${kafka(c)}/consumer-groups/${p(consumerGroupID, 'consumerGroupID')}`,
    topics: (c?: Arg) => `${kafka(c)}/all-topics`,
    topic: (c?: Arg, topicName?: Arg) => `${kafka(c)}/all-topics/${p(topicName, 'topicName')}`,
    topicMessages: (c?: Arg, topicName?: Arg) => `${kafka(c)}/all-topics/${p(topicName, 'topicName')}/messages`,
    topicTemplates: (c?: Arg, topicName?: Arg) => `${kafka(c)}/all-topics/${p(topicName, 'topicName')}/templates`,
    ksqldb: (c?: Arg) => `${kafka(c)}/ksqldb`,
    ksqlQueries: (c?: Arg) => `${kafka(c)}/ksqldb/queries`,
    ksqlQuery: (c?: Arg, queryId?: Arg) => `${kafka(c)}/ksqldb/queries/${p(queryId, 'queryId')}`,
    ksqlTables: (c?: Arg) => `${kafka(c)}/ksqldb/tables`,
    ksqlTable: (c?: Arg, tableName?: Arg) => `${kafka(c)}/ksqldb/tables/${p(tableName, 'tableName')}`,
    ksqlStreams: (c?: Arg) => `${kafka(c)}/ksqldb/streams`,
    ksqlStream: (c?: Arg, streamName?: Arg) => `${kafka(c)}/ksqldb/streams/${p(streamName, 'streamName')}`,
    schemaRegistry: (c?: Arg) => `${kafka(c)}/schema-registry`,
    subject: (c?: Arg, subject?: Arg) => `${kafka(c)}/schema-registry/${p(subject, 'subject')}`,
    kafkaConnect: (c?: Arg) => `${kafka(c)}/kafka-connect`,
    connector: (c?: Arg, connectorName?: Arg) => `${kafka(c)}/kafka-connect/${p(connectorName, 'connectorName')}`,
  },
  artemis: {
    root: artemis,
    broker: (b?: Arg) => `${artemis(b)}/broker`,
    brokerInfo: (b?: Arg) => `${artemis(b)}/broker/info`,
    addresses: (b?: Arg) => `${artemis(b)}/all-addresses`,
    consumers: (b?: Arg) => `${artemis(b)}/consumers`,
    queues: artemisQueues,
    queue: (b?: Arg, a?: Arg, queueName?: Arg) => `${artemisQueues(b, a)}/${p(queueName, 'queueName')}`,
    queueMessages: (b?: Arg, a?: Arg, queueName?: Arg) =>
      `${artemisQueues(b, a)}/${p(queueName, 'queueName')}/messages`,
    queueTemplates: (b?: Arg, a?: Arg, queueName?: Arg) =>
      `${artemisQueues(b, a)}/${p(queueName, 'queueName')}/templates`,
  },
  rabbitmq: {
    root: rabbit,
    broker: (b?: Arg) => `${rabbit(b)}/broker`,
    brokerInfo: (b?: Arg) => `${rabbit(b)}/broker/info`,
    queues: (b?: Arg) => `${rabbit(b)}/all-queues`,
    exchanges: (b?: Arg) => `${rabbit(b)}/all-exchanges`,
    consumers: (b?: Arg) => `${rabbit(b)}/consumers`,
    queueMessages: (b?: Arg, queueName?: Arg) => `${rabbit(b)}/all-queues/${p(queueName, 'queueName')}/messages`,
    queueTemplates: (b?: Arg, queueName?: Arg) => `${rabbit(b)}/all-queues/${p(queueName, 'queueName')}/templates`,
    queueBindings: (b?: Arg, queueName?: Arg) => `${rabbit(b)}/all-queues/${p(queueName, 'queueName')}/bindings`,
    exchangeBindings: (b?: Arg, exchangeName?: Arg) =>
      `${rabbit(b)}/all-exchanges/${p(exchangeName, 'exchangeName')}/bindings`,
  },
  redis: {
    root: redis,
    broker: (b?: Arg) => `${redis(b)}/broker`,
    streams: (b?: Arg) => `${redis(b)}/all-streams`,
    keys: (b?: Arg) => `${redis(b)}/keys`,
    consumers: (b?: Arg) => `${redis(b)}/consumers`,
    stream: (b?: Arg, streamName?: Arg) => `${redis(b)}/all-streams/${p(streamName, 'streamName')}`,
    groups: redisGroups,
    groupMessages: (b?: Arg, s?: Arg, groupName?: Arg) => `${redisGroups(b, s)}/${p(groupName, 'groupName')}/messages`,
    groupTemplates: (b?: Arg, s?: Arg, groupName?: Arg) =>
      `${redisGroups(b, s)}/${p(groupName, 'groupName')}/templates`,
  },
  nats: {
    root: nats,
    broker: (b?: Arg) => `${nats(b)}/broker`,
    streams: (b?: Arg) => `${nats(b)}/all-streams`,
    consumers: (b?: Arg) => `${nats(b)}/consumers`,
    stream: (b?: Arg, streamName?: Arg) => `${nats(b)}/all-streams/${p(streamName, 'streamName')}`,
    streamMessages: (b?: Arg, streamName?: Arg) => `${nats(b)}/all-streams/${p(streamName, 'streamName')}/messages`,
    streamTemplates: (b?: Arg, streamName?: Arg) => `${nats(b)}/all-streams/${p(streamName, 'streamName')}/templates`,
  },
  etcd: {
    root: etcd,
    roles: (b?: Arg) => `${etcd(b)}/roles`,
    users: (b?: Arg) => `${etcd(b)}/users`,
    keys: (b?: Arg) => `${etcd(b)}/keys`,
    observers: (b?: Arg) => `${etcd(b)}/observers`,
  },
  tarantool: {
    root: tarantool,
    spaces: (b?: Arg) => `${tarantool(b)}/space`,
    tuples: (b?: Arg, spaceName?: Arg) => `${tarantool(b)}/space/${p(spaceName, 'spaceName')}/tuple`,
    queues: (b?: Arg) => `${tarantool(b)}/queues`,
    queue: (b?: Arg, queueName?: Arg) => `${tarantool(b)}/queues/${p(queueName, 'queueName')}`,
  },
  management: {
    root: () => '/ui/management',
    brokersList: () => '/ui/management/brokers-list',
    allUsersActions: () => '/ui/management/all-users-actions',
    groups: () => '/ui/management/management-groups',
  },
  brokers: () => '/ui/brokers',
  rest: () => '/ui/rest',
  faq: () => '/ui/faq',
  notifications: () => '/ui/notifications',
  actions: () => '/ui/actions',
  profile: (userId?: Arg) => (userId === undefined ? '/ui/profile' : `/ui/profile/${p(userId, 'userId')}`),
  sharedMessage: () => '/sharedMessage',
  accessDenied: () => '/ui/access-denied',
  forbidden: () => '/ui/403',
  notFound: () => '/ui/404',
};

// A route with children: the pattern followed by "/*".
export const withChildren = (pattern: string) => `${pattern}/*`;

export const PORTAL_IDS = {
  pageHeaderTitle: 'page-header-title-container',
  messageSettings: 'message-settings-portal',
  scenarioDrawer: 'scenario-drawer-portal',
  requestBodySelect: 'request-body-select-portal',
  seasonLights: 'theme-ny-lottie-lights-portal',
  seasonSwitch: 'theme-ny-switch-portal',
} as const;
