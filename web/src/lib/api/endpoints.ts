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
};

export type EndpointName = keyof typeof endpoints;
