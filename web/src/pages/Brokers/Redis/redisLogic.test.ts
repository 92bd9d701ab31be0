import { describe, expect, it } from 'vitest';
import {
  childListsAfterKeyChange,
  childListsAfterValueAdd,
  expiration,
  valueExpiration,
  idleText,
  newKeyValid,
  pageSizeValid,
  shortKeyName,
  treeLabel,
  ttlText,
  visibleRange,
} from './redisLogic';

const TEXTS = { unknown: 'Неизвестно', unlimited: 'Неограниченно', belowHour: '<1 часа' };

describe('Redis key browser', () => {
  it.each([
    [-2, 'Неизвестно'],
    [-1, 'Неограниченно'],
    [0, '<1 часа'],
    [500, '<1 часа'],
    [3_661_000, '1 час 1 минута 1 секунда'],
    [7_200_000, '2 часа'],
    [(11 * 3600 + 22 * 60 + 5) * 1000, '11 часов 22 минуты 5 секунд'],
    [(21 * 60 + 14) * 1000, '21 минута 14 секунд'],
    [112 * 3600 * 1000, '112 часов'],
  ])('a time to live of %d ms reads %s', (ttl, text) => {
    expect(ttlText(ttl, TEXTS)).toBe(text);
  });

  it('long names are shortened to the first and the last two parts', () => {
    expect(shortKeyName('a:b:c:d:e')).toBe('a:...:d:e');
    expect(shortKeyName('a:b:c:d')).toBe('a:b:c:d');
    expect(treeLabel('users:1:name', 'users:1')).toBe('name');
    expect(treeLabel('users', null)).toBe('users');
  });

  it('the expiry of a new key holds only the entered parts, a value added is given it with units', () => {
    expect(expiration(null, 30, null)).toBe('PT30M');
    expect(expiration(1, 0, 5)).toBe('PT1H5S');
    expect(expiration(null, null, null)).toBeUndefined();
    expect([valueExpiration('PT30M'), valueExpiration('PT1H5S'), valueExpiration(undefined)]).toEqual([
      '30m',
      '1h5s',
      undefined,
    ]);
  });

  it('a change refreshes the child lists of the key parent and grandparent', () => {
    expect(childListsAfterKeyChange('a:b:c')).toEqual(['a:b', 'a']);
    expect(childListsAfterKeyChange('a:b')).toBe('*');
    expect(childListsAfterKeyChange('a')).toBe('*');
    expect(childListsAfterValueAdd('a:b:c')).toEqual(['a:b']);
    expect(childListsAfterValueAdd('a')).toBe('*');
  });

  it('the page size stays within 20 and 1000; a new key needs what its type asks', () => {
    expect([10, 20, 1000, 5000].map(pageSizeValid)).toEqual([false, true, true, false]);
    expect(newKeyValid({ name: 'k', type: 'String', value: '', field: '' })).toBe(true);
    expect(newKeyValid({ name: ' ', type: 'String', value: 'v', field: '' })).toBe(false);
    expect(newKeyValid({ name: 'k', type: 'List', value: '', field: '' })).toBe(false);
    expect(newKeyValid({ name: 'k', type: 'Hash', value: 'v', field: '' })).toBe(false);
    expect(newKeyValid({ name: 'k', type: 'Stream', value: '', field: '' })).toBe(true);
  });

  it('idle times read mm:ss and the tree renders ten rows beyond the visible ones', () => {
    expect(idleText(0)).toBe('00:00');
    expect(idleText(-5)).toBe('00:00');
    expect(idleText(65_000)).toBe('01:05');
    expect(idleText(3_725_000)).toBe('62:05');
    expect(visibleRange(0, 440, 1000, 44, 10)).toEqual({ start: 0, end: 20 });
    expect(visibleRange(4400, 440, 1000, 44, 10)).toEqual({ start: 90, end: 120 });
    expect(visibleRange(0, 440, 3, 44, 10)).toEqual({ start: 0, end: 3 });
  });
});
