// The run history's filter, kept in the address query under "dateSearchType", "startTime" and
// "endTime" ("dd-MM-yyyy HH:mm:ss"), "state" and "initiator", beside the table's "page",
// "perPage", "sortBy" and "sortDirection"; and the request built from it.
import { readTableQuery, withoutKeys } from '../../../components/common/tableState';
import { formatQueryDate, parseQueryDate } from '../../../components/History/historyQuery';

export const HISTORY_DEFAULTS = { perPage: '15', page: '1' };
export const FILTER_KEYS = ['dateSearchType', 'startTime', 'endTime', 'state', 'initiator'] as const;
// The date types in the order the select offers them.
export const DATE_SEARCH_TYPES = ['LAUNCH', 'PERIOD', 'COMPLETION'] as const;
export const HISTORY_SORT_FIELDS = ['START_TIME', 'END_TIME', 'DURATION'];

export interface RunFilter {
  dateSearchType: string | null;
  startTime: Date | null;
  endTime: Date | null;
  state: string | null;
  initiator: string | null;
}

export const EMPTY_FILTER: RunFilter = {
  dateSearchType: null,
  startTime: null,
  endTime: null,
  state: null,
  initiator: null,
};

export function readRunFilter(params: URLSearchParams): RunFilter {
  return {
    dateSearchType: params.get('dateSearchType') || null,
    startTime: parseQueryDate(params.get('startTime')),
    endTime: parseQueryDate(params.get('endTime')),
    state: params.get('state') || null,
    initiator: params.get('initiator') || null,
  };
}

export type FilterError = 'required' | 'startAfterEnd' | 'endBeforeStart';

// Field errors of the form: with the type PERIOD both dates are required; the start may not be
// after the end.
export function runFilterErrors(f: RunFilter): Partial<Record<'startTime' | 'endTime', FilterError>> {
  const errors: Partial<Record<'startTime' | 'endTime', FilterError>> = {};
  if (f.dateSearchType === 'PERIOD') {
    if (!f.startTime) errors.startTime = 'required';
    if (!f.endTime) errors.endTime = 'required';
  }
  if (f.startTime && f.endTime && f.startTime.getTime() > f.endTime.getTime()) {
    errors.startTime = 'startAfterEnd';
    errors.endTime = 'endBeforeStart';
  }
  return errors;
}

// "Подтвердить": page 1 and each chosen value written, the keys of empty fields removed.
export function writeRunFilter(params: URLSearchParams, f: RunFilter): URLSearchParams {
  const next = new URLSearchParams(params);
  const texts: Record<(typeof FILTER_KEYS)[number], string | null> = {
    dateSearchType: f.dateSearchType,
    startTime: f.startTime ? formatQueryDate(f.startTime) : null,
    endTime: f.endTime ? formatQueryDate(f.endTime) : null,
    state: f.state,
    initiator: f.initiator,
  };
  for (const key of FILTER_KEYS) {
    const value = texts[key];
    if (value) next.set(key, value);
    else next.delete(key);
  }
  next.set('page', '1');
  return next;
}

// "Очистить": the five keys removed, back on page 1, the page size kept.
export function clearRunFilter(params: URLSearchParams): URLSearchParams {
  return withoutKeys(params, FILTER_KEYS, { page: '1' });
}

// An address time as the instant the backend compares: the history shows its times as the wall
// clock of UTC, so the digits a user reads there and enters here are taken as UTC digits.
export function requestTime(text: string | null): string | null {
  const local = parseQueryDate(text);
  if (!local) return null;
  return new Date(
    Date.UTC(
      local.getFullYear(),
      local.getMonth(),
      local.getDate(),
      local.getHours(),
      local.getMinutes(),
      local.getSeconds(),
    ),
  ).toISOString();
}

// The history request of one scenario from the address query.
export function runHistoryRequest(params: URLSearchParams, scenarioId: string): Record<string, unknown> {
  const q = readTableQuery(params, Number(HISTORY_DEFAULTS.perPage));
  const request: Record<string, unknown> = { scenarioId, page: q.page, perPage: q.perPage };
  const state = params.get('state');
  const dateSearchType = params.get('dateSearchType');
  const startDate = requestTime(params.get('startTime'));
  const endDate = requestTime(params.get('endTime'));
  const initiator = params.get('initiator');
  if (state) request.state = state;
  if (dateSearchType) request.dateSearchType = dateSearchType;
  if (startDate) request.startDate = startDate;
  if (endDate) request.endDate = endDate;
  if (initiator) request.launchType = initiator;
  if (q.sortBy && HISTORY_SORT_FIELDS.includes(q.sortBy)) {
    request.sortBy = q.sortBy;
    if (q.sortDirection) request.sortOrder = q.sortDirection;
  }
  return request;
}
