// List state kept in the address query: "page" (1-based), "perPage" (default 20), "sortBy" and
// "sortDirection" ("ASC" or "DESC", read without regard to case).

export const DEFAULT_PAGE_SIZE = 20;
export const TABLE_PAGE_SIZES = [10, 20, 50, 100];
export const PAGER_PAGE_SIZES = [5, 10, 15, 20, 25];

export type SortDirection = 'ASC' | 'DESC';

export interface TableQuery {
  page: number;
  perPage: number;
  sortBy: string | null;
  sortDirection: SortDirection | null;
}

function positiveInt(text: string | null, fallback: number): number {
  const n = text === null ? NaN : Number.parseInt(text, 10);
  return Number.isFinite(n) && n >= 1 ? n : fallback;
}

export function readTableQuery(params: URLSearchParams, defaultPageSize = DEFAULT_PAGE_SIZE): TableQuery {
  const dir = params.get('sortDirection')?.toUpperCase();
  const sortBy = params.get('sortBy');
  return {
    page: positiveInt(params.get('page'), 1),
    perPage: positiveInt(params.get('perPage'), defaultPageSize),
    sortBy: sortBy || null,
    sortDirection: sortBy && (dir === 'ASC' || dir === 'DESC') ? dir : null,
  };
}

export function writeTableQuery(params: URLSearchParams, patch: Partial<TableQuery>): URLSearchParams {
  const next = new URLSearchParams(params);
  if (patch.page !== undefined) next.set('page', String(patch.page));
  if (patch.perPage !== undefined) next.set('perPage', String(patch.perPage));
  if ('sortBy' in patch || 'sortDirection' in patch) {
    if (patch.sortBy && patch.sortDirection) {
      next.set('sortBy', patch.sortBy);
      next.set('sortDirection', patch.sortDirection);
    } else {
      next.delete('sortBy');
      next.delete('sortDirection');
    }
  }
  return next;
}

// Returning to page 1 when the search or a filter changes.
export function withFilter(params: URLSearchParams, name: string, value: string | null): URLSearchParams {
  const next = new URLSearchParams(params);
  if (value === null || value === '') next.delete(name);
  else next.set(name, value);
  next.set('page', '1');
  return next;
}

// A filter cleared: its keys removed from the query and the given members set (e.g. page 1).
export function withoutKeys(
  params: URLSearchParams,
  keys: readonly string[],
  set: Record<string, string> = {},
): URLSearchParams {
  const next = new URLSearchParams(params);
  for (const k of keys) next.delete(k);
  for (const [k, v] of Object.entries(set)) next.set(k, v);
  return next;
}

export function pageCount(rowCount: number, perPage: number): number {
  return Math.ceil(rowCount / Math.max(1, perPage));
}

export function pageRows<T>(rows: T[], page: number, perPage: number): T[] {
  return rows.slice((page - 1) * perPage, page * perPage);
}

function compare(a: unknown, b: unknown): number {
  if (a === b) return 0;
  if (a === undefined || a === null) return -1;
  if (b === undefined || b === null) return 1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return String(a).localeCompare(String(b), undefined, { numeric: true });
}

export function sortRows<T>(
  rows: T[],
  sortBy: string | null,
  direction: SortDirection | null,
  value: (row: T, column: string) => unknown = (row, column) => (row as Record<string, unknown>)[column],
): T[] {
  if (!sortBy || !direction) return rows;
  const sign = direction === 'DESC' ? -1 : 1;
  return [...rows].sort((a, b) => sign * compare(value(a, sortBy), value(b, sortBy)));
}

// "Go to page": above the count goes to the last page; an empty or zero entry to page 1.
export function goToPageTarget(entry: string, count: number): number {
  const n = Number.parseInt(entry, 10);
  if (!Number.isFinite(n) || n < 1) return 1;
  return Math.min(n, Math.max(1, count));
}

// The offered page sizes, with a current size that is not among them added in order.
export function pageSizeOptions(offered: number[], current: number): number[] {
  return offered.includes(current) ? offered : [...offered, current].sort((a, b) => a - b);
}

type Rec = Record<string, unknown>;

// The rows of an answer's member `K`: of its element type where the answer's type declares the
// member as a list, records otherwise.
export type MemberRows<D, K extends string> = D extends { [k in K]?: (infer T)[] } ? T[] : Rec[];

// The table members of a list the server pages, its rows read from the answer's member `member`.
export function serverPage<D, K extends string>(list: { data?: D; isLoading: boolean }, member: K) {
  const data = list.data as Rec | undefined;
  return {
    serverSide: true,
    rows: ((data?.[member] as unknown[] | undefined) ?? []) as MemberRows<D, K>,
    pageCount: data?.pageCount as number | undefined,
    loading: list.isLoading,
  } as const;
}
