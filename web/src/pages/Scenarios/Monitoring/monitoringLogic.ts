// The data of the monitoring page: the charts' series and the monitoring table's request.
import { readTableQuery } from '../../../components/common/tableState';

export interface DayLaunches {
  date?: string;
  totalLaunch?: number;
  unsuccessfulLaunch?: number;
}

export interface MonthLaunches {
  date?: string;
  totalLaunch?: number;
}

export interface LaunchSummary {
  total?: number;
  run?: number;
  error?: number;
}

export const byDate = <T extends { date?: string }>(items: T[] | undefined): T[] =>
  [...(items ?? [])].sort((a, b) => (a.date ?? '').localeCompare(b.date ?? ''));

export type RingPart = 'successful' | 'unsuccessful';

// The ring beside the bars: the successful launches (total minus unsuccessful, over all days)
// and the unsuccessful ones, each only when above zero.
export function ringParts(days: DayLaunches[] | undefined): { part: RingPart; value: number }[] {
  let total = 0;
  let failed = 0;
  for (const d of days ?? []) {
    total += d.totalLaunch ?? 0;
    failed += d.unsuccessfulLaunch ?? 0;
  }
  const parts = [
    { part: 'successful' as const, value: total - failed },
    { part: 'unsuccessful' as const, value: failed },
  ];
  return parts.filter((p) => p.value > 0);
}

// The three numbers of the summary, 0 for what is missing.
export function summaryOf(items: LaunchSummary[] | undefined): Required<LaunchSummary> {
  const first = items?.[0];
  return { total: first?.total ?? 0, run: first?.run ?? 0, error: first?.error ?? 0 };
}

export const MONITORING_DEFAULTS = { perPage: '20', page: '1' };
export const MONITORING_SORT_FIELDS = ['NAME', 'START_TIME', 'END_TIME', 'STATE', 'DURATION'];

// The monitoring list's request from the address: page, page size and the sort, whose
// direction goes as the order. Null while the address has no page yet.
export function monitoringRequest(params: URLSearchParams): Record<string, unknown> | null {
  if (!params.has('page')) return null;
  const q = readTableQuery(params, Number(MONITORING_DEFAULTS.perPage));
  const request: Record<string, unknown> = { page: q.page, perPage: q.perPage };
  if (q.sortBy && MONITORING_SORT_FIELDS.includes(q.sortBy)) {
    request.sortBy = q.sortBy;
    if (q.sortDirection) request.sortOrder = q.sortDirection;
  }
  return request;
}
