// Texts of the dashboard: its four cards, the menus of their rows and the notices that follow.
import type { dashboardTexts as ruDashboardTexts } from '../ru/dashboard';

export const dashboardTexts: typeof ruDashboardTexts = {
  cards: {
    queues: 'My queues',
    scenarios: 'My scenarios',
    templates: 'My templates',
    collections: 'My collections',
  },
  toggle: 'Collapse or expand',
  queues: {
    empty: 'No favorite queues',
    send: 'Send message',
    clear: 'Clear messages',
    clearQuestion: 'Are you sure you want to delete the messages of topic {{topicName}}?',
    cleared: 'Messages of {{topicName}} cleared',
    remove: 'Remove from favorites',
    removeQueue: 'Are you sure you want to remove queue {{resourceName}} from favorites?',
    removeStream: 'Are you sure you want to remove stream {{resourceName}} from favorites?',
    removeTopic: 'Are you sure you want to remove topic {{resourceName}} from favorites?',
    removed: {
      stream: 'Stream removed from favorites',
      group: 'Group removed from favorites',
      address: 'Address removed from favorites',
      queue: 'Queue removed from favorites',
      topic: 'Topic removed from favorites',
    },
  },
  scenarios: { empty: 'No favorite scenarios' },
  templates: {
    empty: 'No favorite templates',
    create: 'Create template',
    personal: 'Personal',
    active: 'Active',
    shared: 'Shared',
    inactive: 'Inactive',
    use: 'Use template',
    share: 'Share',
    copy: 'Copy',
    delete: 'Delete template',
    deleted: 'Template deleted',
    sharedWithMe: 'A template shared with you',
  },
  collections: {
    empty: 'No favorites',
    noRequests: 'This collection has no requests',
    send: 'Send request',
  },
};
