import { describe, expect, it } from 'vitest';
import { isDuration, normalizeDuration } from './duration';

describe('durations', () => {
  it.each(['500ms', '2s', '1m', '1h', '1h30m', '1m5s', '1s250ms', '2S', 'PT2S', 'pt1h30m', 'P1D', 'P1DT2H3M4S', ' 2s '])(
    '%j is read',
    (text) => expect(isDuration(text)).toBe(true),
  );
  it.each(['', '2', 's', '2 s', '2d', '1.5s', '2s1h', '1s1s', '-2s', '2sec', 'PT2', 'P2S', 'T2S', 'soon', undefined])(
    '%j is refused',
    (text) => expect(isDuration(text)).toBe(false),
  );
  it.each([
    ['2S', '2s'],
    ['500MS', '500ms'],
    ['pt2s', 'PT2S'],
    ['P1d', 'P1D'],
  ])('%j is kept as %j', (text, shown) => expect(normalizeDuration(text)).toBe(shown));
});
