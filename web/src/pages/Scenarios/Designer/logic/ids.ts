// Node identifiers.

const HEX = '0123456789abcdef';

function randomBytes(n: number): Uint8Array {
  const bytes = new Uint8Array(n);
  crypto.getRandomValues(bytes);
  return bytes;
}

// A random version-4 identifier (8-4-4-4-12 hexadecimal digits) whose first character is a letter
// from a to f, so that it can serve where a name must not start with a digit.
export function newNodeId(): string {
  const b = randomBytes(17);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b.subarray(0, 16), (x) => HEX[x >> 4] + HEX[x & 15]).join('');
  const id = `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
  return 'abcdef'[b[16] % 6] + id.slice(1);
}

// The id of a sub-process made by grouping.
export function newGroupId(): string {
  const b = randomBytes(2);
  return `SUB_PROCESS_${((b[0] << 8) | b[1]) % 10000}`;
}

export const NODE_ID_PATTERN = /^[a-f][0-9a-f]{7}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
