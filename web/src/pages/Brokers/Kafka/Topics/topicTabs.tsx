// The tabs of the topic page, in their order: the route segment ("" for the index), the label
// and the permission that shows the tab.
import type { ComponentType } from 'react';
import { lazyPage } from '../../../../components/common/lazyPage';

const Overview = lazyPage('pages/Brokers/Kafka/Topics/TopicOverview', () => import('./TopicOverview'));
const Messages = lazyPage('pages/Brokers/Kafka/Messages/MessagesTab', () => import('../Messages/MessagesTab'));
const Schemas = lazyPage('pages/Brokers/Kafka/Topics/TopicSchemas', () => import('./TopicSchemas'));
const Consumers = lazyPage(
  'pages/Brokers/Kafka/ConsumerGroups/TopicGroups',
  () => import('../ConsumerGroups/TopicGroups'),
);
const Settings = lazyPage('pages/Brokers/Kafka/Topics/TopicSettings', () => import('./TopicSettings'));
const Statistics = lazyPage('pages/Brokers/Kafka/Topics/TopicStatistics', () => import('./TopicStatistics'));
const Templates = lazyPage('pages/Brokers/Kafka/Messages/KafkaTemplates', () => import('../Messages/KafkaTemplates'));

export interface TopicTab {
  path: string;
  labelKey: string;
  permission: string;
  component: ComponentType;
}

export const TOPIC_TABS: TopicTab[] = [
  { path: '', labelKey: 'kafkaArea.topic.tabs.overview', permission: 'canViewTopicOverview', component: Overview },
  {
    path: 'messages',
    labelKey: 'kafkaArea.topic.tabs.messages',
    permission: 'canViewTopicMessages',
    component: Messages,
  },
  { path: 'schemas', labelKey: 'kafkaArea.topic.tabs.schemas', permission: 'canViewTopicSchemas', component: Schemas },
  {
    path: 'consumer-groups',
    labelKey: 'kafkaArea.topic.tabs.consumers',
    permission: 'canViewTopicConsumers',
    component: Consumers,
  },
  {
    path: 'settings',
    labelKey: 'kafkaArea.topic.tabs.settings',
    permission: 'canViewTopicSettings',
    component: Settings,
  },
  {
    path: 'statistics',
    labelKey: 'kafkaArea.topic.tabs.statistics',
    permission: 'canViewTopicStatistic',
    component: Statistics,
  },
  {
    path: 'templates',
    labelKey: 'kafkaArea.topic.tabs.templates',
    permission: 'canViewTopicTemplates',
    component: Templates,
  },
];
