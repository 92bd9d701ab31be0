import { describe, expect, it } from 'vitest';
import { clusterSettings } from '../../../contexts/kafkaCluster';
import { nodeRows, partitionTiles, shownConfigs } from './Cluster/clusterLogic';
import {
  choosePartitions,
  chooseTopic,
  clearedParams,
  groupListQuery,
  groupTopics,
  initialReset,
  resetMarks,
  resetRequest,
  searchParams,
  type ResetForm,
} from './ConsumerGroups/groupLogic';
import type { ConsumerGroupDetails, NodeConfig, TopicConfig, TopicDetails } from './kafkaApi';
import { topicListQuery } from './Topics/TopicList';
import { analysisPercent } from './Topics/TopicStatistics';
import {
  countLabel,
  creationRequest,
  editorValues,
  extraOptions,
  messageCount,
  NEW_TOPIC,
  policyChoice,
  replicaCount,
  TOPIC_NAME_MAX,
  TOPIC_NAME_PATTERN,
  topicConfigs,
} from './Topics/topicLogic';

const validName = (n: string) => n.length <= TOPIC_NAME_MAX && TOPIC_NAME_PATTERN.test(n);

describe('topic forms', () => {
  it.each([
    ['orders.v1_new-2', true],
    ['a'.repeat(249), true],
    ['a'.repeat(250), false],
    ['with blank', false],
    ['кириллица', false],
    ['', false],
  ])('topic name %j is accepted: %s', (name, ok) => expect(validName(name)).toBe(ok));

  it.each([
    [1, 'час', '1 час'],
    [2, 'час', '2 часа'],
    [12, 'час', '12 часов'],
    [21, 'день', '21 день'],
    [4, 'неделя', '4 недели'],
    [11, 'день', '11 дней'],
    [14, 'неделя', '14 недель'],
    [111, 'день', '111 дней'],
    [0, 'день', '0 дней'],
  ])('%i %s reads %j', (n, word, text) => {
    const forms: Record<string, [string, string, string]> = {
      час: ['час', 'часа', 'часов'],
      день: ['день', 'дня', 'дней'],
      неделя: ['неделя', 'недели', 'недель'],
    };
    expect(countLabel(n, forms[word])).toBe(text);
  });

  it.each([
    ['DELETE', 'delete'],
    ['COMPACT', 'compact'],
    ['COMPACT_DELETE', 'compact,delete'],
    ['UNKNOWN', undefined],
    [undefined, undefined],
  ])('stored policy %s is the choice %s', (stored, choice) => expect(policyChoice(stored)).toBe(choice));

  it('creation sends the five configs and the extra rows without empty values, the replication only when filled', () => {
    const v = {
      ...NEW_TOPIC,
      name: ' orders ',
      partitions: 3,
      minInSyncReplicas: null,
      maxMessageBytes: 2048,
      extra: [
        { name: 'segment.ms', value: '1000' },
        { name: 'follower.replication.throttled.replicas', value: '' },
      ],
    };
    expect(creationRequest(v)).toEqual({
      name: 'orders',
      partitions: 3,
      configs: {
        'cleanup.policy': 'delete',
        'retention.ms': '604800000',
        'retention.bytes': '-1',
        'max.message.bytes': '2048',
        'segment.ms': '1000',
      },
    });
    expect(creationRequest({ ...v, replicationFactor: 2 }).replicationFactor).toBe(2);
    expect(topicConfigs({ ...v, minInSyncReplicas: 1 })['min.insync.replicas']).toBe('1');
  });

  it('a parameter chosen in one row is disabled in the others; the editor also disables non-dynamic names', () => {
    const rows = [{ name: 'segment.ms', value: '1' }, { name: undefined }];
    const other = extraOptions(rows, 1);
    expect(other.find((o) => o.value === 'segment.ms')?.disabled).toBe(true);
    expect(extraOptions(rows, 0).find((o) => o.value === 'segment.ms')?.disabled).toBe(false);
    const configs: TopicConfig[] = [
      { name: 'segment.bytes', source: 'DYNAMIC_TOPIC_CONFIG' },
      { name: 'preallocate', source: 'DEFAULT_CONFIG' },
    ];
    const editor = extraOptions([], 0, configs);
    expect(editor.find((o) => o.value === 'segment.bytes')?.disabled).toBe(false);
    expect(editor.find((o) => o.value === 'preallocate')?.disabled).toBe(true);
    expect(editor.find((o) => o.value === 'segment.ms')?.disabled).toBe(true);
  });

  it('the editor starts from the topic, its configuration and the extra parameters off their defaults', () => {
    const topic: TopicDetails = {
      name: 'orders',
      replicationFactor: 1,
      partitionCount: 3,
      cleanUpPolicy: 'COMPACT_DELETE',
    };
    const configs: TopicConfig[] = [
      { name: 'retention.ms', value: '1000', defaultValue: '604800000' },
      { name: 'min.insync.replicas', value: '' },
      { name: 'segment.ms', value: '5000', defaultValue: '604800000' },
      { name: 'preallocate', value: 'false', defaultValue: 'false' },
      { name: 'not.offered', value: 'x', defaultValue: 'y' },
      { name: 'segment.bytes', value: '10', source: 'DYNAMIC_TOPIC_CONFIG' },
      { name: 'flush.ms', value: '10', source: 'DEFAULT_CONFIG' },
    ];
    const v = editorValues(topic, configs);
    expect(v).toMatchObject({
      name: 'orders',
      partitions: 3,
      cleanupPolicy: 'compact,delete',
      retentionMs: 1000,
      minInSyncReplicas: 1,
      maxMessageBytes: 1000012,
      retentionBytes: -1,
    });
    expect(v.extra).toEqual([
      { name: 'segment.ms', value: '5000' },
      { name: 'segment.bytes', value: '10' },
    ]);
    expect(editorValues({ name: 'x', cleanUpPolicy: 'UNKNOWN' }, []).cleanupPolicy).toBe('delete');
  });

  it('message count sums the partitions; the analysis percent is clamped and rounded down', () => {
    const parts = [
      { partition: 0, offsetMin: 0, offsetMax: 0, replicas: [{ broker: 1 }, { broker: 2 }] },
      { partition: 1, offsetMin: 0, offsetMax: 0, replicas: [{ broker: 2 }] },
    ];
    expect(replicaCount({ partitions: parts })).toBe(3);
    expect(replicaCount({ replicas: 7, partitions: parts })).toBe(7);
    expect(messageCount(undefined)).toBe(0);
    expect(
      messageCount([
        { partition: 0, offsetMin: 2, offsetMax: 10 },
        { partition: 1, offsetMin: 0, offsetMax: 5 },
      ]),
    ).toBe(13);
    expect(analysisPercent(57.9)).toEqual({ percent: 57.9, text: '57 %' });
    expect(analysisPercent(140).text).toBe('100 %');
    expect(analysisPercent(-3).text).toBe('0 %');
  });
});

describe('list requests from the address', () => {
  it('the topic list sends the switches only when present and the sort as order', () => {
    const p = new URLSearchParams('page=2&perPage=50&q=ord&onlyFavorites=true&sortBy=SIZE&sortDirection=desc');
    expect(topicListQuery(p)).toEqual({
      page: 2,
      perPage: 50,
      search: 'ord',
      onlyFavorites: true,
      orderBy: 'SIZE',
      sortOrder: 'DESC',
    });
    expect(topicListQuery(new URLSearchParams(''))).toEqual({ page: 1, perPage: 20 });
  });

  it('the group filter writes q and states, and clearing removes the filter and the sort', () => {
    const start = new URLSearchParams('page=3&perPage=20&sortBy=NAME&sortDirection=ASC');
    const searched = searchParams(start, ' billing ', ['STABLE', 'EMPTY']);
    expect(searched.get('page')).toBe('1');
    expect(searched.get('q')).toBe('billing');
    expect(searched.get('states')).toBe('STABLE,EMPTY');
    expect(groupListQuery(searched)).toEqual({
      page: 1,
      perPage: 20,
      search: 'billing',
      states: 'STABLE,EMPTY',
      orderBy: 'NAME',
      sortOrder: 'ASC',
    });
    expect(searchParams(searched, '', []).has('q')).toBe(false);
    const cleared = clearedParams(new URLSearchParams(`${searched}&search=x`));
    expect([...cleared.keys()].sort()).toEqual(['page', 'perPage']);
  });
});

describe('offset reset', () => {
  const details: ConsumerGroupDetails = {
    groupId: 'g',
    partitions: [
      { topic: 'orders', partition: 0, messagesBehind: 3 },
      { topic: 'orders', partition: 1, messagesBehind: 4 },
      { topic: 'audit', partition: 0, messagesBehind: 1 },
      { topic: 'orders', partition: 2 },
    ],
  };

  it('starts with EARLIEST on the first entry topic; a new topic empties the partitions', () => {
    const f = initialReset(details);
    expect(f).toMatchObject({ topic: 'orders', resetType: 'EARLIEST', partitions: [] });
    expect(chooseTopic(choosePartitions(f, [0, 1]), 'audit').partitions).toEqual([]);
  });

  it('OFFSET with three partitions and one offset marks the two empty ones on submit only', () => {
    let f: ResetForm = { ...initialReset(details), resetType: 'OFFSET' };
    f = choosePartitions(f, [0, 1, 2]);
    f = { ...f, offsets: { 1: 7 } };
    expect(resetMarks(f, false)).toEqual({});
    expect(resetMarks(f, true)).toEqual({ 'offset-0': 'required', 'offset-2': 'required' });
    expect(resetMarks({ ...f, offsets: { 0: -1, 1: 7, 2: 0 } }, false)).toEqual({ 'offset-0': 'atLeastZero' });
  });

  it('re-choosing keeps the offsets of partitions that stay; the request carries numbers and the time', () => {
    let f = choosePartitions({ ...initialReset(details), resetType: 'OFFSET' }, [0, 1]);
    f = { ...f, offsets: { 0: 5, 1: 6 } };
    f = choosePartitions(f, [1, 2]);
    expect(f.offsets).toEqual({ 1: 6 });
    expect(resetMarks({ ...initialReset(details), resetType: 'TIMESTAMP', partitions: [0] }, true)).toEqual({
      timestamp: 'required',
    });
    expect(resetRequest({ ...f, offsets: { 1: 6, 2: 9 }, timestamp: 1700000000000 })).toEqual({
      topic: 'orders',
      resetType: 'OFFSET',
      partitions: [1, 2],
      partitionsOffsets: [
        { partition: 1, offset: 6 },
        { partition: 2, offset: 9 },
      ],
      resetToTimestamp: 1700000000000,
    });
  });

  it('the group page lists one row per topic with the summed lag, filtered by name', () => {
    expect(groupTopics(details).map((r) => [r.topic, r.messagesBehind, r.partitions.length])).toEqual([
      ['orders', 7, 3],
      ['audit', 1, 1],
    ]);
    expect(groupTopics(details, 'aud').map((r) => r.topic)).toEqual(['audit']);
  });
});

describe('cluster screens', () => {
  it('the cluster settings come from the entry of that name', () => {
    const list = [
      { name: 'a', readOnly: true, features: ['SCHEMA_REGISTRY'] },
      { name: 'b', features: ['TOPIC_DELETION', 'KSQL_DB', 'KAFKA_CONNECT'] },
    ];
    expect(clusterSettings(list, 'a')).toMatchObject({
      readOnly: true,
      schemaRegistryConfigured: true,
      topicDeletionAllowed: false,
    });
    expect(clusterSettings(list, 'b')).toMatchObject({
      readOnly: false,
      ksqlDbConfigured: true,
      kafkaConnectConfigured: true,
      topicDeletionAllowed: true,
    });
  });

  it('nodes without disk-usage figures are listed with nothing to show; hosts and ports come from the nodes', () => {
    const nodes = [
      { id: 1, host: 'h1', port: 9092 },
      { id: 2, host: 'h2', port: 9093 },
    ];
    expect(nodeRows({ diskUsage: [] }, nodes)).toEqual([
      { brokerId: 1, host: 'h1', port: 9092 },
      { brokerId: 2, host: 'h2', port: 9093 },
    ]);
    expect(nodeRows({ diskUsage: [{ brokerId: 2, segmentSize: 10, segmentCount: 1 }] }, nodes)).toEqual([
      { brokerId: 2, segmentSize: 10, segmentCount: 1, host: 'h2', port: 9093 },
    ]);
  });

  it('offline partitions and out-of-sync replicas show in the error style with the totals', () => {
    const t = partitionTiles({
      onlinePartitionCount: 5,
      offlinePartitionCount: 2,
      inSyncReplicasCount: 8,
      outOfSyncReplicasCount: 1,
      underReplicatedPartitionCount: 1,
    });
    expect(t.online).toEqual({ value: 5, total: 7, tone: 'error' });
    expect(t.inSync).toEqual({ value: 8, total: 9, tone: 'error' });
    expect(t.urp.tone).toBe('error');
    const ok = partitionTiles({ onlinePartitionCount: 3, inSyncReplicasCount: 3, outOfSyncReplicasCount: 0 });
    expect(ok.online.tone).toBe('success');
    expect(ok.inSync).toEqual({ value: 3, total: 3, tone: 'success' });
  });

  it('the configuration search ignores case and puts the broker dynamic entries first', () => {
    const c = (name: string, source: NodeConfig['source']): NodeConfig => ({
      name,
      source,
      value: '',
      isReadOnly: false,
      isSensitive: false,
    });
    const all = [
      c('log.retention.hours', 'STATIC_BROKER_CONFIG'),
      c('log.cleaner.threads', 'DYNAMIC_BROKER_CONFIG'),
      c('num.io.threads', 'DEFAULT_CONFIG'),
    ];
    expect(shownConfigs(all, 'LOG').map((x) => x.name)).toEqual(['log.cleaner.threads', 'log.retention.hours']);
    expect(shownConfigs(all, 'log')).toEqual(shownConfigs(all, 'LOG'));
  });
});
