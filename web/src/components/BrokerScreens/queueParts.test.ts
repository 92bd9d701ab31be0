import { describe, expect, it } from 'vitest';
import { listQuery, toggledFlag } from './QueueParts';

describe('list address query', () => {
  it('writes paging, switches, dropped keys and a carried search in one query', () => {
    const next = listQuery(new URLSearchParams('orderBy=X&search=old'), {
      flags: { onlyDurable: true, onlyFavorites: false },
      drop: ['orderBy'],
      search: 'c1',
    });
    expect(Object.fromEntries(next!)).toEqual({ perPage: '20', page: '1', onlyDurable: 'true', search: 'c1' });
  });
  it('changes nothing on a complete query', () => {
    expect(
      listQuery(new URLSearchParams('page=2&perPage=50&onlyDurable=true'), { flags: { onlyDurable: true } }),
    ).toBeNull();
  });
  it('flips a switch by removing a present key or adding the new value, back to page 1', () => {
    expect(toggledFlag(new URLSearchParams('page=3&onlyDurable=true'), 'onlyDurable', false).toString()).toBe('page=1');
    expect(toggledFlag(new URLSearchParams('page=3'), 'onlyDurable', true).toString()).toBe('page=1&onlyDurable=true');
  });
});
