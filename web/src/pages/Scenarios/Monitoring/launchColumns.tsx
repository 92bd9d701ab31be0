// The launch columns the monitoring table and the run history share. The sortable ones carry the
// backend's sort field as their id.
import type { TFunction } from 'i18next';
import { StatusTag } from '../../../components/common/cells';
import type { DataColumn } from '../../../components/common/DataTable';
import { initiatorTextKey, launchDuration, launchTime, stateTextKey, type Lang } from './launchTexts';
import './launchColumns.css';

export interface Launch {
  name?: string;
  startTime?: string;
  endTime?: string;
  state?: string;
  duration?: number;
  creationTime?: string;
  initiator?: string;
  errorMessage?: string;
}

// A time column; `missing` stands where there is no time.
const timeColumn = <T extends Launch>(
  id: string,
  header: string,
  value: (r: T) => string | undefined,
  missing = '',
  sortable = true,
): DataColumn<T> => ({ id, header, sortable, cell: (r) => launchTime(value(r)) || missing });

export function launchColumns<T extends Launch>(view: 'monitoring' | 'history', t: TFunction, lang: Lang) {
  const textOf = (key: string | null, raw: string | undefined) => (key ? t(key) : (raw ?? ''));
  // The history shows "-" for a missing time; the monitoring list leaves it empty.
  const missing = view === 'history' ? '-' : '';
  const columns = {
    name: { id: 'NAME', header: t('scenarioMonitoring.columns.name'), cell: (r: T) => r.name ?? '' },
    startTime: timeColumn<T>('START_TIME', t('scenarioMonitoring.columns.startTime'), (r) => r.startTime, missing),
    endTime: timeColumn<T>('END_TIME', t('scenarioMonitoring.columns.endTime'), (r) => r.endTime, missing),
    // Monitoring sorts by state; the history does not.
    state: {
      id: view === 'monitoring' ? 'STATE' : 'state',
      header: t('scenarioMonitoring.columns.state'),
      align: 'center',
      sortable: view === 'monitoring',
      cell: (r: T) => <StatusTag text={r.state} label={textOf(stateTextKey(view, r.state), r.state)} />,
    },
    duration: {
      id: 'DURATION',
      header: t('scenarioMonitoring.columns.duration'),
      cell: (r: T) => launchDuration(r.duration, lang, t('time.millisecond.one')),
    },
    creationTime: timeColumn<T>(
      'creationTime',
      t('scenarioMonitoring.columns.creationTime'),
      (r) => r.creationTime,
      missing,
      false,
    ),
    initiator: {
      id: 'initiator',
      header: t('scenarioMonitoring.columns.initiator'),
      sortable: false,
      cell: (r: T) => textOf(initiatorTextKey(r.initiator), r.initiator),
    },
    // Why a failed launch failed; empty for the others.
    errorMessage: {
      id: 'errorMessage',
      header: t('scenarioMonitoring.columns.errorMessage'),
      sortable: false,
      cell: (r: T) =>
        r.errorMessage ? (
          <span className="vorn-launch-error" data-testid="launch-error">
            {r.errorMessage}
          </span>
        ) : (
          ''
        ),
    },
  } satisfies Record<string, DataColumn<T>>;
  return columns;
}
