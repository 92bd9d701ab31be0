import { describe, expect, it } from 'vitest';
import {
  applyKsqlEvent,
  canCreateSubject,
  otherLevels,
  parseConfig,
  pluginsOfType,
  readKsqlEvent,
  recordName,
  rowsMatching,
  schemaDisplay,
  shownGroups,
  stateKey,
  subjectName,
  withoutEmpty,
  withPluginClass,
} from './ecoLogic';

describe('Schema Registry rules', () => {
  it.each([
    ['{\n  "type": "record",\n  "name": "Order"\n}', 'AVRO', 'Order'],
    ['{\n "name" : "A",\n "fields": [{\n  "name": "inner"}]}', 'AVRO', 'A'],
    ['{\n  "title": "User"\n}', 'JSON', 'User'],
    ['{"title": "Inline"}', 'JSON', ''],
    ['syntax = "proto3";\nmessage Event {\n}', 'PROTOBUF', 'Event'],
    ['{"type": "object"}', 'JSON', ''],
  ])('record name of %s (%s)', (schema, type, name) => expect(recordName(schema, type)).toBe(name));
  it.each([
    [{ strategy: 'Topic Name', topic: 't', part: 'key' as const }, 't-key'],
    [{ strategy: 'Topic Name', topic: 't' }, 't-value'],
    [{ strategy: 'Topic + Record Name', topic: 't', record: 'R' }, 't-R'],
    [{ strategy: 'Record Name', record: 'R' }, 'R'],
    [{ strategy: 'Custom', custom: ' mine ' }, 'mine'],
  ])('subject name %j', (f, name) => expect(subjectName(f)).toBe(name));
  it('needs a schema and what the strategy takes', () => {
    expect(canCreateSubject({ strategy: 'Record Name', schema: '{}', record: '' })).toBe(false);
    expect(canCreateSubject({ strategy: 'Record Name', schema: '{}', record: 'R' })).toBe(true);
    expect(canCreateSubject({ strategy: 'Topic Name', schema: '{}' })).toBe(false);
    expect(canCreateSubject({ strategy: 'Custom', schema: ' ', custom: 'x' })).toBe(false);
  });
  it('shows PROTOBUF as stored and re-indents AVRO and JSON', () => {
    expect(schemaDisplay('message A {\n}', 'PROTOBUF')).toBe('message A {\n}');
    expect(schemaDisplay('{"a":1}', 'AVRO')).toBe('{\n  "a": 1\n}');
    expect(schemaDisplay('', 'JSON')).toBe('{}');
  });
  it('never offers the current compatibility level', () => {
    expect(otherLevels('FULL')).toHaveLength(6);
    expect(otherLevels('FULL')).not.toContain('FULL');
  });
});

describe('Kafka Connect rules', () => {
  it('keeps the plugin class, drops empty values, and reads only objects', () => {
    expect(withPluginClass({ 'connector.class': 'x', a: '1' }, 'P')['connector.class']).toBe('P');
    expect(withoutEmpty({ a: '', b: 'v' })).toEqual({ b: 'v' });
    expect(parseConfig('[1]')).toBeUndefined();
    expect(parseConfig('{')).toBeUndefined();
    expect(parseConfig('{"n": 2}')).toEqual({ n: '2' });
  });
  it('lists the plugins of a type by class without regard to case, groups reversed', () => {
    const plugins = [
      { className: 'demo.FileSink', type: 'SINK' },
      { className: 'demo.Src', type: 'SOURCE' },
    ];
    expect(pluginsOfType(plugins, 'SINK', 'FILE').map((p) => p.className)).toEqual(['demo.FileSink']);
    expect(pluginsOfType(plugins, 'SOURCE', 'file')).toEqual([]);
    expect(shownGroups([{ group: 'a' }, { group: 'b' }]).map((g) => g.group)).toEqual(['b', 'a']);
  });
});

describe('ksqlDB rules', () => {
  it('maps rows to the header by position; a row before any header has no columns', () => {
    let table = applyKsqlEvent({ columns: [], rows: [] }, { kind: 'row', values: [1] });
    expect(table.rows).toEqual([{}]);
    table = applyKsqlEvent(table, readKsqlEvent('{"message":{"type":"HEADER","columnNames":["A","B"]}}') as never);
    expect(table.rows).toEqual([]);
    table = applyKsqlEvent(
      table,
      readKsqlEvent('{"message":{"type":"QUERY_RESULT","row":{"columns":[1,"x"]}}}') as never,
    );
    expect(table.rows).toEqual([{ A: 1, B: 'x' }]);
  });
  it('reads a topic error and refuses text that does not parse', () => {
    expect(readKsqlEvent('{"topicError":"gone"}')).toEqual({ kind: 'error', text: 'gone' });
    expect(readKsqlEvent('nope').kind).toBe('unparsed');
  });
  it('labels unknown states and filters detail rows without regard to case', () => {
    expect([stateKey('PAUSED'), stateKey('WEIRD'), stateKey(undefined)]).toEqual(['PAUSED', 'UNKNOWN', 'UNKNOWN']);
    expect(
      rowsMatching(
        [
          { name: 'ID', type: 'INT' },
          { name: 'x', type: 'STRING' },
        ],
        'str',
        ['name', 'type'],
      ),
    ).toEqual([{ name: 'x', type: 'STRING' }]);
  });
});
