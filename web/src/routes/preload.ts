// The code of a screen's nested routes, asked for all at once when the interface starts on that
// screen: each level's chunk would otherwise be asked for only once the level above it has loaded
// and rendered. The imports are the ones of the routes' lazy components, so they share their chunks.
import type { FetchQueryOptions, QueryClient } from '@tanstack/react-query';

type Load = () => Promise<unknown>;

const CHUNKS: [RegExp, Load[]][] = [
  [/^\/ui\/brokers(\/|$)/, [() => import('../pages/Brokers/BrokersPage')]],
  [/^\/ui\/brokers\/kafka\/[^/]+/, [() => import('../pages/Brokers/Kafka/KafkaCluster')]],
  [/^\/ui\/brokers\/kafka\/[^/]+\/all-topics\/?$/, [() => import('../pages/Brokers/Kafka/Topics/TopicList')]],
  [/^\/ui\/brokers\/kafka\/[^/]+\/all-topics\/[^/]+/, [() => import('../pages/Brokers/Kafka/Topics/TopicPage')]],
  [
    /^\/ui\/brokers\/kafka\/[^/]+\/all-topics\/[^/]+\/messages/,
    [() => import('../pages/Brokers/Kafka/Messages/MessagesTab')],
  ],
  [/^\/ui\/brokers\/nats\//, [() => import('../pages/Brokers/Nats/NatsArea')]],
  [/^\/ui\/brokers\/redis\//, [() => import('../pages/Brokers/Redis/RedisArea')]],
  [/^\/ui\/brokers\/rabbitmq\//, [() => import('../pages/Brokers/Rabbit/RabbitArea')]],
  [/^\/ui\/brokers\/artemis\//, [() => import('../pages/Brokers/Artemis/ArtemisArea')]],
  [/^\/ui\/brokers\/etcd\//, [() => import('../pages/Brokers/Etcd/EtcdArea')]],
  [/^\/ui\/brokers\/tarantool\//, [() => import('../pages/Brokers/Tarantool/TarantoolArea')]],
  [/^\/ui\/scenarios\/list\/?$/, [() => import('../pages/Scenarios/List/ScenarioList')]],
  [/^\/ui\/scenarios\/list\/\d+\/?$/, [() => import('../pages/Scenarios/Designer/ScenarioDesigner')]],
  [/^\/ui\/scenarios\/monitoring/, [() => import('../pages/Scenarios/Monitoring/ScenarioMonitoring')]],
  [/^\/ui\/management(\/|$)/, [() => import('../pages/Management/Management')]],
  [/^\/ui\/management\/brokers-list/, [() => import('../pages/Management/BrokersList')]],
];

// The reads of a screen's levels, asked for at once beside its code: a level's reads would otherwise
// be asked for only once the level above it has its code, its data and its render (a broker's page
// waits for the broker's registration, a Kafka cluster's screens for the cluster list). Each comes
// from the module of the screen that reads it, under the key that screen uses. A failure is left
// for the screen's own read to report.
type Reads = (pathname: string) => Promise<FetchQueryOptions[]>;

const READS: [RegExp, Reads][] = [
  [
    /^\/ui\/brokers\/[^/]+\/[^/]+/,
    (path) => import('../pages/Brokers/DisabledBroker').then((m) => m.brokerPageReads(path)),
  ],
  [/^\/ui\/brokers\/kafka\/[^/]+/, () => import('../pages/Brokers/Kafka/KafkaCluster').then((m) => [m.clustersQuery])],
  [
    /^\/ui\/brokers\/kafka\/[^/]+\/all-topics\/[^/]+/,
    (path) => import('../pages/Brokers/Kafka/Topics/topicQueries').then((m) => m.topicPageReads(path)),
  ],
  [
    /^\/ui\/scenarios\/list\/\d+\/?$/,
    (path) => import('../pages/Scenarios/Designer/ScenarioDesigner').then((m) => m.designerReads(path)),
  ],
];

async function prefetch(client: QueryClient, reads: Reads, pathname: string) {
  for (const read of await reads(pathname))
    void client.prefetchQuery({ ...read, meta: { ...read.meta, silent: true } });
}

// The loads a path asks for (exported for its test).
export const chunksOf = (pathname: string) => CHUNKS.filter(([re]) => re.test(pathname)).flatMap(([, loads]) => loads);

export function preloadScreen(pathname: string, client: QueryClient) {
  for (const load of chunksOf(pathname)) void load().catch(() => {});
  for (const [re, reads] of READS) if (re.test(pathname)) void prefetch(client, reads, pathname).catch(() => {});
}
