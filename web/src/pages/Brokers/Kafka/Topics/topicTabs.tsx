// The tabs of the topic page, in their order: the route segment ("" for the index), the label
// and the permission that shows the tab.
import { lazy, type ComponentType } from 'react';

const Overview = lazy(() => import('./TopicOverview'));
const Messages = lazy(() => import('../Messages/MessagesTab'));
const Schemas = lazy(() => import('./TopicSchemas'));
const Consumers = lazy(() => import('../ConsumerGroups/TopicGroups'));
const Settings = lazy(() => import('./TopicSettings'));
const Statistics = lazy(() => import('./TopicStatistics'));
const Templates = lazy(() => import('../Messages/KafkaTemplates'));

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
