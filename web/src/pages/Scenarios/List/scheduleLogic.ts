// The schedule record that "Добавить расписание" builds: a one-time fire time or a cron text of
// six or seven fields, and the words a schedule row shows.
import cronstrue from 'cronstrue';
import 'cronstrue/locales/ru';
import { formatDateTime } from '../../../lib/utils/format';
import type { Schedule } from './scenarioApi';

export const SCHEDULE_MODES = [
  'SINGLE',
  'BY_DAYS',
  'BY_DAY_OF_WEEK',
  'BY_DAY_OF_MONTH',
  'BY_DAY_OF_WEEK_OF_MONTH',
  'CRON',
] as const;
export type ScheduleMode = (typeof SCHEDULE_MODES)[number];

export interface ScheduleForm {
  name: string;
  mode: ScheduleMode;
  // SINGLE: the chosen local date and time.
  fireTime?: Date;
  // BY_DAYS: every N days.
  repeat?: number;
  hours?: number;
  minutes?: number;
  // Monday 1 to Sunday 7.
  weekDays?: number[];
  // 1 to 31.
  days?: number[];
  // January 1 to December 12.
  months?: number[];
  // First 1 to fourth 4.
  weeks?: number[];
  expression?: string;
}

const one = (v: number | undefined) => (v === undefined || v === null ? '*' : String(v));

// Chosen values as text, sorted as text, joined with ","; nothing chosen is "*".
function list(values: number[] | undefined): string {
  if (!values || values.length === 0) return '*';
  return values.map(String).sort().join(',');
}

function weekDayList(values: number[] | undefined): string {
  if (!values || values.length === 0) return '*';
  return [...values].sort((a, b) => a - b).join(',');
}

export function cronOf(f: ScheduleForm): string {
  const head = `0 ${one(f.minutes)} ${one(f.hours)}`;
  switch (f.mode) {
    case 'BY_DAYS':
      return `${head} */${one(f.repeat)} * ?`;
    case 'BY_DAY_OF_WEEK':
      return `${head} ? * ${weekDayList(f.weekDays)}`;
    case 'BY_DAY_OF_MONTH':
      return `${head} ${list(f.days)} ${list(f.months)} ?`;
    case 'BY_DAY_OF_WEEK_OF_MONTH': {
      const base = `${head} ? ${list(f.months)} ${weekDayList(f.weekDays)}`;
      return f.weeks && f.weeks.length > 0 ? `${base}#${list(f.weeks)}` : `${base} *`;
    }
    case 'CRON':
      return f.expression ?? '';
    default:
      return '';
  }
}

const pad = (n: number) => String(n).padStart(2, '0');

// The local wall-clock digits labelled as UTC: 10:00 chosen locally is sent as 10:00 UTC.
export function fireTimeOf(d: Date): string {
  return (
    `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}` +
    `T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}Z`
  );
}

export function scheduleOf(f: ScheduleForm, scenarioId: number): Schedule {
  const base = { name: f.name, scenarioId, enable: true };
  if (f.mode === 'SINGLE') return { ...base, fireTime: f.fireTime ? fireTimeOf(f.fireTime) : undefined };
  return { ...base, cron: cronOf(f) };
}

// A row's description: the cron text told in words (24-hour clock), or the fire time.
export function describeSchedule(s: Schedule, lang: string): string {
  if (s.cron) {
    try {
      return cronstrue.toString(s.cron, { locale: lang.startsWith('ru') ? 'ru' : 'en', use24HourTimeFormat: true });
    } catch {
      return s.cron;
    }
  }
  if (s.fireTime) {
    // The digits of the stored time are the chosen wall-clock time.
    const m = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d)(?::(\d\d))?/.exec(s.fireTime);
    if (m) return `${m[3]}.${m[2]}.${m[1]} ${m[4]}:${m[5]}:${m[6] ?? '00'}`;
    return formatDateTime(s.fireTime);
  }
  return '';
}

// What a typed hour or minute keeps: digits only, at most two.
export const typedNumber = (text: string) => text.replace(/\D/g, '').slice(0, 2);
