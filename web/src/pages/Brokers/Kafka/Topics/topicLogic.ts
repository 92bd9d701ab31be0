// Rules of the topic screens: message counts, cleanup policies, the creation and settings
// forms and their requests.
import { ruForm } from '../../../../lib/utils/format';
import type { CleanUpPolicy, Partition, TopicConfig, TopicDetails } from '../kafkaApi';

export function messageCount(partitions: Partition[] | undefined): number {
  return (partitions ?? []).reduce((sum, p) => sum + (p.offsetMax - p.offsetMin), 0);
}

// The topic's replica count; counted from its partitions when the answer leaves it out.
export function replicaCount(topic: { replicas?: number; partitions?: Partition[] }): number {
  return topic.replicas ?? (topic.partitions ?? []).reduce((sum, p) => sum + (p.replicas?.length ?? 0), 0);
}

export const CLEANUP_POLICIES = [
  { label: 'Delete', value: 'delete' },
  { label: 'Compact', value: 'compact' },
  { label: 'Compact, Delete', value: 'compact,delete' },
] as const;

// A stored policy ("COMPACT_DELETE") as the form's choice ("compact,delete"); undefined when
// none matches.
export function policyChoice(stored: string | undefined): string | undefined {
  const key = stored?.toLowerCase();
  return CLEANUP_POLICIES.find((p) => p.value.replace(/,/g, '_') === key)?.value;
}

export const canPurge = (policy: CleanUpPolicy | undefined) => policy === 'DELETE';

// Extra topic parameters offered by the forms, with the value filled in when one is chosen.
export const EXTRA_PARAMS: Record<string, string> = {
  'compression.type': 'producer',
  'delete.retention.ms': '86400000',
  'file.delete.delay.ms': '60000',
  'flush.messages': '9223372036854775807',
  'flush.ms': '9223372036854775807',
  'follower.replication.throttled.replicas': '',
  'index.interval.bytes': '4096',
  'leader.replication.throttled.replicas': '',
  'max.compaction.lag.ms': '9223372036854775807',
  'message.downconversion.enable': 'true',
  'message.format.version': '2.3-IV1',
  'message.timestamp.difference.max.ms': '9223372036854775807',
  'message.timestamp.type': 'CreateTime',
  'min.cleanable.dirty.ratio': '0.5',
  'min.compaction.lag.ms': '0',
  preallocate: 'false',
  'retention.bytes': '-1',
  'segment.bytes': '1073741824',
  'segment.index.bytes': '10485760',
  'segment.jitter.ms': '0',
  'segment.ms': '604800000',
  'unclean.leader.election.enable': 'true',
};
export const EXTRA_PARAM_NAMES = Object.keys(EXTRA_PARAMS).sort();

export interface ExtraRow {
  name?: string;
  value?: string;
}

// The choices of one row's selector: names used by other rows are disabled, and so (in the
// settings editor) is every name whose current source is not a topic's own dynamic setting.
export function extraOptions(rows: ExtraRow[], index: number, configs?: TopicConfig[]) {
  const used = new Set(rows.filter((_, i) => i !== index).map((r) => r.name));
  return EXTRA_PARAM_NAMES.map((name) => {
    const source = configs?.find((c) => c.name === name)?.source;
    const notDynamic = configs !== undefined && source !== 'DYNAMIC_TOPIC_CONFIG';
    return { value: name, label: name, disabled: used.has(name) || notDynamic };
  });
}

export const TOPIC_NAME_MAX = 249;
export const TOPIC_NAME_PATTERN = /^[a-zA-Z0-9._-]+$/;

export const GB = 1073741824;
export const RETENTION_BYTES = [-1, GB, 10 * GB, 20 * GB, 50 * GB];

const HOUR = 3_600_000;
const DAY = 24 * HOUR;
export type RetentionUnit = 'hour' | 'day' | 'week';
export const RETENTION_BUTTONS: { count: number; unit: RetentionUnit; ms: number }[] = [
  { count: 12, unit: 'hour', ms: 12 * HOUR },
  { count: 1, unit: 'day', ms: DAY },
  { count: 2, unit: 'day', ms: 2 * DAY },
  { count: 7, unit: 'day', ms: 7 * DAY },
  { count: 4, unit: 'week', ms: 28 * DAY },
];

// "12 часов", "1 день", "4 недели": the count, a blank and the unit word in its plural form.
export function countLabel(count: number, forms: [string, string, string]): string {
  return `${count} ${ruForm(count, forms)}`;
}

export interface TopicFormValues {
  name: string;
  partitions?: number | null;
  cleanupPolicy: string;
  minInSyncReplicas?: number | null;
  replicationFactor?: number | null;
  retentionMs?: number | null;
  retentionBytes: number;
  maxMessageBytes?: number | null;
  extra: ExtraRow[];
}

export const NEW_TOPIC: TopicFormValues = {
  name: '',
  partitions: undefined,
  cleanupPolicy: 'delete',
  minInSyncReplicas: undefined,
  replicationFactor: undefined,
  retentionMs: 604800000,
  retentionBytes: -1,
  maxMessageBytes: undefined,
  extra: [],
};

const text = (v: number | string | null | undefined) => (v === null || v === undefined ? '' : String(v));

// The configuration map of a creation or update: the five named entries and the extra rows,
// without empty values.
export function topicConfigs(v: TopicFormValues): Record<string, string> {
  const all: [string, string][] = [
    ['cleanup.policy', text(v.cleanupPolicy)],
    ['retention.ms', text(v.retentionMs)],
    ['retention.bytes', text(v.retentionBytes)],
    ['max.message.bytes', text(v.maxMessageBytes)],
    ['min.insync.replicas', text(v.minInSyncReplicas)],
    ...v.extra.map((r): [string, string] => [r.name ?? '', text(r.value)]),
  ];
  return Object.fromEntries(all.filter(([k, value]) => k !== '' && value.trim() !== ''));
}

export function creationRequest(v: TopicFormValues) {
  return {
    name: v.name.trim(),
    partitions: Number(v.partitions),
    ...(v.replicationFactor !== null && v.replicationFactor !== undefined
      ? { replicationFactor: Number(v.replicationFactor) }
      : {}),
    configs: topicConfigs(v),
  };
}

const num = (configs: TopicConfig[], name: string, fallback: number) => {
  const n = Number(configs.find((c) => c.name === name)?.value);
  return configs.some((c) => c.name === name && c.value !== undefined && c.value !== '') && Number.isFinite(n)
    ? n
    : fallback;
};

// An entry's value differs from its default: from a default the cluster names, else (when it
// names none) the entry is the topic's own setting.
const offDefault = (c: TopicConfig) =>
  c.defaultValue !== undefined && c.defaultValue !== null
    ? c.value !== c.defaultValue
    : c.source === 'DYNAMIC_TOPIC_CONFIG';

// The settings editor starts from the topic and its configuration; every offered extra
// parameter whose value differs from its default becomes a row.
export function editorValues(topic: TopicDetails, configs: TopicConfig[]): TopicFormValues {
  return {
    name: topic.name,
    replicationFactor: topic.replicationFactor,
    partitions: topic.partitionCount ?? 1,
    cleanupPolicy: policyChoice(topic.cleanUpPolicy) ?? 'delete',
    maxMessageBytes: num(configs, 'max.message.bytes', 1000012),
    minInSyncReplicas: num(configs, 'min.insync.replicas', 1),
    retentionBytes: num(configs, 'retention.bytes', -1),
    retentionMs: num(configs, 'retention.ms', 604800000),
    extra: configs
      .filter((c) => c.name in EXTRA_PARAMS && offDefault(c))
      .map((c) => ({ name: c.name, value: c.value ?? '' })),
  };
}

// The settings tab: the name and value are bold when the value differs from a present default.
export const differsFromDefault = (c: TopicConfig) =>
  c.defaultValue !== undefined && c.defaultValue !== null && c.value !== c.defaultValue;
