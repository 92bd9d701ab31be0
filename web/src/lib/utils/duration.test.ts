import { describe, expect, it } from 'vitest';
import { durationMillis, isDuration, normalizeDuration, sendInterval, unitDuration } from './duration';

describe('durations', () => {
  it.each([
    '500ms',
    '2s',
    '1m',
    '1h',
    '1h30m',
    '1m5s',
    '1s250ms',
    '2S',
    'PT2S',
    'pt1h30m',
    'P1D',
    'P1DT2H3M4S',
    ' 2s ',
  ])('%j is read', (text) => expect(isDuration(text)).toBe(true));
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
  it.each([
    ['500ms', 500, '500ms', null],
    ['2s', 2000, '2s', 'PT2S'],
    ['1h30m', 5_400_000, '1h30m', 'PT1H30M'],
    ['1m5s250ms', 65_250, '1m5s250ms', null],
    ['PT90S', 90_000, '1m30s', 'PT1M30S'],
    ['P1DT1S', 86_401_000, '24h1s', 'PT24H1S'],
    ['P1M', 2_592_000_000, '720h', 'PT720H'],
    ['PT0S', 0, '0s', 'PT0S'],
  ])('%j lasts %d ms, written %j with units and %j as a wait between sends', (text, ms, units, wait) => {
    expect(durationMillis(text)).toBe(ms);
    expect(unitDuration(ms)).toBe(units);
    expect(sendInterval(text)).toBe(wait);
  });
  it.each([
    ['', undefined],
    ['  ', undefined],
    ['soon', null],
    ['2 s', null],
  ])('a wait between sends of %j is %j', (text, wait) => expect(sendInterval(text)).toBe(wait));
});
