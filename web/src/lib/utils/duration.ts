// Durations as people write them, in the forms the backend reads: the short forms "500ms", "2s",
// "1m" and "1h" (whole numbers, combined from the largest unit down as in "1h30m") and the ISO 8601
// form ("PT2S", "P1DT2H").
const SHORT = /^(?:(\d+)h)?(?:(\d+)m(?!s))?(?:(\d+)s)?(?:(\d+)ms)?$/i;
const ISO = /^P(?:\d+Y)?(?:\d+M)?(?:\d+W)?(?:\d+D)?(?:T(?:\d+H)?(?:\d+M)?(?:\d+S)?)?$/i;

// The text as it is shown and stored: the ISO form in capitals, a short form in small letters.
export const normalizeDuration = (text: string) => (/^\s*p/i.test(text) ? text.toUpperCase() : text.toLowerCase());

// Whether the backend reads the text as a duration.
export function isDuration(text: string | null | undefined): boolean {
  const v = (text ?? '').trim();
  if (ISO.test(v)) return true;
  const m = SHORT.exec(v);
  return m !== null && m.slice(1).some((part) => part !== undefined);
}
