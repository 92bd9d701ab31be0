// The typed parameter editor's definitions and its row and item bookkeeping.

export type ParamKind = 'text' | 'number' | 'boolean' | 'date' | 'choice' | 'list' | 'object' | 'objectList';

export interface ParamDef {
  kind: ParamKind;
  options?: string[];
  fields?: Record<string, ParamDef>;
  itemFields?: Record<string, ParamDef>;
  // The first item of a list of objects, made when the list is empty.
  fixedFirst?: {
    label: string;
    deletable?: boolean;
    fields?: Record<string, ParamDef>;
    initial?: Record<string, unknown>;
  };
}

export interface Row {
  id: number;
  key?: string;
}

const isEmpty = (v: unknown) => v === null || v === undefined || v === '' || (Array.isArray(v) && v.length === 0);

// One row per offered member of the initial object that holds a value (name and description
// aside), newest on top; one empty row when there is none.
export function initialRows(initial: Record<string, unknown>, keys: string[], nextId: () => number): Row[] {
  const rows = Object.entries(initial)
    .filter(([k, v]) => k !== 'name' && k !== 'description' && keys.includes(k) && !isEmpty(v))
    .map(([k]) => ({ id: nextId(), key: k }))
    .reverse();
  return rows.length > 0 ? rows : [{ id: nextId() }];
}

// Item titles, top to bottom: numbered from the bottom; the bottom item is the fixed one when
// the list has one.
export function itemTitles(count: number, fixedLabel: string | undefined, word: string): string[] {
  return Array.from({ length: count }, (_, i) => {
    const n = count - i;
    return n === 1 && fixedLabel ? fixedLabel : `${word} ${n}`;
  });
}
