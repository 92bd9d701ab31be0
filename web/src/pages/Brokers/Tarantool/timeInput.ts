// The duration input's text work: hours, minutes and seconds as "hh:mm:ss", edited in place by
// the keys, cleaned when changed by other means, completed when the field is left.

export type TimeUnit = 'seconds' | 'milliseconds' | 'microseconds';

const FACTOR: Record<TimeUnit, number> = { seconds: 1_000_000, milliseconds: 1000, microseconds: 1 };
export const TIME_TEMPLATE = '00:00:00';
// The digit positions of "hh:mm:ss".
const DIGITS = [0, 1, 3, 4, 6, 7];
const COMPLETE = /^\d{2}:\d{2}:\d{2}$/;

const pad = (n: number) => String(n).padStart(2, '0');

// The text shown for a value in the given unit; no value shows nothing.
export function displayTime(value: number | null | undefined, unit: TimeUnit): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '';
  const seconds = Math.floor((value * FACTOR[unit]) / 1_000_000);
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  return `${pad(h)}:${pad(m)}:${pad(seconds % 60)}`;
}

// The value of a working text: only an exact "hh:mm:ss" within 99:59:59 has one.
export function timeValue(text: string, unit: TimeUnit): number | undefined {
  if (!COMPLETE.test(text)) return undefined;
  const [h, m, s] = text.split(':').map(Number);
  if (h > 99 || m > 59 || s > 59) return undefined;
  return ((h * 3600 + m * 60 + s) * 1_000_000) / FACTOR[unit];
}

export interface Edit {
  text: string;
  caret: number;
}

const setAt = (text: string, pos: number, ch: string) => text.slice(0, pos) + ch + text.slice(pos + 1);

function zeroRange(text: string, from: number, to: number): string {
  let out = text;
  for (const p of DIGITS) if (p >= from && p < to) out = setAt(out, p, '0');
  return out;
}

// One key on the working text: the edit, 'default' for keys that behave as usual, or 'ignore'.
export function keyEdit(
  text: string,
  start: number,
  end: number,
  key: string,
  modified = false,
): Edit | 'default' | 'ignore' {
  if (modified || ['Tab', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End'].includes(key)) {
    return 'default';
  }
  const isDigit = /^\d$/.test(key);
  if (!isDigit && key !== ':' && key !== 'Backspace' && key !== 'Delete')
    return key.length === 1 ? 'ignore' : 'default';
  const whole = start === 0 && end >= text.length && text.length > 0 && end > start;
  const base = COMPLETE.test(text) ? text : TIME_TEMPLATE;
  const selected = end > start;
  if (key === 'Backspace' || key === 'Delete') {
    if (whole) return { text: '', caret: 0 };
    if (selected) return { text: zeroRange(base, start, end), caret: start };
    if (key === 'Backspace') {
      const p = [...DIGITS].reverse().find((d) => d < start);
      return p === undefined ? { text: base, caret: start } : { text: setAt(base, p, '0'), caret: p };
    }
    const p = DIGITS.find((d) => d >= start);
    return p === undefined ? { text: base, caret: start } : { text: setAt(base, p, '0'), caret: start };
  }
  if (key === ':') {
    const caret = start <= 1 ? 3 : start <= 4 ? 6 : 8;
    return { text: base, caret };
  }
  const zeroed = selected ? zeroRange(base, start, end) : base;
  const p = DIGITS.find((d) => d >= start) ?? DIGITS[DIGITS.length - 1];
  const next = DIGITS.find((d) => d > p) ?? 8;
  return { text: setAt(zeroed, p, key), caret: next };
}

// Text changed by other means: digits and ":" only, at most three groups of two digits; the
// caret stays after the same number of digits.
export function cleanTime(raw: string, caret: number): Edit {
  const digitsBefore = raw.slice(0, caret).replace(/\D/g, '').length;
  const kept = raw.replace(/[^0-9:]/g, '');
  let groups: string[];
  if (!kept.includes(':')) {
    groups = (kept.match(/\d{1,2}/g) ?? []).slice(0, 3);
  } else {
    groups = kept.split(':').slice(0, 3);
    if (groups.length >= 2 && groups[0].length > 2 && groups[1] === '') {
      groups = [groups[0].slice(0, 2), groups[0].slice(2), ...groups.slice(2)].slice(0, 3);
    }
    groups = groups.map((g) => g.slice(0, 2));
  }
  const text = groups.join(':');
  let seen = 0;
  let at = 0;
  while (at < text.length && seen < digitsBefore) {
    if (/\d/.test(text[at])) seen++;
    at++;
  }
  return { text, caret: at };
}

// Leaving the field: three groups, hours at most 99, minutes and seconds at most 59, each of two
// digits; an empty text stays empty.
export function completeTime(text: string): string {
  if (text.trim() === '') return '';
  const groups = cleanTime(text, text.length).text.split(':');
  const limits = [99, 59, 59];
  return limits
    .map((limit, i) => {
      const n = Number.parseInt(groups[i] ?? '', 10);
      return pad(Number.isFinite(n) ? Math.min(n, limit) : 0);
    })
    .join(':');
}

// Pasted text: completed as when leaving, when it holds a digit or ":".
export function pastedTime(text: string): string | undefined {
  return /[0-9:]/.test(text) ? completeTime(text) : undefined;
}
