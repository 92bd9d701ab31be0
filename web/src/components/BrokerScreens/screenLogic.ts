// Logic shared by the message screens of the stream brokers: header texts, the extended filter's
// dates and sizes, name/value rows of configuration objects and the list defaults in the address.
import { MISSING_VALUE } from '../../lib/utils/format';

// Header text of a send form or template: a JSON object, or empty text for none.
export function parseHeaders(text: string | undefined | null): Record<string, string> | null {
  const trimmed = (text ?? '').trim();
  if (trimmed === '') return {};
  try {
    const value: unknown = JSON.parse(trimmed);
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
    return Object.fromEntries(
      Object.entries(value as Record<string, unknown>).map(([k, v]) => [
        k,
        typeof v === 'string' ? v : JSON.stringify(v),
      ]),
    );
  } catch {
    return null;
  }
}

// An object shown in an editor: tab-indented JSON, "{}" when there is none.
export function headersText(headers: unknown): string {
  if (headers === null || headers === undefined || typeof headers !== 'object') return '{}';
  return JSON.stringify(headers, null, '\t');
}

const pad = (n: number) => String(n).padStart(2, '0');

// Filter dates travel in the address as "dd-MM-yyyy HH:mm:ss" (local time).
export function dateToQuery(d: Date): string {
  return `${pad(d.getDate())}-${pad(d.getMonth() + 1)}-${d.getFullYear()} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

export function queryToDate(text: string | null | undefined): Date | undefined {
  const m = /^(\d{2})-(\d{2})-(\d{4}) (\d{2}):(\d{2}):(\d{2})$/.exec(text ?? '');
  if (!m) return undefined;
  const d = new Date(+m[3], +m[2] - 1, +m[1], +m[4], +m[5], +m[6]);
  return Number.isNaN(d.getTime()) ? undefined : d;
}

export interface RangeErrors {
  from?: string;
  to?: string;
}

// Errors of the extended filter, as translation keys.
export function sizeErrors(from: number | null | undefined, to: number | null | undefined): RangeErrors {
  const errors: RangeErrors = {};
  if (from !== null && from !== undefined && from < 0) errors.from = 'brokerScreens.filter.positive';
  if (to !== null && to !== undefined && to < 0) errors.to = 'brokerScreens.filter.positive';
  if (!errors.from && !errors.to && from != null && to != null && from > to) {
    errors.from = 'brokerScreens.filter.sizeFromAboveTo';
    errors.to = 'brokerScreens.filter.sizeToBelowFrom';
  }
  return errors;
}

export function dateErrors(from: Date | null | undefined, to: Date | null | undefined): RangeErrors {
  if (from && to && from.getTime() > to.getTime()) {
    return { from: 'brokerScreens.filter.dateFromAboveTo', to: 'brokerScreens.filter.dateToBelowFrom' };
  }
  return {};
}

export interface NameValueRow {
  name: string;
  value: string;
}

// Every member of a flat object as a row; a missing or false value reads "—".
export function nameValueRows(object: unknown, search = ''): NameValueRow[] {
  if (!object || typeof object !== 'object') return [];
  return Object.entries(object as Record<string, unknown>)
    .filter(([name]) => name.includes(search))
    .map(([name, value]) => ({
      name,
      value:
        value === null || value === undefined || value === false || value === ''
          ? MISSING_VALUE
          : typeof value === 'object'
            ? JSON.stringify(value)
            : String(value),
    }));
}

// Lists open at page 1 with 20 rows when the address names neither.
export function withListDefaults(params: URLSearchParams, perPage = '20'): URLSearchParams | null {
  if (params.get('page') && params.get('perPage')) return null;
  const next = new URLSearchParams(params);
  if (!next.get('perPage')) next.set('perPage', perPage);
  if (!next.get('page')) next.set('page', '1');
  return next;
}

// Members with a value only.
export function present<T extends Record<string, unknown>>(object: T): Partial<T> {
  return Object.fromEntries(
    Object.entries(object).filter(([, v]) => v !== undefined && v !== null && v !== ''),
  ) as Partial<T>;
}

// Parameters of value type "DEFAULT" take the global parameter of the same key when one exists.
export function withGlobalDefaults<P extends { key?: string; value?: { type?: string } }>(
  local: P[],
  global: { key?: string; value?: unknown }[],
): P[] {
  return local.map((p) => {
    if (p.value?.type !== 'DEFAULT') return p;
    const g = global.find((x) => x.key === p.key);
    return g?.value ? ({ ...p, value: g.value } as P) : p;
  });
}

const numberOf = (text: string | null) => (text ? Number(text) : undefined);

// The members of a server-paged list request kept in the address; only those with a value.
export function listRequest(params: URLSearchParams) {
  return {
    search: params.get('search') || undefined,
    page: Number(params.get('page') ?? 1),
    perPage: Number(params.get('perPage') ?? 20),
  };
}

// The members of a message read kept in the address: paging, order, search, depth and the
// extended filter's dates and sizes.
export function messageRequest(params: URLSearchParams) {
  return {
    ...listRequest(params),
    orderBy: params.get('orderBy') ?? undefined,
    searchDepth: numberOf(params.get('searchDepth')),
    fromDate: queryToDate(params.get('fromDate')),
    toDate: queryToDate(params.get('toDate')),
    fromSize: numberOf(params.get('fromSize')),
    toSize: numberOf(params.get('toSize')),
  };
}
