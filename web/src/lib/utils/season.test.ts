import { describe, expect, it } from 'vitest';
import { LOADING_TEXTS, nextLoadingText } from '../../loading/loadingTexts';
import { isSeason, seasonDecorationOn } from './season';

describe('seasonal decoration', () => {
  it.each([
    [new Date(2025, 11, 14), false],
    [new Date(2025, 11, 15), true],
    [new Date(2026, 0, 15, 23, 59), true],
    [new Date(2026, 0, 16), false],
    [new Date(2026, 5, 1), false],
  ])('%s in season: %s', (date, expected) => {
    expect(isSeason(date)).toBe(expected);
  });

  it('is on by default in season and writes "true"; a stored "false" keeps it off', () => {
    const store = new Map<string, string>();
    const storage = {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
    };
    expect(seasonDecorationOn(storage, new Date(2025, 11, 20))).toBe(true);
    expect(store.get('isActiveNYTheme')).toBe('true');
    store.set('isActiveNYTheme', 'false');
    expect(seasonDecorationOn(storage, new Date(2025, 11, 20))).toBe(false);
    expect(seasonDecorationOn(storage, new Date(2025, 6, 1))).toBe(false);
  });
});

describe('loading texts', () => {
  it('has the 40 texts and never shows one twice in a row', () => {
    expect(LOADING_TEXTS).toHaveLength(40);
    let previous: string | null = null;
    let seed = 1;
    const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
    for (let i = 0; i < 500; i++) {
      const next = nextLoadingText(previous, random);
      expect(next).not.toBe(previous);
      previous = next;
    }
    // A draw equal to the previous text is drawn again.
    const draws = [0, 0, 0.5];
    expect(nextLoadingText(LOADING_TEXTS[0], () => draws.shift()!)).toBe(LOADING_TEXTS[20]);
  });
});
