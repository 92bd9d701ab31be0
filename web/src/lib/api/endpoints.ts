// Operations the frame and the shared components call, with the shapes they read. The shapes are
// those of the API description (api/): request and answer members as it names them.
import { call, op } from './clients';

export interface ApplicationInfo {
  version?: string;
  released?: string;
}

export interface UserProfile {
  id?: number | string;
  login?: string;
  name?: string;
  surname?: string;
}

export type ThemeSetting = 'LIGHT' | 'DARK' | 'SYSTEM' | string;
export type LangSetting = 'RU' | 'EN' | 'SYSTEM' | string;

export type SeekDirectionSecond = 'NEWEST_FIRST' | 'OLDEST_FIRST' | string;

// UserSearchSettings.
export interface SearchSettings {
  artemisSearchSettings?: {
    hasConsumers?: boolean;
    onlyDurable?: boolean;
    onlyEnabled?: boolean;
    onlyManagements?: boolean;
    onlyNotEmpty?: boolean;
    seekDirectionSecond?: SeekDirectionSecond;
  };
  kafkaSearchSettings?: { seekDirection?: string; seekType?: string; showInternal?: boolean };
  natsSearchSettings?: { seekDirectionSecond?: SeekDirectionSecond };
  onlyFavorites?: boolean;
  rabbitSearchSettings?: { onlyDurable?: boolean; onlyNotEmpty?: boolean; seekDirectionSecond?: SeekDirectionSecond };
  redisSearchSettings?: { seekDirectionSecond?: SeekDirectionSecond };
  searchDepth?: number;
}

// Column: the width is a text.
export interface TableColumnSetting {
  name: string;
  width?: string;
  isVisible?: boolean;
}

// Table.
export interface TableSettingsEntry {
  type: string;
  columns?: TableColumnSetting[];
}

export interface UserSettings {
  theme?: ThemeSetting;
  lang?: LangSetting;
  lock?: boolean;
  searchSettings?: SearchSettings;
  tableSettings?: TableSettingsEntry[];
  brokersOrder?: string[];
}

export interface Favorite {
  resourceName?: string;
  brokerName?: string;
  resourcePath?: string;
  brokerType?: string;
  type?: string;
}

export interface TemplateQueue {
  brokerName?: string;
  brokerType?: string;
  name?: string;
  type?: string;
  parent?: string;
  isActive?: boolean;
}

export interface TemplateHeader {
  id?: number;
  name?: string;
  creationDate?: string;
  internal?: boolean;
  isShared?: boolean;
  queue?: TemplateQueue;
}

export interface TemplateRecord {
  name?: string;
  creationDate?: string;
  queue?: TemplateQueue;
  template?: unknown;
}

export interface BrokerStatus {
  name?: string;
  type?: string;
  status?: string;
  errorMessage?: string;
}

export interface Notification {
  id?: number;
  sender?: string;
  sentDate?: string;
  unread?: boolean;
  type?: string;
  subType?: string;
  messageArgs?: Record<string, unknown>;
}

export interface NotificationPage {
  notifications?: Notification[];
  pageCount?: number;
}

export interface Action {
  id?: number;
  login?: string;
  creationDate?: string;
  type?: string;
  subType?: string;
  messageArgs?: Record<string, string>;
}

export interface ActionPage {
  actions?: Action[];
  pageCount?: number;
}

export interface ShortUser {
  id?: number;
  login?: string;
  name?: string;
  smallImageLink?: string;
}

export interface Profile {
  login?: string;
  name?: string;
  surname?: string;
  description?: string;
  avatar?: { smallImageLink?: string; largeImageLink?: string };
  contacts?: { number?: string; personalMail?: string; corpMail?: string; others?: Record<string, string> };
  role?: string;
  address?: string;
  skills?: string[];
}

export interface UserGroup {
  id?: number;
  name: string;
  users?: unknown[];
  brokers?: number[];
  created?: string;
  updated?: string;
}

export interface ManagementBroker {
  id?: number;
  name?: string;
  type?: string;
  enabled?: boolean;
  verified?: boolean;
  lastError?: string;
  [member: string]: unknown;
}

export interface ManagementBrokerPage {
  brokers?: ManagementBroker[];
  pageCount?: number;
}

export interface NamedPage {
  items?: { name?: string }[];
  pageCount?: number;
}

export interface Review {
  id?: number;
  author?: string;
  company?: string;
  creationDate?: string;
  rate?: string;
  comment?: string;
}

export interface UserParameter {
  key?: string;
  value?: { type?: string; value?: string; description?: string; [key: string]: unknown };
}

const query = (...names: string[]) => ({
  query: names.map((name) => ({ name, explode: true, deep: false })),
});

const D = {
  getApplicationInfo: op('getApplicationInfo', 'GET', '/core/info'),
  getProfile: op('getProfile', 'GET', '/core/user'),
  getTheme: op('getTheme', 'GET', '/core/user/settings/theme'),
  getLang: op('getLang', 'GET', '/core/user/settings/lang'),
  getLockStatus: op('getLockStatus', 'GET', '/core/user/settings/lock'),
  getSearchSettings: op('getSearchSettings', 'GET', '/core/user/settings/search'),
  getTableSettings: op('getTableSettings', 'GET', '/core/user/settings/table'),
  updateSettings: op('updateSettings', 'PUT', '/core/user/settings', { body: 'json', required: ['body'] }),
  getFavorites: op('getFavorites', 'GET', '/core/favorites'),
  getAllTemplateHeaders: op('getAllTemplateHeaders', 'GET', '/core/templates', query('search')),
  getTemplateHeaders: op('getTemplateHeaders', 'GET', '/core/templates/{brokerName}/{queueName}', {
    ...query('brokerType', 'queueParent', 'showInternal'),
    required: ['brokerName', 'queueName'],
  }),
  getTemplate: op('getTemplate', 'GET', '/core/templates/{id}', { required: ['id'] }),
  addTemplate: op('addTemplate', 'POST', '/core/templates/{brokerName}/{queueName}', {
    ...query('brokerType', 'templateName', 'parent', 'internal'),
    required: ['brokerName', 'queueName', 'templateName'],
    body: 'json',
  }),
  getBrokers: op('getBrokers', 'GET', '/core/brokers'),
  getUnreadNotifications: op('getUnreadNotifications', 'GET', '/core/notifications/unread'),
  getNotifications: op('getNotifications', 'GET', '/core/notifications', {
    ...query('search', 'oldestFirst', 'page', 'perPage', 'unreadOnly', 'types', 'fromDate', 'toDate'),
  }),
  getUserParameters: op('getUserParameters', 'GET', '/core/parameters'),
  getAllUsers: op('getAllUsers', 'GET', '/core/user/all', query('search')),
  markAllUnreadNotificationAsRead: op('markAllUnreadNotificationAsRead', 'PUT', '/core/notifications/read'),
  markNotificationAsReadById: op('markNotificationAsReadById', 'PUT', '/core/notifications/read/{id}'),
  markNotificationAsUnreadById: op('markNotificationAsUnreadById', 'PUT', '/core/notifications/unread/{id}'),
  deleteNotificationById: op('deleteNotificationById', 'DELETE', '/core/notifications/{id}'),
  getActions: op('getActions', 'GET', '/core/actions'),
  getAllActions: op('getAllActions', 'POST', '/core/actions/all'),
  getProfileByUserId: op('getProfileByUserId', 'GET', '/core/user/profile/{id}'),
  updateProfileByUserId: op('updateProfileByUserId', 'PUT', '/core/user/profile/{id}'),
  getUserGroups: op('getUserGroups', 'GET', '/core/groups'),
  createUserGroup: op('createUserGroup', 'POST', '/core/groups'),
  updateUserGroup: op('updateUserGroup', 'PUT', '/core/groups/{id}'),
  deleteUserGroup: op('deleteUserGroup', 'DELETE', '/core/groups/{id}'),
  getManagementBrokers: op('getManagementBrokers', 'GET', '/core/brokers/management'),
  shareTemplatesWithUser: op('shareTemplatesWithUser', 'POST', '/core/templates/share/with/{login}'),
  setUserParameters: op('setUserParameters', 'POST', '/core/parameters'),
  updateTemplate: op('updateTemplate', 'PUT', '/core/templates/{id}'),
  deleteTemplate: op('deleteTemplate', 'DELETE', '/core/templates/{id}'),
  copyTemplate: op('copyTemplate', 'POST', '/core/templates/copy/{id}'),
  shareTemplate: op('shareTemplate', 'POST', '/core/templates/share/{id}'),
  getKafkaBrokers: op('getKafkaBrokers', 'GET', '/core/kafka/brokers'),
  getTopics: op('getTopics', 'GET', '/core/topics/{clusterName}', query('search', 'page', 'perPage')),
  getAllBrokers: op('getAllBrokers', 'GET', '/core/artemis/brokers'),
  getAllBrokerAddresses: op('getAllBrokerAddresses', 'GET', '/core/artemis/addresses/{brokerName}', query('search')),
  getNatsStreams: op('getNatsStreams', 'GET', '/core/nats/streams/{brokerName}', query('search')),
  getAllRabbitQueues: op('getAllRabbitQueues', 'GET', '/core/rabbitmq/queues/{brokerName}', query('search')),
  getRedisStreams: op('getRedisStreams', 'GET', '/core/redis/streams/{brokerName}', query('search')),
  getRedisGroups: op('getRedisGroups', 'GET', '/core/redis/groups/{brokerName}/{streamName}', query('search')),
  getBrokersOrder: op('getBrokersOrder', 'GET', '/core/user/settings/brokers'),
  updateBrokersOrder: op('updateBrokersOrder', 'PUT', '/core/user/settings/brokers', { body: 'json' }),
  addBroker: op('addBroker', 'POST', '/core/brokers/management', { body: 'json' }),
  updateBroker: op('updateBroker', 'PUT', '/core/brokers/management', { body: 'json' }),
  enableBrokerById: op('enableBrokerById', 'PUT', '/core/brokers/management/enable/{id}'),
  disableBrokerById: op('disableBrokerById', 'PUT', '/core/brokers/management/disable/{id}'),
  deleteBrokerById: op('deleteBrokerById', 'DELETE', '/core/brokers/management/{id}'),
  copyBrokerById: op('copyBrokerById', 'POST', '/core/brokers/management/copy/{id}', query('brokerName')),
  getCollections: op('getCollections', 'GET', '/core/rest/collections'),
  getRequests: op('getRequests', 'GET', '/core/rest/requests/{collectionId}'),
};

export const endpoints = {
  getApplicationInfo: () => call<ApplicationInfo>(D.getApplicationInfo),
  getProfile: () => call<UserProfile>(D.getProfile),
  getTheme: () => call<{ theme?: ThemeSetting }>(D.getTheme),
  getLang: () => call<{ lang?: LangSetting }>(D.getLang),
  getLockStatus: () => call<{ response?: boolean }>(D.getLockStatus),
  getSearchSettings: () => call<SearchSettings>(D.getSearchSettings),
  getTableSettings: () => call<TableSettingsEntry[]>(D.getTableSettings),
  // The body is the UserSettings record itself, holding only the members to change.
  updateSettings: (settings: UserSettings) => call<UserSettings>(D.updateSettings, { body: settings }),
  getFavorites: () => call<Favorite[]>(D.getFavorites),
  getAllTemplateHeaders: (search?: string) => call<TemplateHeader[]>(D.getAllTemplateHeaders, { search }),
  getTemplateHeaders: (p: {
    brokerName: string;
    queueName: string;
    brokerType?: string;
    queueParent?: string;
    showInternal?: boolean;
  }) => call<TemplateHeader[]>(D.getTemplateHeaders, p),
  getTemplate: (id: number) => call<TemplateRecord>(D.getTemplate, { id }),
  addTemplate: (p: {
    brokerName: string;
    queueName: string;
    brokerType?: string;
    templateName: string;
    parent?: string;
    internal?: boolean;
    body?: unknown;
  }) => call<TemplateHeader>(D.addTemplate, p),
  getBrokers: () => call<BrokerStatus[]>(D.getBrokers),
  // The first page of the unread notifications, newest first: a bare list.
  getUnreadNotifications: () => call<Notification[]>(D.getUnreadNotifications),
  getNotifications: (p: Record<string, unknown> = {}) => call<NotificationPage>(D.getNotifications, p),
  getUserParameters: () => call<UserParameter[]>(D.getUserParameters),
  getAllUsers: (search?: string) => call<UserProfile[]>(D.getAllUsers, { search }),
  markAllUnreadNotificationAsRead: () => call<void>(D.markAllUnreadNotificationAsRead),
  markNotificationAsReadById: (id: number) => call<void>(D.markNotificationAsReadById, { id }),
  markNotificationAsUnreadById: (id: number) => call<void>(D.markNotificationAsUnreadById, { id }),
  deleteNotificationById: (id: number) => call<void>(D.deleteNotificationById, { id }),
  getActions: (p: Record<string, unknown> = {}) => call<ActionPage>(D.getActions, p),
  getAllActions: (p: Record<string, unknown> = {}, users: ShortUser[] = []) =>
    call<ActionPage>(D.getAllActions, { ...p, body: users }),
  getProfileByUserId: (id: number) => call<Profile>(D.getProfileByUserId, { id }),
  updateProfileByUserId: (id: number, profile: Profile) =>
    call<Profile>(D.updateProfileByUserId, { id, body: profile }),
  getUserGroups: (p: { search?: string; brokers?: number[]; users?: number[] } = {}) =>
    call<UserGroup[]>(D.getUserGroups, p),
  createUserGroup: (group: UserGroup) => call<UserGroup>(D.createUserGroup, { body: group }),
  updateUserGroup: (id: number, group: UserGroup) => call<UserGroup>(D.updateUserGroup, { id, body: group }),
  deleteUserGroup: (id: number) => call<void>(D.deleteUserGroup, { id }),
  getManagementBrokers: (p: { search?: string; page?: number; perPage?: number; type?: string } = {}) =>
    call<ManagementBrokerPage>(D.getManagementBrokers, p),
  shareTemplatesWithUser: (login: string, templateIds: number[], comment?: string) =>
    call<void>(D.shareTemplatesWithUser, { login, body: { templateIds, comment } }),
  updateTemplate: (id: number, update: { name?: string; queue?: TemplateQueue; template?: unknown }) =>
    call<TemplateRecord>(D.updateTemplate, { id, body: update }),
  deleteTemplate: (id: number) => call<void>(D.deleteTemplate, { id }),
  setUserParameters: (list: UserParameter[]) => call<UserParameter[]>(D.setUserParameters, { body: list }),
  copyTemplate: (
    id: number,
    p: { templateName: string; brokerName: string; queueName: string; brokerType: string; parent?: string },
  ) => call<TemplateHeader>(D.copyTemplate, { id, ...p }),
  shareTemplate: (id: number, users: ShortUser[], comment?: string) =>
    call<TemplateHeader>(D.shareTemplate, { id, body: { userDtos: users, ...(comment ? { comment } : {}) } }),
  getKafkaBrokers: () => call<{ name?: string; status?: string }[]>(D.getKafkaBrokers),
  getTopics: (clusterName: string, search?: string) =>
    call<{ topics?: { name?: string }[] }>(D.getTopics, { clusterName, search }),
  getAllBrokers: () => call<{ name?: string }[]>(D.getAllBrokers),
  getAllBrokerAddresses: (brokerName: string, search?: string) =>
    call<{ addresses?: { name?: string; queueNames?: string[] }[] }>(D.getAllBrokerAddresses, { brokerName, search }),
  getNatsStreams: (brokerName: string, search?: string) => call<NamedPage>(D.getNatsStreams, { brokerName, search }),
  getAllRabbitQueues: (brokerName: string, search?: string) =>
    call<{ queues?: { name?: string }[] }>(D.getAllRabbitQueues, { brokerName, search }),
  getRedisStreams: (brokerName: string, search?: string) => call<NamedPage>(D.getRedisStreams, { brokerName, search }),
  getRedisGroups: (brokerName: string, streamName: string, search?: string) =>
    call<NamedPage>(D.getRedisGroups, { brokerName, streamName, search }),
  getBrokersOrder: () => call<string[]>(D.getBrokersOrder),
  updateBrokersOrder: (names: string[]) => call<void>(D.updateBrokersOrder, { body: names }),
  addBroker: (broker: Record<string, unknown>) => call<ManagementBroker>(D.addBroker, { body: broker }),
  updateBroker: (broker: Record<string, unknown>) => call<ManagementBroker>(D.updateBroker, { body: broker }),
  enableBrokerById: (id: number) => call<ManagementBroker>(D.enableBrokerById, { id }),
  disableBrokerById: (id: number) => call<ManagementBroker>(D.disableBrokerById, { id }),
  deleteBrokerById: (id: number) => call<{ message?: string; name?: string }>(D.deleteBrokerById, { id }),
  copyBrokerById: (id: number, brokerName: string) => call<ManagementBroker>(D.copyBrokerById, { id, brokerName }),
  getCollections: () => call<unknown>(D.getCollections),
  getRequests: (collectionId: number) => call<unknown>(D.getRequests, { collectionId, showInternal: true }),
};

export type EndpointName = keyof typeof endpoints;
