// The typed parameter editor's model: which members of a form object it shows as rows, which keys
// each row may still choose, and how a control's input becomes the member's value.

export type ParamKind = 'text' | 'number' | 'boolean' | 'date' | 'choice' | 'list' | 'object' | 'objectList';

export interface ParamDef {
  kind: ParamKind;
  options?: string[];
  // Named sub-fields of an object, or the fields of each item of a list of objects.
  fields?: Record<string, ParamDef>;
  // A fixed first item of a list of objects, made when the list shows empty (with `initial`).
  firstItem?: {
    label: string;
    deletable?: boolean;
    fields?: Record<string, ParamDef>;
    initial?: Record<string, unknown>;
  };
}

export interface EditorRow {
  id: number;
  key?: string;
}

const SKIPPED = new Set(['name', 'description']);

function isEmpty(value: unknown): boolean {
  return value === null || value === undefined || value === '' || (Array.isArray(value) && value.length === 0);
}

// One row per member of the initial object that holds a value (its name and description aside),
// offered keys only, in the keys' order or, `newestFirst`, the last key on top; one empty row when
// there are none.
export function initialRows(
  initial: Record<string, unknown> | undefined,
  keys: string[],
  { newestFirst = false }: { newestFirst?: boolean } = {},
): EditorRow[] {
  const used = keys.filter((k) => !SKIPPED.has(k) && initial && !isEmpty(initial[k]));
  if (used.length === 0) return [{ id: 1 }];
  const rows = used.map((key, i) => ({ id: i + 1, key }));
  return newestFirst ? rows.reverse() : rows;
}

// The keys a row may choose: those no other row holds.
export function keysFor(keys: string[], rows: EditorRow[], rowId: number): string[] {
  const taken = new Set(rows.filter((r) => r.id !== rowId && r.key).map((r) => r.key!));
  return keys.filter((k) => !taken.has(k));
}

// "+" adds a row while the section is open and some offered key is still free for it.
export function canAddRow(keys: string[], rows: EditorRow[], open: boolean): boolean {
  return open && rows.length < keys.length;
}

// A new row goes to the top.
export function addRow(rows: EditorRow[]): EditorRow[] {
  const id = rows.reduce((m, r) => Math.max(m, r.id), 0) + 1;
  return [{ id }, ...rows];
}

// Rows are numbered from the bottom: the newest has the highest number.
export function rowNumber(rows: EditorRow[], index: number): number {
  return rows.length - index;
}

// Choosing another key, or deleting the row, sets the member the row held to null.
export function chooseKey(
  value: Record<string, unknown>,
  rows: EditorRow[],
  rowId: number,
  key: string | undefined,
): { rows: EditorRow[]; value: Record<string, unknown> } {
  const previous = rows.find((r) => r.id === rowId)?.key;
  const next = previous && previous !== key ? { ...value, [previous]: null } : value;
  return { rows: rows.map((r) => (r.id === rowId ? { ...r, key } : r)), value: next };
}

export function deleteRow(
  value: Record<string, unknown>,
  rows: EditorRow[],
  rowId: number,
): { rows: EditorRow[]; value: Record<string, unknown> } {
  if (rows.length <= 1) return { rows, value };
  const previous = rows.find((r) => r.id === rowId)?.key;
  return {
    rows: rows.filter((r) => r.id !== rowId),
    value: previous ? { ...value, [previous]: null } : value,
  };
}

// A number field: emptied gives an empty value, otherwise the number.
export function numberInput(v: number | string | null | undefined): number | null {
  if (v === null || v === undefined || v === '') return null;
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) ? n : null;
}

// The yes/no choice stores a boolean, never its text.
export function yesNoInput(v: 'true' | 'false' | boolean | undefined | null): boolean | null {
  if (v === true || v === 'true') return true;
  if (v === false || v === 'false') return false;
  return null;
}

// Items of a list of objects are titled from the bottom as well; a fixed first item by its label.
export function itemTitles(count: number, fixedLabel: string | undefined, word: string): string[] {
  return Array.from({ length: count }, (_, i) => {
    if (fixedLabel && i === count - 1) return fixedLabel;
    return `${word} ${count - i}`;
  });
}
