import { describe, expect, it } from 'vitest';
import {
  findPlaceholders,
  findSqlParameters,
  formatJsonWithPlaceholders,
  isJsonWithPlaceholders,
  placeholderKind,
  resolvePlaceholder,
} from './placeholders';

describe('placeholders', () => {
  it.each([
    ['{{id}}', ['id']],
    ['a {{ user }} b {{x}}', ['user', 'x']],
    ['{{}}', []],
    ['{{ }}', []],
    ['{{{id}}}', []],
    ['{{{id}}', []],
    ['{{id}}}', []],
    ['{{a{b}}', []],
  ])('%s holds %j', (text, names) => {
    expect(findPlaceholders(text).map((p) => p.name)).toEqual(names);
  });

  it('finds named SQL parameters but not casts', () => {
    expect(findSqlParameters('select * from t where id = :id and x::text = :_n2').map((p) => p.name)).toEqual([
      'id',
      '_n2',
    ]);
  });

  it('beautifies JSON keeping bare placeholders bare and quoted ones quoted', () => {
    expect(formatJsonWithPlaceholders('{"a":{{num}},"b":"x {{name}} y","c":[{{n}}]}')).toBe(
      '{\n  "a": {{num}},\n  "b": "x {{name}} y",\n  "c": [\n    {{n}}\n  ]\n}',
    );
  });

  it('an escaped quote does not end the string', () => {
    expect(formatJsonWithPlaceholders('{"a":"q\\"{{p}}"}')).toBe('{\n  "a": "q\\"{{p}}"\n}');
  });

  it.each([
    ['{"a": {{id}} }', true],
    ['{"a": {{id}}}', false], // a placeholder directly followed by "}" is not one
    ['[{{a}}, {{b}}]', true],
    ['  {"a": 1}  ', true],
    ['{"a": }', false],
    ['"text"', false],
    ['{{id}}', false],
  ])('JSON check of %s is %s', (text, ok) => {
    expect(isJsonWithPlaceholders(text)).toBe(ok);
  });

  const local = [
    { key: 'a', value: { type: 'DEFAULT', value: 'local-a' } },
    { key: 'b', value: { type: 'DEFAULT', value: '  ' } },
    { key: 'c', value: { type: 'DEFAULT', value: '' } },
    { key: 'g', value: { type: 'UUID', description: 'random UUID' } },
  ];
  const global = [
    { key: 'b', value: { type: 'DEFAULT', value: 'global-b' } },
    { key: 'only', value: { type: 'DEFAULT', value: 'global-only' } },
  ];
  it.each([
    ['a', { value: 'local-a', globalReference: false }],
    ['b', { value: 'global-b', globalReference: true }],
    ['c', { value: 'paramTooltip.globalNotFound', globalReference: false }],
    ['g', { value: 'random UUID', type: 'UUID' }],
    ['only', { value: 'global-only', type: 'DEFAULT', globalReference: true }],
    ['none', { value: 'paramTooltip.notDefined', found: false }],
  ])('resolves %s', (name, expected) => {
    expect(resolvePlaceholder(name, local, global)).toMatchObject(expected);
  });

  it('tells path, query and local placeholders apart', () => {
    const url = 'http://h/{{p}}?q={{q}}';
    expect(placeholderKind(url, url.indexOf('{{p}}'), 'url')).toBe('path');
    expect(placeholderKind(url, url.indexOf('{{q}}'), 'url')).toBe('query');
    expect(placeholderKind('x', 0, 'path')).toBe('path');
    expect(placeholderKind('x', 0, 'other')).toBe('local');
  });
});
