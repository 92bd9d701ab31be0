import { describe, expect, it } from 'vitest';
import {
  goToPageTarget,
  pageCount,
  pageRows,
  pageSizeOptions,
  readTableQuery,
  sortRows,
  withFilter,
  withoutKeys,
  writeTableQuery,
} from './tableState';

describe('address-bound list state', () => {
  it('45 rows at 20 a page make 3 pages, the last with 5 rows', () => {
    const rows = Array.from({ length: 45 }, (_, i) => i);
    expect(pageCount(rows.length, 20)).toBe(3);
    expect(pageRows(rows, 3, 20)).toHaveLength(5);
  });

  it('reads defaults, and the sort direction without regard to case', () => {
    expect(readTableQuery(new URLSearchParams(''))).toEqual({
      page: 1,
      perPage: 20,
      sortBy: null,
      sortDirection: null,
    });
    expect(readTableQuery(new URLSearchParams('page=2&perPage=50&sortBy=name&sortDirection=desc'))).toEqual({
      page: 2,
      perPage: 50,
      sortBy: 'name',
      sortDirection: 'DESC',
    });
    expect(readTableQuery(new URLSearchParams('page=-3&perPage=x')).page).toBe(1);
  });

  it('writing a sort puts both members in the address; clearing removes both', () => {
    const sorted = writeTableQuery(new URLSearchParams('page=2'), { sortBy: 'size', sortDirection: 'ASC' });
    expect(sorted.toString()).toBe('page=2&sortBy=size&sortDirection=ASC');
    expect(readTableQuery(sorted)).toMatchObject({ sortBy: 'size', sortDirection: 'ASC' });
    expect(writeTableQuery(sorted, { sortBy: null, sortDirection: null }).toString()).toBe('page=2');
  });

  it('a changed search returns to page 1', () => {
    expect(withFilter(new URLSearchParams('page=4'), 'search', 'abc').toString()).toBe('page=1&search=abc');
  });

  it.each([
    ['a=1&b=2&c=3', ['a', 'b'], {}, 'c=3'],
    ['a=1&page=4', ['a', 'missing'], { page: '1' }, 'page=1'],
    ['seekType=TIMESTAMP&from=5&perPage=20', ['from'], { seekType: 'OFFSET' }, 'seekType=OFFSET&perPage=20'],
    ['', ['a'], { page: '1' }, 'page=1'],
  ])('clearing %s of %j with %j leaves %s', (query, keys, set, expected) => {
    const params = new URLSearchParams(query);
    expect(withoutKeys(params, keys, set).toString()).toBe(expected);
    expect(params.toString()).toBe(query);
  });

  it('sorts numbers as numbers and texts naturally', () => {
    const rows = [
      { n: 10, s: 'b2' },
      { n: 9, s: 'b10' },
      { n: 100, s: 'a' },
    ];
    expect(sortRows(rows, 'n', 'ASC').map((r) => r.n)).toEqual([9, 10, 100]);
    expect(sortRows(rows, 's', 'DESC').map((r) => r.s)).toEqual(['b10', 'b2', 'a']);
    expect(sortRows(rows, null, null)).toBe(rows);
  });

  it.each([
    ['7', 3, 3],
    ['2', 3, 2],
    ['', 3, 1],
    ['0', 3, 1],
  ])('go to page %s of %s goes to %s', (entry, count, page) => {
    expect(goToPageTarget(entry, count)).toBe(page);
  });

  it('adds a current page size that is not offered, in order', () => {
    expect(pageSizeOptions([5, 10, 15, 20, 25], 12)).toEqual([5, 10, 12, 15, 20, 25]);
    expect(pageSizeOptions([5, 10], 10)).toEqual([5, 10]);
  });
});
