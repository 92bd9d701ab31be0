// JSON of the backend's answers and requests without losing integers: the backend writes 64-bit
// integers (etcd lease ids, sequence numbers, unsigned fields) as JSON numbers, and a JavaScript
// number keeps only 53 bits. An integer beyond Number.MAX_SAFE_INTEGER is read as a BigInt and
// written back with every digit.

// A string a backend text cannot start with unescaped, and its form inside JSON text.
const MARK = '\u0000vorn-int:';
const MARK_IN_JSON = '\\u0000vorn-int:';

// Whether the number token is an integer that a number cannot hold exactly.
function unsafeInteger(token: string): boolean {
  if (!/^-?\d+$/.test(token)) return false;
  return !Number.isSafeInteger(Number(token));
}

// The text with every unsafe integer token (outside strings) turned into a marked string.
function markUnsafeIntegers(text: string): string {
  let out = '';
  let last = 0;
  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (ch === '"') {
      i += 1;
      while (i < text.length && text[i] !== '"') i += text[i] === '\\' ? 2 : 1;
      i += 1;
      continue;
    }
    if (ch === '-' || (ch >= '0' && ch <= '9')) {
      let j = i + 1;
      while (j < text.length && /[0-9eE+\-.]/.test(text[j])) j += 1;
      const token = text.slice(i, j);
      if (token.length > 15 && unsafeInteger(token)) {
        out += `${text.slice(last, i)}"${MARK_IN_JSON}${token}"`;
        last = j;
      }
      i = j;
      continue;
    }
    i += 1;
  }
  return last === 0 ? text : out + text.slice(last);
}

// JSON.parse, with integers beyond the safe range as BigInt.
export function parseJson(text: string): unknown {
  const marked = markUnsafeIntegers(text);
  if (marked === text) return JSON.parse(text);
  return JSON.parse(marked, (_key, value: unknown) =>
    typeof value === 'string' && value.startsWith(MARK) ? BigInt(value.slice(MARK.length)) : value,
  );
}

// JSON.stringify, with BigInt values written as JSON integers.
export function stringifyJson(value: unknown): string {
  let marked = false;
  const text = JSON.stringify(value, function (this: Record<string, unknown>, key: string, v: unknown) {
    const raw = this[key];
    if (typeof raw !== 'bigint') return v;
    marked = true;
    return `${MARK}${raw.toString()}`;
  });
  if (!marked) return text;
  // The mark's NUL is written as \u0000 inside the string.
  return text.replace(/"\\u0000vorn-int:(-?\d+)"/g, '$1');
}

type RawJson = { rawJSON?: (text: string) => unknown };

// Lets every JSON.stringify of the interface write a BigInt (which it refuses by default): as
// the integer where the browser writes raw JSON, else as its decimal text.
export function installBigIntJson(): void {
  const proto = BigInt.prototype as unknown as { toJSON?: () => unknown };
  if (proto.toJSON) return;
  const raw = (JSON as unknown as RawJson).rawJSON;
  proto.toJSON = function (this: bigint) {
    return raw ? raw(this.toString()) : this.toString();
  };
}
