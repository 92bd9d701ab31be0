// Formatting of sizes, durations, percentages and status tags.
import i18n from 'i18next';

const SIZE_UNITS = ['Bytes', 'KB', 'MB', 'GB', 'TB', 'PB', 'EB', 'ZB', 'YB'];

// The word for a whole number of bytes in the interface's language ("Bytes" before its texts load).
export function bytesWord(): string {
  return i18n.exists('sizeBytes') ? i18n.t('sizeBytes') : SIZE_UNITS[0];
}

export function groupThousands(n: number): string {
  return Math.round(n)
    .toString()
    .replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
}

export function formatSize(value: number | string | null | undefined, decimals = 2, withExact = false): string {
  const n = typeof value === 'string' ? (value.trim() === '' ? NaN : Number(value)) : (value ?? NaN);
  // An unknown size reads as every missing value does.
  if (!Number.isFinite(n) || n < 0) return MISSING_VALUE;
  let text: string;
  if (n < 1024) {
    text = `${Math.round(n)} ${bytesWord()}`;
  } else {
    const unit = Math.min(Math.floor(Math.log(n) / Math.log(1024)), SIZE_UNITS.length - 1);
    const scaled = n / 1024 ** unit;
    text = `${Number(scaled.toFixed(Math.max(0, decimals)))} ${SIZE_UNITS[unit]}`;
  }
  return withExact && n >= 1024 ? `${text} (${groupThousands(n)} ${bytesWord()})` : text;
}

type Lang = 'ru' | 'en';

// Russian plural form: one (1, 21, …), few (2-4, 22-24, …), many (the rest).
export function ruForm(n: number, forms: [string, string, string]): string {
  const mod10 = n % 10;
  const mod100 = n % 100;
  if (mod10 === 1 && mod100 !== 11) return forms[0];
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return forms[1];
  return forms[2];
}

const UNITS: { ms: number; ru: [string, string, string]; en: [string, string] }[] = [
  { ms: 30 * 24 * 3600_000, ru: ['месяц', 'месяца', 'месяцев'], en: ['month', 'months'] },
  { ms: 24 * 3600_000, ru: ['день', 'дня', 'дней'], en: ['day', 'days'] },
  { ms: 3600_000, ru: ['час', 'часа', 'часов'], en: ['hour', 'hours'] },
  { ms: 60_000, ru: ['минута', 'минуты', 'минут'], en: ['minute', 'minutes'] },
  { ms: 1000, ru: ['секунда', 'секунды', 'секунд'], en: ['second', 'seconds'] },
];

function unitText(n: number, unit: (typeof UNITS)[number], lang: Lang) {
  return `${n} ${lang === 'ru' ? ruForm(n, unit.ru) : n === 1 ? unit.en[0] : unit.en[1]}`;
}

export function formatDuration(ms: number | null | undefined, lang: Lang = 'ru', millisecondWord?: string): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms) || ms < 0) return '';
  const msWord = millisecondWord ?? (lang === 'ru' ? 'миллисекунда' : 'millisecond');
  if (ms < 1000) return `${Math.floor(ms)} ${msWord}`;
  let rest = Math.floor(ms);
  const parts: string[] = [];
  for (const unit of UNITS) {
    const n = Math.floor(rest / unit.ms);
    rest -= n * unit.ms;
    if (n > 0) parts.push(unitText(n, unit, lang));
  }
  return parts.length > 0 ? parts.join(' ') : `0 ${msWord}`;
}

export function percentageColor(percent: number): 'red' | 'yellow' | 'green' {
  if (percent >= 80) return 'red';
  if (percent >= 60) return 'yellow';
  return 'green';
}

const TAG_COLORS: Record<string, 'green' | 'red' | 'white' | 'yellow' | 'blue'> = {
  STABLE: 'green',
  DONE: 'green',
  READY: 'green',
  ERROR: 'red',
  FAILED: 'red',
  DEAD: 'red',
  BURIED: 'red',
  EMPTY: 'white',
  UNASSIGNED: 'white',
  UNRESPONSIVE: 'white',
  UNKNOWN: 'white',
  PAUSED: 'yellow',
  CANCELED: 'yellow',
  DELAYED: 'yellow',
  STARTED: 'blue',
  RUNNING: 'blue',
  TAKEN: 'blue',
};

export function tagColor(text: string | null | undefined): 'green' | 'red' | 'white' | 'yellow' | 'blue' | 'grey' {
  return (text && TAG_COLORS[text]) || 'grey';
}

export const DATE_TIME_FORMAT = 'DD.MM.YYYY HH:mm:ss';
export const MISSING_VALUE = '—';
export const DEFAULT_SEARCH_DEPTH = '5000';

function pad(n: number) {
  return String(n).padStart(2, '0');
}

// "dd.MM.yyyy HH:mm:ss" in local time; the missing-value mark for an invalid date.
export function formatDateTime(value: string | number | Date | null | undefined): string {
  if (value === null || value === undefined || value === '') return MISSING_VALUE;
  const d = value instanceof Date ? value : new Date(value);
  if (Number.isNaN(d.getTime())) return MISSING_VALUE;
  return `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.${d.getFullYear()} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

// Texts entered in forms are trimmed at every depth before they are sent.
export function trimDeep<T>(value: T): T {
  if (typeof value === 'string') return value.trim() as T;
  if (Array.isArray(value)) return value.map(trimDeep) as T;
  if (value && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, trimDeep(v)])) as T;
  }
  return value;
}

export function withoutSnapshot(version: string | undefined): string | undefined {
  return version?.replace(/-SNAPSHOT$/, '');
}
