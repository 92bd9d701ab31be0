// Start variables: the defaults of each type, the next free name and the rules a list must pass.
import type { StartVariable, StartVariableType } from './model';

export const VARIABLE_TYPES: StartVariableType[] = ['STRING', 'BOOLEAN', 'NUMBER', 'OBJECT', 'PARAM'];

export function defaultValue(type: StartVariableType): unknown {
  switch (type) {
    case 'STRING':
      return '';
    case 'BOOLEAN':
      return false;
    case 'NUMBER':
      return 0;
    case 'OBJECT':
      return [];
    default:
      return undefined;
  }
}

// "variable-" and the smallest number from 1 that no variable uses yet.
export function nextVariableName(list: StartVariable[]): string {
  const used = new Set(list.map((v) => v.name));
  let i = 1;
  while (used.has(`variable-${i}`)) i++;
  return `variable-${i}`;
}

export type VariableProblem =
  | { kind: 'name'; index: number }
  | { kind: 'type'; index: number }
  | { kind: 'value'; index: number }
  | { kind: 'duplicates'; names: string[] };

const nonEmptyText = (v: unknown) => typeof v === 'string' && v.trim() !== '';

export function valueValid(type: StartVariableType, value: unknown, nested = false): boolean {
  switch (type) {
    case 'BOOLEAN':
      return typeof value === 'boolean';
    case 'NUMBER':
      return typeof value === 'number'
        ? Number.isFinite(value)
        : typeof value === 'string' && value.trim() !== '' && !Number.isNaN(Number(value));
    case 'STRING':
    case 'PARAM':
      return nonEmptyText(value);
    case 'OBJECT':
      return !nested && Array.isArray(value) && validateVariables(value as StartVariable[], true).length === 0;
    default:
      return false;
  }
}

// Every problem of the list; empty when it may be saved.
export function validateVariables(list: StartVariable[], nested = false): VariableProblem[] {
  const out: VariableProblem[] = [];
  list.forEach((v, index) => {
    if (!nonEmptyText(v.name)) out.push({ kind: 'name', index });
    const types = nested ? VARIABLE_TYPES.filter((t) => t !== 'OBJECT') : VARIABLE_TYPES;
    if (!types.includes(v.type)) out.push({ kind: 'type', index });
    else if (!valueValid(v.type, v.value, nested)) out.push({ kind: 'value', index });
  });
  const seen = new Map<string, number>();
  for (const v of list) {
    const name = (v.name ?? '').trim();
    if (name) seen.set(name, (seen.get(name) ?? 0) + 1);
  }
  const names = [...seen].filter(([, c]) => c > 1).map(([n]) => n);
  if (names.length > 0) out.push({ kind: 'duplicates', names });
  return out;
}
