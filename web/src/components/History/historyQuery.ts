// The filter of the notification and action lists, kept in the address query: "page", "perPage",
// "q" (search), "fromDate" and "toDate" ("dd-MM-yyyy HH:mm:ss", local time), "types" and "users"
// (comma-separated), "unreadOnly" and "oldestFirst" ("true" or "false"). Requests carry the dates
// as ISO-8601 instants.

import { withoutKeys } from '../common/tableState';

export interface HistoryFilter {
  from?: Date | null;
  to?: Date | null;
  types?: string[];
  users?: string[];
  oldestFirst?: boolean;
  unreadOnly?: boolean;
  q?: string;
}

const pad = (n: number) => String(n).padStart(2, '0');

export function formatQueryDate(d: Date): string {
  return `${pad(d.getDate())}-${pad(d.getMonth() + 1)}-${d.getFullYear()} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

export function parseQueryDate(text: string | null | undefined): Date | null {
  const m = /^(\d{2})-(\d{2})-(\d{4}) (\d{2}):(\d{2}):(\d{2})$/.exec(text?.trim() ?? '');
  if (!m) return null;
  const [day, month, year, h, min, s] = m.slice(1).map(Number);
  const d = new Date(year, month - 1, day, h, min, s);
  // A date that does not exist (31-02-…) rolls over; it is not a date of the query.
  return d.getDate() === day && d.getMonth() === month - 1 && d.getFullYear() === year ? d : null;
}

const list = (text: string | null) =>
  (text ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean);

function positiveInt(text: string | null, fallback: number): number {
  const n = text === null ? NaN : Number.parseInt(text, 10);
  return Number.isFinite(n) && n >= 1 ? n : fallback;
}

export function readHistoryFilter(params: URLSearchParams): HistoryFilter {
  return {
    from: parseQueryDate(params.get('fromDate')),
    to: parseQueryDate(params.get('toDate')),
    types: list(params.get('types')),
    users: list(params.get('users')),
    oldestFirst: params.get('oldestFirst') === 'true',
    unreadOnly: params.get('unreadOnly') === 'true',
    q: params.get('q') ?? '',
  };
}

// The request parameters rebuilt from the address query.
export function historyRequest(params: URLSearchParams, defaultPerPage: number, withUnread = false) {
  const f = readHistoryFilter(params);
  const request: Record<string, unknown> = {
    page: positiveInt(params.get('page'), 1),
    perPage: positiveInt(params.get('perPage'), defaultPerPage),
  };
  if (f.q) request.search = f.q;
  if (f.types && f.types.length > 0) request.types = f.types;
  if (f.from) request.fromDate = f.from.toISOString();
  if (f.to) request.toDate = f.to.toISOString();
  if (f.oldestFirst) request.oldestFirst = true;
  if (withUnread && f.unreadOnly) request.unreadOnly = true;
  return request;
}

// Defaults the screen writes into the query when they are missing; null when nothing is missing.
export function withDefaults(params: URLSearchParams, defaults: Record<string, string>): URLSearchParams | null {
  const missing = Object.entries(defaults).filter(([k]) => !params.has(k));
  if (missing.length === 0) return null;
  const next = new URLSearchParams(params);
  for (const [k, v] of missing) next.set(k, v);
  return next;
}

export const FILTER_KEYS = ['fromDate', 'toDate', 'types', 'users', 'unreadOnly', 'oldestFirst'];

export interface WriteOptions {
  // Flags written as "true"/"false" (else only when true).
  flagsAlways?: boolean;
  withUnread?: boolean;
  withQ?: boolean;
}

// Writes a filter into the query: page back to 1, dates formatted, lists comma-joined.
export function writeHistoryFilter(
  params: URLSearchParams,
  f: HistoryFilter,
  options: WriteOptions = {},
): URLSearchParams {
  const next = new URLSearchParams(params);
  const set = (k: string, v: string | null | undefined) => (v ? next.set(k, v) : next.delete(k));
  set('fromDate', f.from ? formatQueryDate(f.from) : null);
  set('toDate', f.to ? formatQueryDate(f.to) : null);
  set('types', f.types?.join(','));
  set('users', f.users?.join(','));
  if (options.flagsAlways) {
    next.set('oldestFirst', String(!!f.oldestFirst));
    if (options.withUnread) next.set('unreadOnly', String(!!f.unreadOnly));
  } else {
    set('oldestFirst', f.oldestFirst ? 'true' : null);
    if (options.withUnread) set('unreadOnly', f.unreadOnly ? 'true' : null);
  }
  if (options.withQ) set('q', f.q?.trim());
  next.set('page', '1');
  return next;
}

export function clearHistoryFilter(params: URLSearchParams, alsoQ = false): URLSearchParams {
  return withoutKeys(params, alsoQ ? [...FILTER_KEYS, 'q'] : FILTER_KEYS, { page: '1' });
}

// "От" cannot pass "До" and back.
export function dateOrderError(from: Date | null | undefined, to: Date | null | undefined): 'from' | null {
  return from && to && from.getTime() > to.getTime() ? 'from' : null;
}
