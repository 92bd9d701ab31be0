import { describe, expect, it } from 'vitest';
import { listQuery, reviewText, serverPage, switchedMembers, toggledFlag } from './QueueParts';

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

describe('request members of the list switches', () => {
  const switches = [
    { key: 'onlyNotEmpty', member: 'notEmpty' },
    { key: 'onlyManagements', member: 'showManagements', label: 'Только управление' },
    { key: 'onlyFavorites', member: 'onlyFavorites' },
  ];
  it.each([
    ['none on', '', {}],
    ['one on, under its own member', 'onlyManagements=true', { showManagements: true }],
    ['a key set to false is off', 'onlyNotEmpty=false&onlyFavorites=true', { onlyFavorites: true }],
  ])('%s', (_, query, on) => {
    const params = new URLSearchParams(query);
    const members = switchedMembers(switches, (k) => (params.get(k) === 'true' ? true : undefined));
    expect(Object.fromEntries(Object.entries(members).filter(([, v]) => v !== undefined))).toEqual(on);
  });
});

describe('server-paged answers and reviews', () => {
  it.each([
    [
      'an answer with rows',
      { data: { queues: [{ name: 'q' }], pageCount: 3 }, isLoading: false },
      [{ name: 'q' }],
      3,
      false,
    ],
    ['an answer without the member', { data: { pageCount: 1 }, isLoading: false }, [], 1, false],
    ['no answer yet', { data: undefined, isLoading: true }, [], undefined, true],
  ])('%s', (_, list, rows, pageCount, loading) => {
    expect(serverPage(list, 'queues')).toEqual({ serverSide: true, rows, pageCount, loading });
  });
  it('reads a review member as text, none where it has no value', () => {
    const n = reviewText({ count: 0, name: 'b', empty: null });
    expect([n('count'), n('name'), n('empty'), n('missing')]).toEqual(['0', 'b', undefined, undefined]);
  });
});
