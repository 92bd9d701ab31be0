import { describe, expect, it } from 'vitest';
import {
  addRow,
  canAddRow,
  chooseKey,
  deleteRow,
  initialRows,
  itemTitles,
  keysFor,
  numberInput,
  rowNumber,
  yesNoInput,
  type EditorRow,
} from './paramEditorLogic';

const KEYS = ['maxAge', 'denyDelete', 'sources', 'description'];

describe('typed parameter editor', () => {
  it('starts with one row per member holding a value, name and description aside', () => {
    expect(
      initialRows({ name: 's', description: 'd', maxAge: '1h', denyDelete: false, sources: [] }, KEYS).map(
        (r) => r.key,
      ),
    ).toEqual(['maxAge', 'denyDelete']);
    expect(initialRows({ maxAge: '', sources: [] }, KEYS)).toEqual([{ id: 1 }]);
    expect(initialRows(undefined, KEYS)).toEqual([{ id: 1 }]);
  });

  it('offers each key to one row only and stops adding once every key is in a row', () => {
    let rows: EditorRow[] = [{ id: 1, key: 'maxAge' }];
    expect(keysFor(KEYS, rows, 2)).toEqual(['denyDelete', 'sources', 'description']);
    expect(keysFor(KEYS, rows, 1)).toEqual(KEYS);
    expect(canAddRow(KEYS, rows, false)).toBe(false);
    for (let i = 0; i < 3; i++) rows = addRow(rows);
    expect(canAddRow(KEYS, rows, true)).toBe(false);
    // Newest on top, numbered from the bottom.
    expect(rows[0].id).toBe(4);
    expect(rowNumber(rows, 0)).toBe(4);
    expect(rowNumber(rows, 3)).toBe(1);
  });

  it('a changed key or a deleted row sets the member it held to null; the last row stays', () => {
    const rows = [
      { id: 2, key: 'denyDelete' },
      { id: 1, key: 'maxAge' },
    ];
    const changed = chooseKey({ maxAge: '1h', denyDelete: true }, rows, 1, 'sources');
    expect(changed.value).toEqual({ maxAge: null, denyDelete: true });
    expect(changed.rows[1].key).toBe('sources');
    const removed = deleteRow({ maxAge: '1h', denyDelete: true }, rows, 2);
    expect(removed.value).toEqual({ maxAge: '1h', denyDelete: null });
    expect(deleteRow({ maxAge: '1h' }, [{ id: 1, key: 'maxAge' }], 1).rows).toHaveLength(1);
  });

  it('controls give typed values', () => {
    expect(yesNoInput('false')).toBe(false);
    expect(yesNoInput('true')).toBe(true);
    expect(numberInput('')).toBeNull();
    expect(numberInput(null)).toBeNull();
    expect(numberInput(-1)).toBe(-1);
    expect(itemTitles(3, 'Основной', 'Элемент')).toEqual(['Элемент 3', 'Элемент 2', 'Основной']);
  });
});
