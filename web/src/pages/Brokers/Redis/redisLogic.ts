// The Redis screens' rules: time-to-live texts, shortened key names, the expiry of a new key, the
// key lists a change refreshes, idle times and the key browser's page size.
import { durationMillis, unitDuration } from '../../../lib/utils/duration';

// Russian forms: the first for a last digit 1, the second for 2 to 4, the third for the rest and
// for 11 to 19.
function ruForm(n: number, forms: [string, string, string]): string {
  const mod100 = n % 100;
  if (mod100 >= 11 && mod100 <= 19) return forms[2];
  const mod10 = n % 10;
  if (mod10 === 1) return forms[0];
  if (mod10 >= 2 && mod10 <= 4) return forms[1];
  return forms[2];
}

export interface TtlTexts {
  unknown: string;
  unlimited: string;
  belowHour: string;
}

export function ttlText(ttl: number | null | undefined, texts: TtlTexts): string {
  if (ttl === -2 || ttl === null || ttl === undefined) return texts.unknown;
  if (ttl === -1) return texts.unlimited;
  const total = Math.floor(ttl / 1000);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  const parts: string[] = [];
  if (hours > 0) parts.push(`${hours} ${ruForm(hours, ['час', 'часа', 'часов'])}`);
  if (minutes > 0) parts.push(`${minutes} ${ruForm(minutes, ['минута', 'минуты', 'минут'])}`);
  if (seconds > 0) parts.push(`${seconds} ${ruForm(seconds, ['секунда', 'секунды', 'секунд'])}`);
  return parts.length > 0 ? parts.join(' ') : texts.belowHour;
}

// A name of more than four ":"-parts shows its first part, ":...:", and its last two parts.
export function shortKeyName(key: string): string {
  const parts = key.split(':');
  if (parts.length <= 4) return key;
  return `${parts[0]}:...:${parts[parts.length - 2]}:${parts[parts.length - 1]}`;
}

// The label of a tree item: its name without its parent's name and ":".
export function treeLabel(key: string, parent: string | null): string {
  if (parent && key.startsWith(`${parent}:`)) return key.slice(parent.length + 1);
  return key;
}

// "PT" with the entered hours, minutes and seconds; none when nothing is entered.
export function expiration(
  hours?: number | null,
  minutes?: number | null,
  seconds?: number | null,
): string | undefined {
  const part = (n: number | null | undefined, unit: string) =>
    n !== null && n !== undefined && n > 0 ? `${n}${unit}` : '';
  const text = part(hours, 'H') + part(minutes, 'M') + part(seconds, 'S');
  return text === '' ? undefined : `PT${text}`;
}

// The expiry of a value added to a list, set or hash, which those operations read written with
// units ("30m"); the key dialog gives it in the ISO form.
export function valueExpiration(iso: string | undefined): string | undefined {
  const ms = durationMillis(iso);
  return ms === undefined ? undefined : unitDuration(ms);
}

// The child lists to refresh after a key is added or deleted: its parent's and grandparent's, or
// every child list of a top-level key ("*") without a grandparent or without ":" at all.
export function childListsAfterKeyChange(key: string): string[] | '*' {
  const parts = key.split(':');
  if (parts.length < 3) return '*';
  return [parts.slice(0, -1).join(':'), parts.slice(0, -2).join(':')];
}

// After a value is added: its parent's child list, or every one for a key without ":".
export function childListsAfterValueAdd(key: string): string[] | '*' {
  const parts = key.split(':');
  if (parts.length < 2) return '*';
  return [parts.slice(0, -1).join(':')];
}

// Idle time as "mm:ss" (minutes keep counting past an hour); "00:00" when not positive.
export function idleText(ms: number | null | undefined): string {
  if (!ms || ms <= 0) return '00:00';
  const total = Math.floor(ms / 1000);
  const minutes = Math.floor(total / 60);
  const seconds = total % 60;
  return `${String(minutes).padStart(2, '0')}:${String(seconds).padStart(2, '0')}`;
}

export const KEY_PAGE_MIN = 20;
export const KEY_PAGE_MAX = 1000;
export const KEY_PAGE_DEFAULT = 100;

export function pageSizeValid(n: number | null | undefined): boolean {
  return typeof n === 'number' && n >= KEY_PAGE_MIN && n <= KEY_PAGE_MAX;
}

// The key types a new key may have, with what their dialog asks.
export const KEY_TYPES = ['String', 'List', 'Set', 'Zset', 'Hash', 'Stream'] as const;
export type KeyType = (typeof KEY_TYPES)[number];

export interface NewKey {
  name: string;
  type: KeyType;
  value: string;
  field: string;
}

export function newKeyValid(k: NewKey): boolean {
  if (k.name.trim() === '') return false;
  if (k.type === 'Hash' && k.field.trim() === '') return false;
  if (['List', 'Set', 'Zset', 'Hash'].includes(k.type) && k.value === '') return false;
  return true;
}

// The virtual list's window: the items to render for a scroll position.
export function visibleRange(
  scrollTop: number,
  height: number,
  count: number,
  itemHeight: number,
  overscan: number,
): { start: number; end: number } {
  const start = Math.max(0, Math.floor(scrollTop / itemHeight) - overscan);
  const end = Math.min(count, Math.ceil((scrollTop + height) / itemHeight) + overscan);
  return { start, end };
}
