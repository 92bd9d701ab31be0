import { describe, expect, it } from 'vitest';
import {
  boundsForForm,
  boundsForStore,
  duplicateKeys,
  insertAt,
  nextParamKey,
  parseParams,
  renamedPairs,
  renamePlaceholders,
  startValue,
  validateParam,
  validateParams,
  valueSummary,
  wallClock,
} from './paramLogic';

describe('placeholders', () => {
  it('two placeholders of one name add one DEFAULT parameter; removing both removes it', () => {
    const once = parseParams(['{"a": "{{a}}", "b": "{{a}}"}', 'h: {{ }}'], []);
    expect(once).toEqual([{ key: 'a', value: { type: 'DEFAULT' } }]);
    expect(parseParams(['{"a": 1}'], once)).toEqual([]);
  });

  it('keeps the settings of known parameters and ignores braces inside names', () => {
    const known = [{ key: 'id', value: { type: 'RANDOM_UUID' } }];
    expect(parseParams(['{{id}} {{x{y}}', 'z'], known)).toEqual(known);
  });

  it('after param-1 is removed from the text a new insert takes param-3, never a second param-2', () => {
    const list = parseParams(
      ['{{param-2}}'],
      [
        { key: 'param-1', value: { type: 'DEFAULT' } },
        { key: 'param-2', value: { type: 'DEFAULT' } },
      ],
    );
    // the running index falls back to 2 when param-1 goes
    expect(nextParamKey(list, 2)).toBe('param-3');
    expect(nextParamKey([], 1)).toBe('param-1');
  });

  it('inserts at the cursor row and column', () => {
    expect(insertAt('ab\ncd', 2, 2, '{{p}}')).toBe('ab\nc{{p}}d');
    expect(insertAt('', 5, 9, 'x')).toBe('x');
  });

  it('renaming a to b rewrites every placeholder of a and only those', () => {
    expect(renamePlaceholders('{{a}}-{{ab}}-{{a}}', [['a', 'b']])).toBe('{{b}}-{{ab}}-{{b}}');
    // swapped at once, not one after the other
    expect(
      renamePlaceholders('{{a}}{{b}}', [
        ['a', 'b'],
        ['b', 'a'],
      ]),
    ).toBe('{{b}}{{a}}');
    expect(renamedPairs([{ key: 'a' }, { key: 'x' }], [{ key: 'b' }, { key: 'x' }])).toEqual([['a', 'b']]);
  });
});

describe('validation of a parameter list', () => {
  it.each([
    [{ key: '', value: { type: 'STRING' } }, { key: 'requiredField' }],
    [{ key: 'k', value: { type: 'NOPE' } }, { type: 'requiredField' }],
    [{ key: 'k', value: { type: 'RANDOM_REGEXP', value: '([a-z' } }, { value: 'badRegexp' }],
    [{ key: 'k', value: { type: 'RANDOM_REGEXP', value: '' } }, { value: 'requiredField' }],
    [{ key: 'k', value: { type: 'RANDOM_STRING', length: 0 } }, { length: 'lengthMin' }],
    [{ key: 'k', value: { type: 'RANDOM_STRING', length: '' } }, {}],
    [{ key: 'k', value: { type: 'RANDOM_LONG', from: 9, to: 3 } }, { from: 'fromAfterTo' }],
    [
      { key: 'k', value: { type: 'RANDOM_DATE', from: '2026-02-01T00:00:00', to: '2026-01-01T00:00:00' } },
      { from: 'fromAfterTo' },
    ],
    [
      { key: 'k', value: { type: 'RANDOM_NUMERIC', precision: 0, scale: -1 } },
      { precision: 'precisionMin', scale: 'scaleMin' },
    ],
    [
      { key: 'k', value: { type: 'EXCEL', path: 'f.xlsx' } },
      { sheet: 'requiredField', subType: 'requiredField', index: 'requiredField' },
    ],
    [
      { key: 'k', value: { type: 'REST', collectionId: 1, requestId: 0, jsonPath: ' ' } },
      { requestId: 'requiredField', jsonPath: 'requiredField' },
    ],
    [{ key: 'k', value: { type: 'RANDOM_DICTIONARY', dictionary: ['a', ''] } }, { dictionary: 'requiredField' }],
    [{ key: 'k', value: { type: 'RANDOM_UUID' } }, {}],
  ])('%j → %j', (param, errors) => {
    expect(validateParam(param as never)).toEqual(errors);
  });

  it('a key held twice, once with blanks around it, is a duplicate named once', () => {
    const list = [
      { key: 'host', value: { type: 'STRING' } },
      { key: ' host ', value: { type: 'STRING' } },
      { key: 'host', value: { type: 'STRING' } },
    ];
    expect(duplicateKeys(list)).toEqual(['host']);
    expect(validateParams(list).valid).toBe(false);
  });

  it('choosing RANDOM_NUMERIC for a STRING row drops its text value', () => {
    expect(startValue('RANDOM_NUMERIC')).toEqual({ type: 'RANDOM_NUMERIC', precision: undefined, scale: undefined });
    expect('value' in startValue('RANDOM_NUMERIC')).toBe(false);
  });
});

describe('value summary and date bounds', () => {
  it('summarizes the resolved value by type', () => {
    expect(valueSummary({ type: 'STRING', value: 'x' })).toBe('x');
    expect(valueSummary({ type: 'RANDOM_NUMERIC', precision: 5, scale: 2 })).toBe('5; 2');
    expect(valueSummary({ type: 'RANDOM_LONG', to: 7 })).toBe('7');
    expect(valueSummary({ type: 'RANDOM_UUID' })).toBeUndefined();
  });

  it('bounds are shown as written, with or without a zone, and stored as zone-less wall time', () => {
    const [zoned, plain] = boundsForForm([
      { value: { type: 'RANDOM_DATE', from: '2026-03-04T05:06:07Z', to: '2026-03-04T05:06:07+03:00' } },
      { value: { type: 'RANDOM_DATE_TIME', from: '2026-03-04T05:06:07' } },
    ]);
    for (const d of [zoned.value!.from, zoned.value!.to, plain.value!.from] as unknown as Date[]) {
      expect(wallClock(d)).toBe('2026-03-04T05:06:07');
    }
    expect(boundsForStore([zoned])[0].value).toEqual({
      type: 'RANDOM_DATE',
      from: '2026-03-04T05:06:07',
      to: '2026-03-04T05:06:07',
    });
    expect(wallClock(new Date(5, 0, 2, 3, 4, 5)).slice(4)).toBe('-01-02T03:04:05');
  });
});
