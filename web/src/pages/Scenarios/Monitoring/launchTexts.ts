// What the monitoring and run-history views show of a launch: the texts of its state and
// initiator, its times, its duration, and the dates under the charts.
import { formatDateTime, formatDuration, MISSING_VALUE } from '../../../lib/utils/format';

export type Lang = 'ru' | 'en';

export const langOf = (language: string | undefined): Lang => (language?.startsWith('ru') ? 'ru' : 'en');

// The states of the monitoring list and of the run history, each with the key of its text. The
// two lists name a state differently: a finished launch is "done" in one and "completed" in the
// other.
export const MONITORING_STATES = ['CREATED', 'RUNNING', 'DONE', 'ERROR', 'CANCELED', 'UNKNOWN'] as const;
export const HISTORY_STATES = ['STARTED', 'CANCELED', 'DONE', 'ERROR'] as const;
export const INITIATORS = ['USER', 'SCHEDULE'] as const;

// The key of a state's text; a state outside the list is shown as it is (null).
export function stateTextKey(view: 'monitoring' | 'history', state: string | null | undefined): string | null {
  const known: readonly string[] = view === 'monitoring' ? MONITORING_STATES : HISTORY_STATES;
  return state && known.includes(state) ? `scenarioMonitoring.${view}States.${state}` : null;
}

export function initiatorTextKey(initiator: string | null | undefined): string | null {
  return initiator && (INITIATORS as readonly string[]).includes(initiator)
    ? `scenarioMonitoring.initiators.${initiator}`
    : null;
}

// "dd.MM.yyyy HH:mm:ss", empty when missing or not a date.
export function launchTime(value: string | null | undefined): string {
  const text = formatDateTime(value);
  return text === MISSING_VALUE ? '' : text;
}

// Below a second the number and the word for milliseconds; longer ones written out in months,
// days, hours, minutes and seconds; "-" when missing.
export function launchDuration(ms: number | null | undefined, lang: Lang, millisecondWord?: string): string {
  if (ms === null || ms === undefined) return '-';
  return formatDuration(ms, lang, millisecondWord) || '-';
}

const MONTHS: Record<Lang, string[]> = {
  ru: ['янв', 'фев', 'мар', 'апр', 'май', 'июн', 'июл', 'авг', 'сен', 'окт', 'ноя', 'дек'],
  en: ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'],
};

// A chart's day "YYYY-MM-DD" as the day number, the short month name and the year; a month
// "YYYY-MM" as the short month name and the year. Any other text is refused.
export function chartDate(text: string, lang: Lang): string {
  const m = /^(\d{4})-(\d{2})(?:-(\d{2}))?$/.exec(text);
  const month = m ? Number(m[2]) : 0;
  const day = m?.[3] === undefined ? undefined : Number(m[3]);
  if (!m || month < 1 || month > 12 || (day !== undefined && (day < 1 || day > 31))) {
    throw new Error('Invalid date format');
  }
  const name = MONTHS[lang][month - 1];
  return day === undefined ? `${name} ${m[1]}` : `${day} ${name} ${m[1]}`;
}
