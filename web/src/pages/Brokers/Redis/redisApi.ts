// The Redis screens' operations, run through the generated client's descriptors.
import { runOperation as run, type Page } from '../../../components/BrokerScreens/api';

export type { Page };

export interface RedisKey {
  key?: string;
  shortKey?: string;
  childCount?: number;
  // A name that is not valid UTF-8: shown with replacement characters, so it names no key when
  // sent back; `byteSize` is its size in bytes.
  binary?: boolean;
  byteSize?: number;
}

export interface RedisValue {
  key?: string;
  type?: string;
  ttl?: number;
  value?: unknown;
  // A value with a text that is not valid UTF-8: shown with replacement characters, never saved back.
  binary?: boolean;
  byteSize?: number;
}

export interface RedisStream {
  name?: string;
  entriesAdded?: number;
  groupCount?: number;
  pending?: number;
  isFavorite?: boolean;
}

export interface RedisGroup {
  name?: string;
  streamName?: string;
  consumers?: number;
  pending?: number;
  isFavorite?: boolean;
}

export interface RedisConsumer {
  name?: string;
  groupName?: string;
  streamName?: string;
  pending?: number;
  idleTime?: number;
}

export interface RedisMessage {
  id?: string;
  timestamp?: string;
  read?: boolean;
  payload?: string;
  headers?: Record<string, string>;
  consumerName?: string;
  groupName?: string;
  streamName?: string;
}

export const redisApi = {
  review: (brokerName: string) => run<Record<string, unknown>>('getRedisBrokerReview', { brokerName }),
  config: (brokerName: string) => run<Record<string, Record<string, unknown>>>('getRedisBrokerConfig', { brokerName }),
  keys: (p: {
    brokerName: string;
    search?: string;
    sortOrder: string;
    deepSearch?: boolean;
    page: number;
    perPage: number;
  }) => run<Page<RedisKey>>('getRedisKeys', p),
  childKeys: (brokerName: string, key: string, sortOrder?: string) =>
    run<RedisKey[] | Page<RedisKey>>('getRedisChildKeys', { brokerName, key, sortOrder }),
  value: (brokerName: string, key: string) => run<RedisValue>('getRedisValue', { brokerName, key }),
  addKey: (brokerName: string, key: string, type: string, expiration?: string, value?: string) =>
    run<void>('addRedisKey', { brokerName, key, type, expiration, value }),
  deleteKey: (brokerName: string, key: string) => run<void>('deleteRedisKey', { brokerName, key }),
  updateValue: (brokerName: string, key: string, type: string, value: string) =>
    run<void>('updateRedisValue', { brokerName, key, type, value }),
  addListValue: (brokerName: string, key: string, value: string, expiration?: string) =>
    run<void>('addRedisListValue', { brokerName, key, value, expiration }),
  addSetValue: (brokerName: string, key: string, value: string, expiration?: string) =>
    run<void>('addRedisSetValue', { brokerName, key, value, expiration }),
  addMapValue: (brokerName: string, key: string, field: string, value: string, expiration?: string) =>
    run<void>('addRedisMapValue', { brokerName, key, field, value, expiration }),
  deleteListValue: (brokerName: string, key: string, value: string) =>
    run<void>('deleteRedisListValue', { brokerName, key, value }),
  deleteSetValue: (brokerName: string, key: string, value: string) =>
    run<void>('deleteRedisSetValue', { brokerName, key, value }),
  deleteMapValue: (brokerName: string, key: string, field: string, value: string) =>
    run<void>('deleteRedisMapValue', { brokerName, key, field, value }),
  streams: (p: { brokerName: string; search?: string; page: number; perPage: number; onlyFavorites?: boolean }) =>
    run<Page<RedisStream>>('getRedisStreams', p),
  createStream: (brokerName: string, streamName: string) => run<void>('createRedisStream', { brokerName, streamName }),
  deleteStream: (brokerName: string, streamName: string, forceDelete: boolean) =>
    run<void>('deleteRedisStream', { brokerName, streamName, forceDelete }),
  groups: (p: {
    brokerName: string;
    streamName: string;
    search?: string;
    page: number;
    perPage: number;
    onlyFavorites?: boolean;
  }) => run<Page<RedisGroup>>('getRedisGroups', p),
  createGroup: (brokerName: string, streamName: string, groupName: string) =>
    run<void>('createRedisGroup', { brokerName, streamName, groupName }),
  deleteGroup: (brokerName: string, streamName: string, groupName: string, forceDelete: boolean) =>
    run<void>('deleteRedisGroup', { brokerName, streamName, groupName, forceDelete }),
  brokerConsumers: (p: { brokerName: string; search?: string; page: number; perPage: number }) =>
    run<Page<RedisConsumer>>('getRedisBrokerConsumers', p),
  consumers: (p: {
    brokerName: string;
    streamName: string;
    groupName: string;
    search?: string;
    page: number;
    perPage: number;
  }) => run<Page<RedisConsumer>>('getRedisConsumers', p),
  createConsumer: (brokerName: string, streamName: string, groupName: string, consumerName: string) =>
    run<void>('createRedisConsumer', { brokerName, streamName, groupName, consumerName }),
  deleteConsumer: (brokerName: string, streamName: string, groupName: string, consumerName: string) =>
    run<void>('deleteRedisConsumer', { brokerName, streamName, groupName, consumerName }),
  messages: (p: Record<string, unknown>) => run<{ items?: RedisMessage[]; hasNext?: boolean }>('getRedisMessages', p),
  message: (brokerName: string, streamName: string, groupName: string, consumerName: string, id: string) =>
    run<RedisMessage>('getRedisMessage', { brokerName, streamName, groupName, consumerName, id }),
  readMessage: (brokerName: string, streamName: string, groupName: string, messageId: string) =>
    run<void>('readRedisMessage', { brokerName, streamName, groupName, messageId }),
  send: (brokerName: string, streamName: string, groupName: string, body: Record<string, unknown>) =>
    run<void>('sendRedisMessage', { brokerName, streamName, groupName, body }),
};
