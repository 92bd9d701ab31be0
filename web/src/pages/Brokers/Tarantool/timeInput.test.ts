import { describe, expect, it } from 'vitest';
import { cleanTime, completeTime, displayTime, keyEdit, pastedTime, timeValue } from './timeInput';

// Types keys into the field from an empty working text, the caret where each edit leaves it.
function type(keys: string[], text = '', caret = 0) {
  for (const key of keys) {
    const edit = keyEdit(text, caret, caret, key);
    if (typeof edit === 'string') continue;
    ({ text, caret } = edit);
  }
  return { text, caret };
}

describe('duration texts and values', () => {
  it.each([
    [5400000000, 'microseconds', '01:30:00'],
    [459, 'seconds', '00:07:39'],
    [3723500, 'milliseconds', '01:02:03'],
    [360000, 'seconds', '100:00:00'],
    [null, 'seconds', ''],
  ] as const)('%s %s shows %s', (value, unit, text) => {
    expect(displayTime(value, unit)).toBe(text);
  });

  it.each([
    ['01:30:00', 'microseconds', 5400000000],
    ['00:07:59', 'seconds', 479],
    ['00:00:01', 'milliseconds', 1000],
    ['00:07:99', 'seconds', undefined],
    ['1:30:00', 'seconds', undefined],
    ['', 'seconds', undefined],
  ] as const)('%s in %s is %s', (text, unit, value) => {
    expect(timeValue(text, unit)).toBe(value);
  });
});

describe('keys on the working text', () => {
  it('digits fill the template from the caret and skip the colons', () => {
    expect(type(['0', '1', '3', '0'])).toEqual({ text: '01:30:00', caret: 6 });
    expect(type(['0', '0', '0', '7', '9', '9'])).toEqual({ text: '00:07:99', caret: 8 });
  });

  it('a digit at the end replaces the last position', () => {
    expect(keyEdit('00:00:00', 8, 8, '5')).toEqual({ text: '00:00:05', caret: 8 });
  });

  it.each([
    [0, 3],
    [1, 3],
    [2, 6],
    [4, 6],
    [5, 8],
    [7, 8],
  ])('":" at %i moves the caret to %i', (at, to) => {
    expect(keyEdit('12:34:56', at, at, ':')).toEqual({ text: '12:34:56', caret: to });
  });

  it('Backspace and Delete zero a digit; a selection is zeroed; the whole selection empties', () => {
    expect(keyEdit('12:34:56', 3, 3, 'Backspace')).toEqual({ text: '10:34:56', caret: 1 });
    expect(keyEdit('12:34:56', 2, 2, 'Delete')).toEqual({ text: '12:04:56', caret: 2 });
    expect(keyEdit('12:34:56', 1, 5, 'Backspace')).toEqual({ text: '10:00:56', caret: 1 });
    expect(keyEdit('12:34:56', 0, 8, 'Delete')).toEqual({ text: '', caret: 0 });
    expect(keyEdit('12:34:56', 3, 5, '9')).toEqual({ text: '12:90:56', caret: 4 });
  });

  it('navigation and modified keys behave as usual; other characters are ignored', () => {
    expect(keyEdit('12:34:56', 0, 0, 'ArrowLeft')).toBe('default');
    expect(keyEdit('12:34:56', 0, 0, 'Tab')).toBe('default');
    expect(keyEdit('12:34:56', 0, 0, 'v', true)).toBe('default');
    expect(keyEdit('12:34:56', 0, 0, 'a')).toBe('ignore');
  });
});

describe('text changed by other means, leaving and pasting', () => {
  it.each([
    ['0130', 4, '01:30', 5],
    ['013000999', 9, '01:30:00', 8],
    ['1a2:3b', 6, '12:3', 4],
    ['123:', 4, '12:3', 4],
    ['12:345:678:9', 5, '12:34:67', 5],
  ])('%s cleans to %s', (raw, caret, text, at) => {
    expect(cleanTime(raw, caret)).toEqual({ text, caret: at });
  });

  it.each([
    ['00:07:99', '00:07:59'],
    ['7', '07:00:00'],
    ['1:5', '01:05:00'],
    ['999:99:99', '99:59:59'],
    ['', ''],
  ])('leaving %s shows %s', (text, done) => {
    expect(completeTime(text)).toBe(done);
  });

  it('pasting completes a time only from text holding a digit or ":"', () => {
    expect(pastedTime('1:30')).toBe('01:30:00');
    expect(pastedTime('abc')).toBeUndefined();
  });
});
