// Parameters: the 15 types with their start values, placeholders found, inserted and renamed in
// the watched fields, the validation of a list, the value summary and the date bounds.
import type { LocalParameter } from '../../redux/store';

export const PARAM_TYPES = [
  'STRING',
  'DEFAULT',
  'RANDOM_STRING',
  'RANDOM_UUID',
  'RANDOM_DATE',
  'RANDOM_DATE_TIME',
  'RANDOM_TIME',
  'RANDOM_NUMERIC',
  'RANDOM_REGEXP',
  'RANDOM_DICTIONARY',
  'CURRENT_DATE',
  'CURRENT_DATE_TIME',
  'RANDOM_LONG',
  'EXCEL',
  'REST',
] as const;

export type ParamType = (typeof PARAM_TYPES)[number];
export type ParamValue = LocalParameter['value'];

// The fields a type starts with when it is chosen.
export function startValue(type: ParamType): ParamValue {
  switch (type) {
    case 'STRING':
    case 'DEFAULT':
    case 'RANDOM_REGEXP':
    case 'CURRENT_DATE':
    case 'CURRENT_DATE_TIME':
      return { type, value: '' };
    case 'RANDOM_STRING':
      return { type, length: undefined };
    case 'RANDOM_DATE':
    case 'RANDOM_DATE_TIME':
    case 'RANDOM_TIME':
      return { type, format: undefined, from: undefined, to: undefined };
    case 'RANDOM_NUMERIC':
      return { type, precision: undefined, scale: undefined };
    case 'RANDOM_DICTIONARY':
      return { type, dictionary: [] };
    case 'RANDOM_LONG':
      return { type, from: undefined, to: undefined };
    case 'EXCEL':
      return {
        type,
        path: undefined,
        sheet: undefined,
        subType: undefined,
        index: undefined,
        condition: undefined,
        headers: false,
      };
    case 'REST':
      return { type, collectionId: undefined, requestId: undefined, jsonPath: undefined };
    default:
      return { type };
  }
}

// ----- placeholders in the watched fields ------------------------------------------------------

const NAMES = /\{\{([^{}]*)\}\}/g;

export function placeholderNames(text: string): string[] {
  return [...text.matchAll(NAMES)].map((m) => m[1]);
}

const ph = (key: string) => `{{${key}}}`;

// After an edit: new names become DEFAULT parameters; parameters no field mentions go.
export function parseParams(fields: string[], list: LocalParameter[]): LocalParameter[] {
  const next = [...list];
  for (const text of fields) {
    for (const name of placeholderNames(text)) {
      if (name.trim() === '' || next.some((p) => p.key === name)) continue;
      next.push({ key: name, value: { type: 'DEFAULT' } });
    }
  }
  return next.filter((p) => fields.some((text) => text.includes(ph(p.key))));
}

// "param-N": N the smallest number from the running index up that no parameter uses.
export function nextParamKey(list: { key?: string }[], from = 1): string {
  let n = Math.max(1, from);
  while (list.some((p) => p.key === `param-${n}`)) n++;
  return `param-${n}`;
}

// Puts a text at a row and column (both from 1) of a text.
export function insertAt(text: string, row: number, column: number, insert: string): string {
  const lines = text.split('\n');
  const r = Math.min(Math.max(1, row), lines.length) - 1;
  const c = Math.min(Math.max(1, column), lines[r].length + 1) - 1;
  lines[r] = lines[r].slice(0, c) + insert + lines[r].slice(c);
  return lines.join('\n');
}

export function placeholderOf(key: string): string {
  return ph(key);
}

// Every placeholder of an old key becomes one of the new key (pairs applied at once).
export function renamePlaceholders(text: string, pairs: [string, string][]): string {
  const map = new Map(pairs.filter(([a, b]) => a !== b));
  if (map.size === 0) return text;
  return text.replace(NAMES, (whole, name: string) => (map.has(name) ? ph(map.get(name)!) : whole));
}

// Old and new keys paired by position.
export function renamedPairs(before: { key?: string }[], after: { key?: string }[]): [string, string][] {
  const pairs: [string, string][] = [];
  before.forEach((p, i) => {
    const now = after[i]?.key;
    if (p.key !== undefined && now !== undefined && now !== p.key) pairs.push([p.key, now]);
  });
  return pairs;
}

// ----- validation ---------------------------------------------------------------------------

export type FieldErrors = Record<string, string>;

export interface ListValidation {
  rows: FieldErrors[];
  duplicates: string[];
  valid: boolean;
}

const unset = (v: unknown) => v === undefined || v === null || v === '';
const num = (v: unknown) => (unset(v) ? NaN : Number(v));
const whole = (v: unknown) => Number.isInteger(num(v));

export function regexpValid(text: string): boolean {
  try {
    new RegExp(text);
    return true;
  } catch {
    return false;
  }
}

function boundTime(v: unknown): number {
  if (unset(v)) return NaN;
  const d = v instanceof Date ? v : new Date(String(v));
  return d.getTime();
}

// Message keys of the validation namespace for one parameter's fields.
export function validateParam(p: { key?: string; value?: ParamValue }): FieldErrors {
  const e: FieldErrors = {};
  const v = (p.value ?? {}) as Record<string, unknown>;
  if (!p.key || p.key.trim() === '') e.key = 'requiredField';
  if (!PARAM_TYPES.includes(v.type as ParamType)) {
    e.type = 'requiredField';
    return e;
  }
  switch (v.type) {
    case 'RANDOM_REGEXP':
      if (unset(v.value)) e.value = 'requiredField';
      else if (!regexpValid(String(v.value))) e.value = 'badRegexp';
      break;
    case 'RANDOM_STRING':
      if (!unset(v.length) && (!whole(v.length) || num(v.length) < 1)) e.length = 'lengthMin';
      break;
    case 'RANDOM_LONG':
      if (!unset(v.from) && num(v.from) < 0) e.from = 'fromAfterTo';
      if (!unset(v.to) && num(v.to) < 0) e.to = 'fromAfterTo';
      if (!unset(v.from) && !unset(v.to) && num(v.from) > num(v.to)) e.from = 'fromAfterTo';
      break;
    case 'RANDOM_DATE':
    case 'RANDOM_DATE_TIME':
    case 'RANDOM_TIME':
      if (boundTime(v.from) > boundTime(v.to)) e.from = 'fromAfterTo';
      break;
    case 'RANDOM_NUMERIC':
      if (!unset(v.precision) && (!whole(v.precision) || num(v.precision) < 1)) e.precision = 'precisionMin';
      if (!unset(v.scale) && (!whole(v.scale) || num(v.scale) < 0)) e.scale = 'scaleMin';
      break;
    case 'EXCEL':
      for (const f of ['path', 'sheet', 'subType', 'index']) if (unset(v[f])) e[f] = 'requiredField';
      break;
    case 'REST':
      if (!(num(v.collectionId) > 0)) e.collectionId = 'requiredField';
      if (!(num(v.requestId) > 0)) e.requestId = 'requiredField';
      if (unset(v.jsonPath) || String(v.jsonPath).trim() === '') e.jsonPath = 'requiredField';
      break;
    case 'RANDOM_DICTIONARY':
      if (((v.dictionary as unknown[]) ?? []).some((d) => unset(d) || String(d).trim() === ''))
        e.dictionary = 'requiredField';
      break;
  }
  return e;
}

// Each duplicated key (after trimming) once, in order of first appearance.
export function duplicateKeys(list: { key?: string }[]): string[] {
  const seen = new Set<string>();
  const dup: string[] = [];
  for (const p of list) {
    const k = (p.key ?? '').trim();
    if (k === '') continue;
    if (seen.has(k) && !dup.includes(k)) dup.push(k);
    seen.add(k);
  }
  return dup;
}

export function validateParams(list: { key?: string; value?: ParamValue }[]): ListValidation {
  const rows = list.map(validateParam);
  const duplicates = duplicateKeys(list);
  return { rows, duplicates, valid: duplicates.length === 0 && rows.every((r) => Object.keys(r).length === 0) };
}

// ----- what the placeholder tooltip shows --------------------------------------------------------

function iso(v: unknown): string {
  const t = boundTime(v);
  return Number.isNaN(t) ? String(v) : new Date(t).toISOString();
}

export function valueSummary(value: ParamValue | undefined): string | undefined {
  const v = (value ?? {}) as Record<string, unknown>;
  switch (v.type) {
    case 'STRING':
    case 'DEFAULT':
      return unset(v.value) ? undefined : String(v.value);
    case 'RANDOM_DATE':
    case 'RANDOM_DATE_TIME':
    case 'RANDOM_TIME':
      return !unset(v.from) && !unset(v.to) ? `${iso(v.from)} — ${iso(v.to)}` : undefined;
    case 'RANDOM_NUMERIC':
      return !unset(v.precision) && !unset(v.scale) ? `${v.precision}; ${v.scale}` : undefined;
    case 'RANDOM_STRING':
    case 'RANDOM_LONG':
      for (const f of ['length', 'from', 'to']) if (!unset(v[f])) return String(v[f]);
      return undefined;
    default:
      return undefined;
  }
}

// ----- date bounds ----------------------------------------------------------------------------

const pad = (n: number) => String(n).padStart(2, '0');

// The zone-less local wall-clock form the bounds are stored in.
export function wallClock(d: Date): string {
  return `${String(d.getFullYear()).padStart(4, '0')}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

const WALL = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?/;

// A stored bound read for a picker: the written wall time shown as it was written, whether a zone
// (Z or an offset) follows it or not.
export function readBound(text: unknown): Date | undefined {
  if (unset(text)) return undefined;
  if (text instanceof Date) return text;
  const s = String(text).trim();
  const m = WALL.exec(s);
  if (m) {
    const [y, mo, d, h, mi, se] = m.slice(1).map((x) => Number(x ?? 0));
    const out = new Date(2000, mo - 1, d, h, mi, se);
    out.setFullYear(y);
    return out;
  }
  const t = new Date(s);
  return Number.isNaN(t.getTime()) ? undefined : t;
}

const DATE_TYPES = new Set(['RANDOM_DATE', 'RANDOM_DATE_TIME', 'RANDOM_TIME']);

// Loaded into a drawer: bounds become dates.
export function boundsForForm<T extends { value?: ParamValue }>(list: T[]): T[] {
  return list.map((p) =>
    p.value && DATE_TYPES.has(String(p.value.type))
      ? { ...p, value: { ...p.value, from: readBound(p.value.from), to: readBound(p.value.to) } }
      : p,
  );
}

// Before saving: bounds written as local wall time.
export function boundsForStore<T extends { value?: ParamValue }>(list: T[]): T[] {
  const out = (v: unknown) => {
    if (unset(v)) return undefined;
    const d = v instanceof Date ? v : readBound(v);
    return d ? wallClock(d) : undefined;
  };
  return list.map((p) =>
    p.value && DATE_TYPES.has(String(p.value.type))
      ? { ...p, value: { ...p.value, from: out(p.value.from), to: out(p.value.to) } }
      : p,
  );
}
