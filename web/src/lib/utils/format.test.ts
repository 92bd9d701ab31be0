import i18n from 'i18next';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { formatDuration, formatSize, percentageColor, tagColor, trimDeep } from './format';

describe('sizes in Russian', () => {
  it.each([
    [1023, '1023 байт'],
    [1536, '1.5 KB'],
  ])('size %s shows %s', (value, text) => {
    expect(formatSize(value)).toBe(text);
  });
  it('the exact byte count reads in bytes', () => {
    expect(formatSize(1536, 2, true)).toBe('1.5 KB (1 536 байт)');
  });
});

describe('formatters', () => {
  beforeAll(() => i18n.changeLanguage('en'));
  afterAll(() => i18n.changeLanguage('ru'));
  it.each([
    [1023, '1023 Bytes'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    ['2048', '2 KB'],
    [512, '512 Bytes'],
    [-5, '—'],
    ['abc', '—'],
    ['', '—'],
    [null, '—'],
    [undefined, '—'],
    [5 * 1024 ** 3, '5 GB'],
  ])('size %s shows %s', (value, text) => {
    expect(formatSize(value)).toBe(text);
  });

  it('the exact byte count follows grouped by thousands', () => {
    expect(formatSize(1536, 2, true)).toBe('1.5 KB (1 536 Bytes)');
  });

  it.each([
    [65000, 'ru', '1 минута 5 секунд'],
    [65000, 'en', '1 minute 5 seconds'],
    [250, 'ru', '250 миллисекунда'],
    [0, 'ru', '0 миллисекунда'],
    [3 * 3600_000 + 22 * 1000, 'ru', '3 часа 22 секунды'],
    [2 * 24 * 3600_000, 'en', '2 days'],
    [-1, 'ru', ''],
  ] as const)('duration %s ms in %s is "%s"', (ms, lang, text) => {
    expect(formatDuration(ms, lang)).toBe(text);
  });

  it.each([
    [80, 'red'],
    [79, 'yellow'],
    [60, 'yellow'],
    [59, 'green'],
  ])('load %s%% is %s', (p, color) => {
    expect(percentageColor(p)).toBe(color);
  });

  it.each([
    ['STABLE', 'green'],
    ['BURIED', 'red'],
    ['UNASSIGNED', 'white'],
    ['DELAYED', 'yellow'],
    ['TAKEN', 'blue'],
    ['HASH', 'grey'],
    ['PREPARING_REBALANCE', 'grey'],
    [undefined, 'grey'],
  ])('tag %s is %s', (text, color) => {
    expect(tagColor(text)).toBe(color);
  });

  it('trims entered texts at every depth', () => {
    expect(trimDeep({ a: ' x ', b: [' y', { c: 'z ' }], n: 1 })).toEqual({ a: 'x', b: ['y', { c: 'z' }], n: 1 });
  });
});
