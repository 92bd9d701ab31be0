// The Kafka kind: a cluster's screens, its sidebar menu and its registration code.
import type { BrokerKind, PageCode } from '../../../kinds/kind';
import { kafkaPaths } from './paths';

const cluster: PageCode = { name: 'pages/Brokers/Kafka/KafkaCluster', load: () => import('./KafkaCluster') };

export const kafkaKind: BrokerKind = {
  type: 'KAFKA',
  label: 'Kafka',
  icon: { text: 'K', color: '#231f20', darkColor: '#595959' },
  segment: 'kafka',
  area: { route: kafkaPaths.cluster(), page: cluster, permission: 'canViewClusters' },
  preload: {
    chunks: [
      [/^\/ui\/brokers\/kafka\/[^/]+/, [cluster]],
      [
        /^\/ui\/brokers\/kafka\/[^/]+\/all-topics\/?$/,
        [{ name: 'pages/Brokers/Kafka/Topics/TopicList', load: () => import('./Topics/TopicList') }],
      ],
      [
        /^\/ui\/brokers\/kafka\/[^/]+\/all-topics\/[^/]+/,
        [{ name: 'pages/Brokers/Kafka/Topics/TopicPage', load: () => import('./Topics/TopicPage') }],
      ],
      [
        /^\/ui\/brokers\/kafka\/[^/]+\/all-topics\/[^/]+\/messages/,
        [{ name: 'pages/Brokers/Kafka/Messages/MessagesTab', load: () => import('./Messages/MessagesTab') }],
      ],
    ],
    reads: [
      [/^\/ui\/brokers\/kafka\/[^/]+/, () => import('./KafkaCluster').then((m) => [m.clustersQuery])],
      [
        /^\/ui\/brokers\/kafka\/[^/]+\/all-topics\/[^/]+\/messages/,
        (path, params) => import('./Messages/MessagesTab').then((m) => m.messagesReads(path, params)),
      ],
    ],
  },
  menu: (name) => [
    { label: 'brokersArea.menu.brokers', to: kafkaPaths.brokers(name) },
    { label: 'brokersArea.menu.topics', to: kafkaPaths.topics(name) },
    { label: 'brokersArea.menu.consumers', to: kafkaPaths.consumerGroups(name) },
    {
      label: 'brokersArea.menu.components',
      children: [
        { label: 'Schema Registry', to: kafkaPaths.schemaRegistry(name) },
        { label: 'Kafka Connect', to: kafkaPaths.kafkaConnect(name) },
        { label: 'KsqlDB', to: kafkaPaths.ksqldb(name) },
      ],
    },
  ],
  registration: { name: 'pages/Brokers/Kafka/form', load: () => import('./form') },
};
