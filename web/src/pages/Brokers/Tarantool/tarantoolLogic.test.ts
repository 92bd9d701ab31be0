import { describe, expect, it } from 'vitest';
import { initialRows, itemTitles } from '../../../components/BrokerScreens/paramEditorLogic';
import {
  fieldControl,
  fieldDefsValid,
  jsonFieldValue,
  microsText,
  optionLines,
  optionsRequest,
  priText,
  queueOptionFields,
  spaceRequest,
  taskOptionFields,
  taskState,
  tupleDeleteRequest,
  tupleKey,
} from './tarantoolLogic';

describe('space creation', () => {
  it('drops empty members and puts the primary key, listed last by the editor, first', () => {
    const pk = { name: 'id', type: 'INTEGER', nullable: false };
    const a = { name: 'a', type: 'STRING', nullable: true };
    const b = { name: 'b', type: 'MAP', nullable: true };
    expect(spaceRequest({ engine: 'MEMTX', temporary: null, fieldDefs: [b, a, pk] })).toEqual({
      engine: 'MEMTX',
      fieldDefs: [pk, a, b],
    });
  });

  it('needs a name, a type and a nullable choice in every field definition', () => {
    expect(fieldDefsValid(undefined)).toBe(true);
    expect(fieldDefsValid([{ name: 'id', type: 'INTEGER', nullable: false }])).toBe(true);
    expect(fieldDefsValid([{ name: 'id', type: 'INTEGER' }])).toBe(false);
    expect(fieldDefsValid([{ name: ' ', type: 'INTEGER', nullable: false }])).toBe(false);
  });

  it('starts with one row per filled member, newest on top, or one empty row', () => {
    const newestFirst = { newestFirst: true };
    expect(initialRows({}, ['engine'], newestFirst)).toEqual([{ id: 1 }]);
    expect(
      initialRows(
        { name: 'x', engine: 'MEMTX', temporary: null, fieldDefs: [], ifNotExists: true },
        ['engine', 'temporary', 'fieldDefs', 'ifNotExists'],
        newestFirst,
      ).map((r) => r.key),
    ).toEqual(['ifNotExists', 'engine']);
    expect(itemTitles(3, 'Primary Key', 'Элемент')).toEqual(['Элемент 3', 'Элемент 2', 'Primary Key']);
  });
});

describe('tuples', () => {
  it.each([
    ['INTEGER', 'number'],
    ['UNSIGNED', 'number'],
    ['BOOLEAN', 'boolean'],
    ['MAP', 'json'],
    ['ANY', 'json'],
    ['SCALAR', 'text'],
    [undefined, 'text'],
  ])('a %s field gets a %s control', (type, control) => {
    expect(fieldControl(type)).toBe(control);
  });

  it('stores JSON text parsed, blank text as it is, and keeps the value for invalid JSON', () => {
    expect(jsonFieldValue('{"a": [1]}', null)).toEqual({ a: [1] });
    expect(jsonFieldValue('  ', 5)).toBe('  ');
    expect(jsonFieldValue('{"a":', [1])).toEqual([1]);
  });

  it('deletes through the primary index by the first field equal to the first value', () => {
    const tuple = { values: [7, 'x'], formattedValues: { name: 'x', id: 7 } };
    const key = tupleKey(tuple);
    expect(key).toEqual({ field: 'id', value: 7 });
    expect(
      tupleDeleteRequest(key!, {
        indexes: [
          { id: 1, name: 'by_name' },
          { id: 0, name: 'pk' },
        ],
      }),
    ).toEqual({
      index: 'pk',
      value: { id: 7 },
    });
    expect(tupleDeleteRequest(key!, {})).toEqual({ index: 'primary', value: { id: 7 } });
    expect(tupleKey({ values: [7], formattedValues: { id: '7' } })).toBeUndefined();
  });
});

describe('queues and tasks', () => {
  const names = (fields: { name: string }[]) => fields.map((f) => f.name).join(',');
  it.each([
    ['FIFO', 'on_task_change,temporary,if_not_exists'],
    ['UTUBE', 'on_task_change,temporary,if_not_exists,storage_mode'],
    ['FIFO_TTL', 'on_task_change,temporary,if_not_exists,pri,ttl,ttr,delay'],
    ['LIM_FIFO_TTL', 'on_task_change,temporary,if_not_exists,capacity,pri,ttl,ttr,delay,timeout'],
    ['UTUBE_TTL', 'on_task_change,temporary,if_not_exists,storage_mode,pri,ttl,ttr,delay'],
  ])('a %s queue offers %s', (type, fields) => {
    expect(names(queueOptionFields(type))).toBe(fields);
  });

  it.each([
    ['FIFO', ''],
    ['UNKNOWN', ''],
    ['UTUBE', 'utube'],
    ['FIFO_TTL', 'pri,ttl,ttr,delay'],
    ['UTUBE_TTL', 'pri,utube,ttl,ttr,delay'],
    ['LIM_FIFO_TTL', 'pri,ttl,ttr,delay,timeout'],
  ])('a task of a %s queue offers %s', (type, fields) => {
    expect(names(taskOptionFields(type))).toBe(fields);
  });

  it('sends options without empty members', () => {
    expect(optionsRequest({ on_task_change: '', temporary: false, pri: undefined, ttl: 5 })).toEqual({
      temporary: false,
      ttl: 5,
    });
  });

  it('writes durations of microseconds in words, "—" when absent, not above 0 or without a limit', () => {
    expect(microsText(65000000, 'ru')).toBe('1 минута 5 секунд');
    expect(microsText(0, 'ru')).toBe('—');
    expect(microsText(undefined, 'ru')).toBe('—');
    // The queue module's "no limit", as a number and as the exact integer the client reads.
    expect(microsText(15768000000000000, 'ru')).toBe('—');
    expect(microsText(15768000000000000n, 'ru')).toBe('—');
    expect(optionLines({ ttl: 65000000, temporary: true }, 'en')).toEqual([
      'ttl: 1 minute 5 seconds',
      'temporary: true',
    ]);
    expect(priText(0)).toBe('—');
    expect(priText(3)).toBe('3');
  });

  it.each([
    ['READY', 'ready', 'green'],
    ['TAKEN', 'taken', 'blue'],
    ['DELAYED', 'delayed', 'gold'],
    ['BURIED', 'buried', 'red'],
    ['DONE', 'done', 'green'],
    [undefined, 'unknown', 'default'],
  ])('a %s task shows %s in %s', (state, key, color) => {
    expect(taskState(state)).toEqual({ key, color });
  });
});
