// The rules of the Kafka messages tab that do not need a screen: the kept list, the address form of
// the filter, its checks, previews, sizes, the copied message text and the live request.
import { withoutKeys } from '../../../../components/common/tableState';

export interface TopicMessage {
  partition?: number;
  offset?: number;
  timestamp?: string;
  timestampType?: string;
  key?: string | null;
  content?: string | null;
  headers?: Record<string, string>;
  keyFormat?: string;
  valueFormat?: string;
  keySize?: number;
  valueSize?: number;
  keySerde?: string;
  valueSerde?: string;
  // The key, the value or a header is not UTF-8: shown with replacement characters, never sent
  // back as shown (keySize and valueSize count the bytes).
  binary?: boolean;
  // The key, the value or a header is longer than a read shows: its first MiB is shown, never
  // sent back as shown (keySize and valueSize count the bytes stored).
  truncated?: boolean;
}

// Whether the message is shown as stored, so that it may be sent again as a template.
export const shownWhole = (m: TopicMessage): boolean => !m.binary && !m.truncated;

export interface MessagesMeta {
  elapsedMs: number;
  bytesConsumed: number;
  messagesConsumed: number;
  isCancelled: boolean;
}

export const EMPTY_META: MessagesMeta = { elapsedMs: 0, bytesConsumed: 0, messagesConsumed: 0, isCancelled: false };

export interface Serde {
  name?: string;
  preferred?: boolean;
  schema?: string;
}

export interface SerdeSuggestions {
  key?: Serde[];
  value?: Serde[];
}

export const MAX_KEPT_MESSAGES = 500;

// Adds one message: at the end (the oldest dropped beyond the limit) or at the front (the newest,
// which stands last, dropped then).
export function keepMessage(list: TopicMessage[], item: TopicMessage, front = false): TopicMessage[] {
  const next = front ? [item, ...list] : [...list, item];
  if (next.length <= MAX_KEPT_MESSAGES) return next;
  return front ? next.slice(0, MAX_KEPT_MESSAGES) : next.slice(next.length - MAX_KEPT_MESSAGES);
}

export const SORT_DIRECTIONS = ['FORWARD', 'BACKWARD', 'TAILING'] as const;
export const SEEK_TYPES = ['OFFSET', 'TIMESTAMP'] as const;
export const LIVE = 'TAILING';
export const DEFAULT_LIMIT = '20';
export const PAGE_SIZES = [5, 10, 15, 20, 25];

// One page of the messages a read gave (the read is bounded, not paged): the rows of the page
// (page 1 when below it) and whether rows follow it.
export function pageOf<T>(list: T[], page: number, limit: number): { rows: T[]; more: boolean } {
  const start = (Math.max(1, page) - 1) * limit;
  return { rows: list.slice(start, start + limit), more: list.length > start + limit };
}

// Address times: "DD-MM-YYYY HH:mm:ss" in local time.
const two = (n: number) => String(n).padStart(2, '0');
export function addressDate(d: Date): string {
  return `${two(d.getDate())}-${two(d.getMonth() + 1)}-${d.getFullYear()} ${two(d.getHours())}:${two(
    d.getMinutes(),
  )}:${two(d.getSeconds())}`;
}

export function readAddressDate(text: string | null | undefined): Date | undefined {
  const m = /^(\d{2})-(\d{2})-(\d{4}) (\d{2}):(\d{2}):(\d{2})$/.exec(text ?? '');
  if (!m) return undefined;
  const [, dd, mm, yyyy, hh, mi, ss] = m.map(Number);
  const d = new Date(yyyy, mm - 1, dd, hh, mi, ss);
  return d.getMonth() === mm - 1 && d.getDate() === dd ? d : undefined;
}

// "partition::offset,..." names partitions.
export function seekToPartitions(seekTo: string | null): number[] {
  if (!seekTo) return [];
  return seekTo
    .split(',')
    .map((item) => Number(item.split('::')[0]))
    .filter((n) => Number.isInteger(n) && n >= 0);
}

export const FILTER_PARAMS = [
  'keySerde',
  'valueSerde',
  'fromOffset',
  'toOffset',
  'fromDate',
  'toDate',
  'partitions',
  'filterQueryType',
] as const;

// Missing page, limit, direction, seek type and depth are written on first entry.
export function withDefaults(
  params: URLSearchParams,
  settings: { seekDirection?: string; seekType?: string; searchDepth?: number },
) {
  const next = new URLSearchParams(params);
  const defaults: Record<string, string> = {
    page: '1',
    limit: DEFAULT_LIMIT,
    seekDirection: settings.seekDirection ?? 'FORWARD',
    seekType: settings.seekType ?? 'OFFSET',
    searchDepth: String(settings.searchDepth ?? 5000),
  };
  let changed = false;
  for (const [k, v] of Object.entries(defaults)) {
    if (!next.has(k)) {
      next.set(k, v);
      changed = true;
    }
  }
  return changed ? next : null;
}

// The page request: the filter's members only while the filter is shown.
export function messagesRequest(params: URLSearchParams, filterShown: boolean): Record<string, unknown> {
  const num = (k: string) => {
    const v = params.get(k);
    return v === null || v === '' || !Number.isFinite(Number(v)) ? undefined : Number(v);
  };
  const out: Record<string, unknown> = {
    limit: num('limit') ?? Number(DEFAULT_LIMIT),
    page: num('page') ?? 1,
    searchDepth: num('searchDepth') ?? 5000,
    seekDirection: params.get('seekDirection') ?? 'FORWARD',
  };
  // The address keeps the search text under `q`; the backend reads it as `search`.
  const q = params.get('q');
  if (q) out.search = q;
  if (filterShown) {
    const partitions = params.get('partitions');
    if (partitions) out.partitions = partitions;
    for (const k of ['keySerde', 'valueSerde', 'filterQueryType']) {
      const v = params.get(k);
      if (v) out[k] = v;
    }
    for (const k of ['fromOffset', 'toOffset']) {
      const v = num(k);
      if (v !== undefined) out[k] = v;
    }
    for (const k of ['fromDate', 'toDate']) {
      const d = readAddressDate(params.get(k));
      if (d) out[k] = d.toISOString();
    }
  }
  return out;
}

export interface FilterForm {
  seekType: string;
  fromOffset?: number | null;
  toOffset?: number | null;
  fromDate?: Date | null;
  toDate?: Date | null;
  partitions: number[];
  keySerde?: string;
  valueSerde?: string;
}

export type FilterErrors = Partial<Record<'from' | 'to', string>>;

// Error keys of the filter's texts.
export function filterErrors(f: FilterForm): FilterErrors {
  const e: FilterErrors = {};
  if (f.seekType === 'OFFSET') {
    const from = f.fromOffset ?? undefined;
    const to = f.toOffset ?? undefined;
    if (from !== undefined && from < 0) e.from = 'belowZero';
    if (to !== undefined && to < 0) e.to = 'belowZero';
    if (from !== undefined && to !== undefined && !e.from && !e.to && from > to) {
      e.from = 'offsetFromAfterTo';
      e.to = 'offsetToBeforeFrom';
    }
  } else if (f.fromDate && f.toDate && f.fromDate.getTime() > f.toDate.getTime()) {
    e.from = 'dateFromAfterTo';
    e.to = 'dateToBeforeFrom';
  }
  return e;
}

// The address after "Применить": page 1, serdes, offsets or times, partitions unless all are chosen.
export function applyFilter(params: URLSearchParams, f: FilterForm, allPartitions: number[]): URLSearchParams {
  const next = new URLSearchParams(params);
  next.set('page', '1');
  const put = (k: string, v: string | undefined | null) => (v ? next.set(k, v) : next.delete(k));
  put('keySerde', f.keySerde);
  put('valueSerde', f.valueSerde);
  next.set('seekType', f.seekType);
  if (f.seekType === 'OFFSET') {
    put('fromOffset', f.fromOffset == null ? undefined : String(f.fromOffset));
    put('toOffset', f.toOffset == null ? undefined : String(f.toOffset));
    next.delete('fromDate');
    next.delete('toDate');
  } else {
    put('fromDate', f.fromDate ? addressDate(f.fromDate) : undefined);
    put('toDate', f.toDate ? addressDate(f.toDate) : undefined);
    next.delete('fromOffset');
    next.delete('toOffset');
  }
  const all = allPartitions.length > 0 && allPartitions.every((p) => f.partitions.includes(p));
  put('partitions', all || f.partitions.length === 0 ? undefined : [...f.partitions].sort((a, b) => a - b).join(','));
  return next;
}

export function clearFilter(params: URLSearchParams): URLSearchParams {
  return withoutKeys(params, FILTER_PARAMS, { seekType: 'OFFSET' });
}

// Preview: the value at a dotted path with [n] indexes in the text read as JSON.
export interface PreviewField {
  field: string;
  path: string;
}

export function valueAtPath(text: string | null | undefined, path: string): unknown {
  let value: unknown;
  try {
    value = JSON.parse(text ?? '');
  } catch {
    value = {};
  }
  for (const part of path.match(/[^.[\]]+|\[\d+\]/g) ?? []) {
    if (value === null || value === undefined) return undefined;
    const index = /^\[(\d+)\]$/.exec(part);
    value = index
      ? Array.isArray(value)
        ? value[Number(index[1])]
        : undefined
      : (value as Record<string, unknown>)[part];
  }
  return value;
}

export const CELL_CUT = 1000;
export function cut(text: string, max = CELL_CUT): string {
  return text.length > max ? text.slice(0, max) : text;
}

export function shownValue(v: unknown): string {
  if (v === undefined || v === null) return '';
  return typeof v === 'string' ? v : JSON.stringify(v);
}

export function previewLines(text: string | null | undefined, fields: PreviewField[]): string[] {
  return fields.map((f) => cut(`${f.field}: ${shownValue(valueAtPath(text, f.path))}`));
}

// Delete removes every pair sharing the field or the path.
export function withoutPreview(list: PreviewField[], removed: PreviewField): PreviewField[] {
  return list.filter((p) => p.field !== removed.field && p.path !== removed.path);
}

export function ruPluralIndex(n: number): 0 | 1 | 2 {
  const m10 = n % 10;
  const m100 = n % 100;
  if (m10 === 1 && m100 !== 11) return 0;
  if (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) return 1;
  return 2;
}

export const MAX_SHOWN_BYTES = 1048576;
export function utf8Size(text: string | null | undefined): number {
  return new TextEncoder().encode(text ?? '').length;
}
export function tooLargeToShow(text: string | null | undefined): boolean {
  return utf8Size(text) > MAX_SHOWN_BYTES;
}

// The copied and saved form of a message.
export function messageText(m: TopicMessage): string {
  return JSON.stringify(
    {
      Content: m.content ?? null,
      Offset: m.offset,
      Key: m.key ?? null,
      Partition: m.partition,
      Headers: m.headers ?? {},
      Timestamp: m.timestamp,
    },
    null,
    '\t',
  );
}

export function messageFileName(cluster: string, topic: string, m: TopicMessage): string {
  return `${cluster}_${topic}_${m.offset}`;
}

// Live tail.
export interface LiveRequest {
  broker: string;
  topicName: string;
  keySerde?: string;
  valueSerde?: string;
  partitions?: number[];
}

export function liveRequest(
  broker: string,
  topicName: string,
  keySerde: string | undefined,
  valueSerde: string | undefined,
  partitions: number[],
): LiveRequest {
  return { broker, topicName, keySerde, valueSerde, ...(partitions.length ? { partitions } : {}) };
}

export const NO_TOPIC_IN_REPLY = 'topic отсутствует в ответе';

export function readLiveReply(body: string): { topic: string } | { error: string } {
  let v: { topic?: unknown; error?: unknown };
  try {
    v = JSON.parse(body);
  } catch (e) {
    return { error: String(e instanceof Error ? e.message : e) };
  }
  if (v && typeof v.error === 'string' && v.error) return { error: v.error };
  if (v && typeof v.topic === 'string' && v.topic) return { topic: v.topic };
  return { error: NO_TOPIC_IN_REPLY };
}

// A frame of the tail: only "MESSAGE" events carry a record.
export function liveRecord(body: string): TopicMessage | null {
  try {
    const v = JSON.parse(body) as { message?: { type?: string; message?: TopicMessage } };
    return v?.message?.type === 'MESSAGE' && v.message.message ? v.message.message : null;
  } catch {
    return null;
  }
}

// Rows of the live list that match the search text in key or value.
export function matchesSearch(m: TopicMessage, q: string): boolean {
  if (!q) return true;
  return (m.key ?? '').includes(q) || (m.content ?? '').includes(q);
}

// The link a shared message carries: the page "/sharedMessage" with what finds the message.
export function sharedMessageLink(cluster: string, topic: string, m: TopicMessage): string {
  const q = new URLSearchParams({
    clusterName: cluster,
    topicName: topic,
    offset: String(m.offset ?? ''),
    partition: String(m.partition ?? ''),
    keySerde: m.keySerde || 'String',
    valueSerde: m.valueSerde || 'String',
  });
  return `/sharedMessage?${q.toString()}`;
}
