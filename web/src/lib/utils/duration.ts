// Durations as people write them, in the forms the backend reads: the short forms "500ms", "2s",
// "1m" and "1h" (whole numbers, combined from the largest unit down as in "1h30m") and the ISO 8601
// form ("PT2S", "P1DT2H"; a year counts 365 days, a month 30). Each field reads what is typed into
// milliseconds and hands the backend the form that field's operation reads.

// The two forms for whole numbers, or for numbers with a fraction ("PT1.5S") where a field takes them.
const forms = (n: string) => ({
  short: new RegExp(`^(?:(${n})h)?(?:(${n})m(?!s))?(?:(${n})s)?(?:(${n})ms)?$`, 'i'),
  iso: new RegExp(`^P(?:(${n})Y)?(?:(${n})M)?(?:(${n})W)?(?:(${n})D)?(?:T(?:(${n})H)?(?:(${n})M)?(?:(${n})S)?)?$`, 'i'),
});
const WHOLE = forms('\\d+');
const FRACTION = forms('\\d+(?:\\.\\d+)?');

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const SHORT_UNITS = [HOUR, MINUTE, SECOND, 1];
const ISO_UNITS = [365 * DAY, 30 * DAY, 7 * DAY, DAY, HOUR, MINUTE, SECOND];

// The text as it is shown and stored: the ISO form in capitals, a short form in small letters.
export const normalizeDuration = (text: string) => (/^\s*p/i.test(text) ? text.toUpperCase() : text.toLowerCase());

const sum = (parts: (string | undefined)[], units: number[]) =>
  parts.reduce((total, part, i) => total + (part === undefined ? 0 : Number(part) * units[i]), 0);

// The milliseconds of a duration text (whole numbers unless `fractions`), or undefined when it
// reads as none.
export function durationMillis(text: string | null | undefined, { fractions = false } = {}): number | undefined {
  const v = (text ?? '').trim();
  const { short, iso } = fractions ? FRACTION : WHOLE;
  const i = iso.exec(v);
  if (i) return Math.round(sum(i.slice(1), ISO_UNITS));
  const m = short.exec(v);
  if (m === null || m.slice(1).every((part) => part === undefined)) return undefined;
  return Math.round(sum(m.slice(1), SHORT_UNITS));
}

// Whether the backend reads the text as a duration.
export const isDuration = (text: string | null | undefined) => durationMillis(text) !== undefined;

// A duration in the ISO form of whole seconds ("PT1H30M", "PT0S"); undefined when the
// milliseconds are no whole number of seconds.
export function isoDuration(ms: number): string | undefined {
  if (ms % SECOND !== 0) return undefined;
  const h = Math.floor(ms / HOUR);
  const m = Math.floor((ms % HOUR) / MINUTE);
  const s = (ms % MINUTE) / SECOND;
  const text = (h ? `${h}H` : '') + (m ? `${m}M` : '') + (s ? `${s}S` : '');
  return `PT${text || '0S'}`;
}

// A duration written with units ("1h30m", "500ms"), the form read where a number with a unit is
// expected.
export function unitDuration(ms: number): string {
  const parts: string[] = [];
  let rest = ms;
  for (const [unit, name] of [
    [HOUR, 'h'],
    [MINUTE, 'm'],
    [SECOND, 's'],
    [1, 'ms'],
  ] as const) {
    const n = Math.floor(rest / unit);
    rest -= n * unit;
    if (n) parts.push(`${n}${name}`);
  }
  return parts.join('') || '0s';
}

// The wait between repeated sends as their operations read it, the ISO form of whole seconds:
// undefined for no wait (an empty text), null for a text refused (no duration, or a part of a
// second, which those sends cannot wait).
export function sendInterval(text: string): string | undefined | null {
  if (text.trim() === '') return undefined;
  const ms = durationMillis(text);
  return ms === undefined ? null : (isoDuration(ms) ?? null);
}

// An Ant Design form rule: an empty text passes (requiredness is a rule of its own), any other
// text must read as a duration.
export const durationRule = (message: string) => ({
  validator: (_: unknown, v: string | undefined) =>
    !v || isDuration(v) ? Promise.resolve() : Promise.reject(new Error(message)),
});
