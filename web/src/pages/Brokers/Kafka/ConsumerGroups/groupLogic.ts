// Rules of the consumer-group screens: the list request from the address, the group's topics,
// and the offset reset dialog's marks and request.
import { readTableQuery } from '../../../../components/common/tableState';
import type { ConsumerGroupDetails, GroupListQuery, OffsetsReset, ResetType } from '../kafkaApi';

export const GROUP_STATES = [
  'COMPLETING_REBALANCE',
  'DEAD',
  'EMPTY',
  'PREPARING_REBALANCE',
  'STABLE',
  'UNKNOWN',
] as const;
export const RESET_TYPES: ResetType[] = ['EARLIEST', 'LATEST', 'TIMESTAMP', 'OFFSET'];

export function groupListQuery(params: URLSearchParams): GroupListQuery {
  const table = readTableQuery(params);
  const q = params.get('q');
  const states = params.get('states');
  return {
    page: table.page,
    perPage: table.perPage,
    ...(q ? { search: q } : {}),
    ...(states ? { states } : {}),
    ...(table.sortBy ? { orderBy: table.sortBy as GroupListQuery['orderBy'] } : {}),
    ...(table.sortDirection ? { sortOrder: table.sortDirection } : {}),
  };
}

// "Поиск": page 1, the text in "q" and the states in "states" (each removed when empty).
export function searchParams(params: URLSearchParams, search: string, states: string[]): URLSearchParams {
  const next = new URLSearchParams(params);
  next.set('page', '1');
  if (search.trim()) next.set('q', search.trim());
  else next.delete('q');
  if (states.length > 0) next.set('states', states.join(','));
  else next.delete('states');
  return next;
}

// "Очистить": the filter and the sorting leave the address.
export function clearedParams(params: URLSearchParams): URLSearchParams {
  const next = new URLSearchParams(params);
  for (const k of ['q', 'states', 'search', 'sortBy', 'sortDirection']) next.delete(k);
  return next;
}

export type GroupPartition = NonNullable<ConsumerGroupDetails['partitions']>[number];

export interface GroupTopic {
  topic: string;
  messagesBehind: number;
  partitions: GroupPartition[];
}

// One row per topic (in order of first appearance) whose name holds the filter text.
export function groupTopics(details: ConsumerGroupDetails | undefined, filter = ''): GroupTopic[] {
  const byTopic = new Map<string, GroupTopic>();
  for (const p of details?.partitions ?? []) {
    const row = byTopic.get(p.topic) ?? { topic: p.topic, messagesBehind: 0, partitions: [] };
    row.messagesBehind += p.messagesBehind ?? 0;
    row.partitions.push(p);
    byTopic.set(p.topic, row);
  }
  return [...byTopic.values()].filter((r) => r.topic.includes(filter));
}

export interface ResetForm {
  topic: string | undefined;
  resetType: ResetType;
  partitions: number[];
  offsets: Record<number, number | null | undefined>;
  timestamp: number | null | undefined;
}

export function initialReset(details: ConsumerGroupDetails | undefined): ResetForm {
  return {
    topic: details?.partitions?.[0]?.topic,
    resetType: 'EARLIEST',
    partitions: [],
    offsets: {},
    timestamp: undefined,
  };
}

// Partitions re-chosen: offsets typed for partitions that stay chosen stay as typed.
export function choosePartitions(form: ResetForm, partitions: number[]): ResetForm {
  const offsets = Object.fromEntries(partitions.filter((p) => p in form.offsets).map((p) => [p, form.offsets[p]]));
  return { ...form, partitions, offsets };
}

export const chooseTopic = (form: ResetForm, topic: string): ResetForm => ({
  ...form,
  topic,
  partitions: [],
  offsets: {},
});

export type ResetMarks = Record<string, 'required' | 'atLeastZero'>;

// The marks that block sending: a negative offset always, and on submit an empty offset (with
// OFFSET) or a missing date (with TIMESTAMP).
export function resetMarks(form: ResetForm, submitting: boolean): ResetMarks {
  const marks: ResetMarks = {};
  if (form.resetType === 'OFFSET') {
    for (const p of form.partitions) {
      const v = form.offsets[p];
      if (v === null || v === undefined) {
        if (submitting) marks[`offset-${p}`] = 'required';
      } else if (v < 0) marks[`offset-${p}`] = 'atLeastZero';
    }
  }
  if (form.resetType === 'TIMESTAMP' && submitting && (form.timestamp === null || form.timestamp === undefined)) {
    marks.timestamp = 'required';
  }
  return marks;
}

export function resetRequest(form: ResetForm): OffsetsReset {
  return {
    topic: form.topic ?? '',
    resetType: form.resetType,
    partitions: form.partitions,
    partitionsOffsets: form.partitions.map((p) => ({ partition: p, offset: Number(form.offsets[p] ?? 0) })),
    ...(form.timestamp !== null && form.timestamp !== undefined ? { resetToTimestamp: form.timestamp } : {}),
  };
}
