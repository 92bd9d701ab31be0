import { describe, expect, it } from 'vitest';
import { dialectOf, editSql, formOf, isQuery, mappingFromMeta, patchOf } from './SendSqlLogic';

describe('SQL step rules', () => {
  it.each([
    ['jdbc:postgresql://127.0.0.1:5432/db', 'postgresql'],
    ['jdbc:mysql://h/db', 'mysql'],
    ['jdbc:sqlite:/tmp/a.db', 'sqlite'],
    ['postgres://h/db', 'sql'],
    ['', 'sql'],
  ])('the address %s gives the dialect %s', (url, dialect) => {
    expect(dialectOf(url)).toBe(dialect);
  });

  it.each([
    ['SELECT id FROM t', true],
    ['select\n  a,\n  b\nfrom t where x', true],
    ['insert into t select 1', false],
    ['select 1', false],
    ['update t set a = 1', false],
    ['SELECT * FROMAGE', false],
  ])('%j is a query: %s', (sql, query) => {
    expect(isQuery(sql)).toBe(query);
  });

  it('a run gives one switched-off, unnamed row per result column', () => {
    expect(
      mappingFromMeta([
        { columnName: 'id', columnType: 'int4' },
        { columnName: 'name', columnType: 'text' },
      ]),
    ).toEqual([
      { enabled: false, propertyName: '', columnName: 'id', columnType: 'int4' },
      { enabled: false, propertyName: '', columnName: 'name', columnType: 'text' },
    ]);
  });

  it('editing the text away from the stored one empties the mapping; back to it keeps the rows', () => {
    const stored = formOf({
      sql: 'select id from t',
      bindingRules: [{ enabled: true, propertyName: 'ids', columnName: 'id', columnType: 'int4' }],
      resultProperty: 'rows',
    });
    const edited = editSql(stored, stored, 'select id, name from t');
    expect(edited.bindingRules).toEqual([]);
    expect(edited.resultProperty).toBe('rows');
    expect(editSql(stored, stored, 'select id from t').bindingRules).toHaveLength(1);
  });

  it('saving trims the texts and stores an empty context variable as none', () => {
    expect(
      patchOf({
        sql: ' select 1 ',
        bindingRules: [{ enabled: true, propertyName: ' v ', columnName: 'c' }],
        resultProperty: '  ',
      }),
    ).toEqual({
      sql: 'select 1',
      bindingRules: [{ enabled: true, propertyName: 'v', columnName: 'c' }],
      resultProperty: null,
    });
  });
});
