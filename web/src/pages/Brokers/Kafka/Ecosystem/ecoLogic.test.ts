import { describe, expect, it } from 'vitest';
import {
  canCreateSubject,
  otherLevels,
  parseConfig,
  pluginsOfType,
  queryError,
  queryTable,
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
  it('maps row values to the named columns by position', () => {
    expect(
      queryTable({
        columns: [{ columnName: 'PAGE' }, { columnName: 'VIEWS' }],
        rows: [{ values: ['/home', '12'] }, { values: ['/cart'] }],
      }),
    ).toEqual({
      columns: ['PAGE', 'VIEWS'],
      rows: [
        { PAGE: '/home', VIEWS: '12' },
        { PAGE: '/cart', VIEWS: undefined },
      ],
    });
    expect(queryTable({ columns: [{}], rows: [{ values: [1] }] })).toEqual({ columns: ['#1'], rows: [{ '#1': 1 }] });
    expect(queryTable(undefined)).toEqual({ columns: [], rows: [] });
  });
  it.each([
    ['{"@type":"statement_error","message":"MISSING does not exist."}', 'MISSING does not exist.'],
    ['{"error_code":40001}', '{"error_code":40001}'],
    ['upstream closed', 'upstream closed'],
    [undefined, undefined],
  ])('the error of the answer %j reads %j', (error, text) => expect(queryError(error)).toBe(text));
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
