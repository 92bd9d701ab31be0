// What the Tarantool screens compute: the space and queue requests from their forms, the tuple
// form's controls, the tuple a row deletes, the option fields of each queue type and the cells of
// the queue and task tables.
import { formatDateTime, formatDuration, MISSING_VALUE } from '../../../lib/utils/format';
import type { FieldDef, Space, Tuple } from './tarantoolApi';

type Rec = Record<string, unknown>;

// A system space's name begins with "_": it is neither deleted nor written from here.
export const isSystemSpace = (name: string | undefined) => (name ?? '').startsWith('_');

// The space creation request: members without a value dropped; the field definitions, which the
// editor lists newest first, in creation order (the primary key first).
export function spaceRequest(dto: Rec): Rec {
  const out: Rec = {};
  for (const [k, v] of Object.entries(dto)) {
    if (v === null || v === undefined) continue;
    out[k] = k === 'fieldDefs' && Array.isArray(v) && v.length > 0 ? [...v].reverse() : v;
  }
  return out;
}

export function fieldDefsValid(defs: unknown): boolean {
  if (defs === undefined || defs === null) return true;
  if (!Array.isArray(defs)) return false;
  return defs.every((d: FieldDef) => !!d && !!d.name?.trim() && !!d.type && typeof d.nullable === 'boolean');
}

export type FieldControl = 'text' | 'number' | 'boolean' | 'json';

export function fieldControl(type: string | undefined): FieldControl {
  switch (type) {
    case 'INTEGER':
    case 'NUMBER':
    case 'UNSIGNED':
      return 'number';
    case 'BOOLEAN':
      return 'boolean';
    case 'ARRAY':
    case 'MAP':
    case 'ANY':
      return 'json';
    default:
      return 'text';
  }
}

export const fieldLabel = (def: FieldDef, position: number) => (def.name ? def.name : `field_${position}`);

// A JSON field shows text as it is and anything else indented by two spaces.
export function jsonFieldText(value: unknown): string {
  if (value === null || value === undefined) return '';
  return typeof value === 'string' ? value : JSON.stringify(value, null, 2);
}

// What a JSON field stores for its text: blank text as it is, JSON parsed; other text keeps the
// stored value.
export function jsonFieldValue(text: string, previous: unknown): unknown {
  if (text.trim() === '') return text;
  try {
    return JSON.parse(text);
  } catch {
    return previous;
  }
}

// The tuple a row deletes: the first field whose formatted value is the tuple's first value.
export function tupleKey(tuple: Tuple): { field: string; value: unknown } | undefined {
  const values = tuple.values ?? [];
  if (values.length === 0) return undefined;
  const entry = Object.entries(tuple.formattedValues ?? {}).find(([, v]) => v === values[0]);
  return entry ? { field: entry[0], value: entry[1] } : undefined;
}

// The delete request for that key, through the space's primary index.
export function tupleDeleteRequest(key: { field: string; value: unknown }, space: Space | undefined) {
  const indexes = Array.isArray(space?.indexes) ? (space.indexes as { id?: number; name?: string }[]) : [];
  const primary = indexes.find((i) => i.id === 0) ?? indexes[0];
  return { index: primary?.name || 'primary', value: { [key.field]: key.value } };
}

export type OptionKind = 'text' | 'check' | 'number' | 'duration';
export interface OptionField {
  name: string;
  kind: OptionKind;
}

const F = (name: string, kind: OptionKind): OptionField => ({ name, kind });
const TTL_TYPES = ['FIFO_TTL', 'LIM_FIFO_TTL', 'UTUBE_TTL'];

// The queue form's additional parameters for a queue type, in their order.
export function queueOptionFields(type: string): OptionField[] {
  const fields = [F('on_task_change', 'text'), F('temporary', 'check'), F('if_not_exists', 'check')];
  if (type === 'UTUBE' || type === 'UTUBE_TTL') fields.push(F('storage_mode', 'text'));
  if (type === 'LIM_FIFO_TTL') fields.push(F('capacity', 'number'));
  if (TTL_TYPES.includes(type)) {
    fields.push(F('pri', 'number'), F('ttl', 'duration'), F('ttr', 'duration'), F('delay', 'number'));
    if (type === 'LIM_FIFO_TTL') fields.push(F('timeout', 'duration'));
  }
  return fields;
}

// The task form's additional parameters for the queue's type.
export function taskOptionFields(type: string | undefined): OptionField[] {
  switch (type) {
    case 'UTUBE':
      return [F('utube', 'text')];
    case 'FIFO_TTL':
      return [F('pri', 'number'), F('ttl', 'duration'), F('ttr', 'duration'), F('delay', 'number')];
    case 'UTUBE_TTL':
      return [F('pri', 'number'), F('utube', 'text'), F('ttl', 'duration'), F('ttr', 'duration'), F('delay', 'number')];
    case 'LIM_FIFO_TTL':
      return [
        F('pri', 'number'),
        F('ttl', 'duration'),
        F('ttr', 'duration'),
        F('delay', 'number'),
        F('timeout', 'duration'),
      ];
    default:
      return [];
  }
}

// The options sent: members without a value or with empty text left out.
export function optionsRequest(options: Rec | undefined): Rec {
  return Object.fromEntries(Object.entries(options ?? {}).filter(([, v]) => v !== '' && v !== null && v !== undefined));
}

type Lang = 'ru' | 'en';

// A duration of microseconds in words; nothing when missing or not above 0.
// What the queue module's time-limited drivers keep for a task without a time limit: 500 years,
// in microseconds.
const NO_LIMIT_MICROS = 500 * 365 * 86400 * 1e6;

export function microsText(value: unknown, lang: Lang): string {
  const n = typeof value === 'number' ? value : Number(value);
  if (value === null || value === undefined || !Number.isFinite(n) || n <= 0 || n >= NO_LIMIT_MICROS) {
    return MISSING_VALUE;
  }
  return formatDuration(n / 1000, lang);
}

// The hover lines of a queue's options.
export function optionLines(options: Rec | undefined, lang: Lang): string[] {
  return Object.entries(options ?? {}).map(([k, v]) => {
    const shown =
      (k === 'ttl' || k === 'ttr') && typeof v === 'number'
        ? formatDuration(v / 1000, lang)
        : typeof v === 'object' && v !== null
          ? JSON.stringify(v)
          : String(v);
    return `${k}: ${shown}`;
  });
}

export const TASK_STATES: Record<string, { key: string; color: string }> = {
  READY: { key: 'ready', color: 'green' },
  TAKEN: { key: 'taken', color: 'blue' },
  DELAYED: { key: 'delayed', color: 'gold' },
  BURIED: { key: 'buried', color: 'red' },
  DONE: { key: 'done', color: 'green' },
};

export function taskState(state: string | undefined): { key: string; color: string } {
  return (state && TASK_STATES[state]) || { key: 'unknown', color: 'default' };
}

export const priText = (pri: unknown) => (pri === null || pri === undefined || pri === 0 ? MISSING_VALUE : String(pri));

export const createdText = (created: unknown) =>
  typeof created === 'number' ? formatDateTime(created / 1000) : MISSING_VALUE;

// The queue types whose tasks carry a priority and a creation time, and those with sub-queues.
export const hasTaskDetails = (type: string | undefined) =>
  ['FIFO_TTL', 'LIM_FIFO_TTL', 'UTUBE', 'UTUBE_TTL'].includes(type ?? '');
export const hasUtube = (type: string | undefined) => type === 'UTUBE' || type === 'UTUBE_TTL';
