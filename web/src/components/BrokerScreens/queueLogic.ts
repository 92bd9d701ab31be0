// The queue brokers' screen rules that hold no view: the message filter, the JSON fields of the
// send forms and the searched configuration rows.

import { withoutKeys } from '../common/tableState';
import { dateToQuery, queryToDate } from './screenLogic';

// ----- message filter --------------------------------------------------------------------------

export type FilterKind = 'DATE' | 'SIZE';

export interface MessageFilterValues {
  kind: FilterKind;
  fromDate?: Date | null;
  toDate?: Date | null;
  fromSize?: number | null;
  toSize?: number | null;
}

export type FilterErrors = Partial<Record<'fromDate' | 'toDate' | 'fromSize' | 'toSize', string>>;

// Error keys (texts under "messageFilter.errors").
export function validateMessageFilter(f: MessageFilterValues): FilterErrors {
  const e: FilterErrors = {};
  const num = (v: number | null | undefined) => (v === null || v === undefined || Number.isNaN(v) ? undefined : v);
  if (f.kind === 'SIZE') {
    const from = num(f.fromSize);
    const to = num(f.toSize);
    if (from !== undefined && from < 0) e.fromSize = 'negative';
    if (to !== undefined && to < 0) e.toSize = 'negative';
    if (from !== undefined && to !== undefined && from > to) {
      e.fromSize ??= 'fromSizeAbove';
      e.toSize ??= 'toSizeBelow';
    }
  } else if (f.fromDate && f.toDate && f.fromDate.getTime() > f.toDate.getTime()) {
    e.fromDate = 'fromDateAbove';
    e.toDate = 'toDateBelow';
  }
  return e;
}

// The address keeps dates as "dd-MM-yyyy HH:mm:ss" in local time, as the stream brokers' do.
export const urlDate = dateToQuery;
export const parseUrlDate = queryToDate;

// The address query after "Применить": the keys of the chosen kind set (or removed when empty),
// those of the other kind removed, page 1.
export function applyMessageFilter(params: URLSearchParams, f: MessageFilterValues): URLSearchParams {
  const next = new URLSearchParams(params);
  const put = (k: string, v: string | undefined) => (v === undefined || v === '' ? next.delete(k) : next.set(k, v));
  next.set('page', '1');
  const size = (v: number | null | undefined) =>
    v === null || v === undefined || Number.isNaN(v) ? undefined : String(v);
  if (f.kind === 'DATE') {
    put('fromDate', f.fromDate ? urlDate(f.fromDate) : undefined);
    put('toDate', f.toDate ? urlDate(f.toDate) : undefined);
    next.delete('fromSize');
    next.delete('toSize');
  } else {
    put('fromSize', size(f.fromSize));
    put('toSize', size(f.toSize));
    next.delete('fromDate');
    next.delete('toDate');
  }
  return next;
}

export function clearMessageFilter(params: URLSearchParams): URLSearchParams {
  return withoutKeys(params, ['fromDate', 'toDate', 'fromSize', 'toSize']);
}

// The filter members of a messages read, from the address query.
export function messageFilterParams(params: URLSearchParams): Record<string, unknown> {
  const num = (k: string) => {
    const v = params.get(k);
    return v === null || v === '' || !Number.isFinite(Number(v)) ? undefined : Number(v);
  };
  return {
    fromDate: parseUrlDate(params.get('fromDate'))?.toISOString(),
    toDate: parseUrlDate(params.get('toDate'))?.toISOString(),
    fromSize: num('fromSize'),
    toSize: num('toSize'),
  };
}

// The members of a queue's messages read kept in the address: its search, order and page, and the
// extended filter's.
export function queueMessageParams(params: URLSearchParams): Record<string, unknown> {
  const member = (k: string) => params.get(k) ?? undefined;
  return {
    search: member('search'),
    orderBy: member('orderBy'),
    page: member('page'),
    perPage: member('perPage'),
    ...messageFilterParams(params),
  };
}

// Whether the address holds the page, the page size and the order a queue's messages read needs.
export const hasMessagesPage = (params: URLSearchParams) =>
  !!params.get('page') && !!params.get('perPage') && !!params.get('orderBy');

// ----- JSON fields -----------------------------------------------------------------------------

// Empty text passes; anything else must be a JSON object.
export function isJsonObjectText(text: string | undefined): boolean {
  if (text === undefined || text.trim() === '') return true;
  try {
    const v = JSON.parse(text);
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  } catch {
    return false;
  }
}

export function parseJsonObject(text: string | undefined): Record<string, unknown> | undefined {
  if (text === undefined || text.trim() === '') return {};
  return isJsonObjectText(text) ? (JSON.parse(text) as Record<string, unknown>) : undefined;
}

// Objects shown in the send forms: tab-indented JSON, "{}" when absent.
export function jsonText(value: unknown): string {
  if (value === undefined || value === null) return '{}';
  if (typeof value === 'string') {
    try {
      return JSON.stringify(JSON.parse(value), null, '\t');
    } catch {
      return value;
    }
  }
  return JSON.stringify(value, null, '\t');
}

// The failures of a send or template save, in the order of the fields.
export function sendErrors(fields: { headers?: string; properties?: string; name?: string }): string[] {
  const out: string[] = [];
  if (fields.headers !== undefined && parseJsonObject(fields.headers) === undefined) out.push('Wrong header format');
  if (fields.properties !== undefined && parseJsonObject(fields.properties) === undefined)
    out.push('Wrong properties format');
  if (fields.name !== undefined && fields.name.trim() === '') out.push('Empty name');
  return out;
}

// "|"-separated texts of the broker overview.
export function splitItems(text: string | undefined | null): string[] {
  return (text ?? '')
    .split('|')
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

// A flat configuration object as name/value rows, optionally those whose name holds `search`.
export function configRows(config: unknown, search = ''): { name: string; value: string }[] {
  if (!config || typeof config !== 'object') return [];
  return Object.entries(config as Record<string, unknown>)
    .filter(([name]) => name.includes(search))
    .map(([name, value]) => ({
      name,
      value:
        value === null || value === undefined || value === ''
          ? ''
          : typeof value === 'object'
            ? JSON.stringify(value)
            : String(value),
    }));
}
