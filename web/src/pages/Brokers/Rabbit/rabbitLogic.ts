// The RabbitMQ screens' rules that hold no view: the queue creation form per queue type, the
// binding table's column filters, the message filter and the JSON fields of the send forms.

export type QueueType = 'CLASSIC' | 'QUORUM' | 'STREAM';
export const QUEUE_TYPES: QueueType[] = ['CLASSIC', 'QUORUM', 'STREAM'];

export type ArgControl = 'number' | 'text' | 'select' | 'checkbox';

export interface QueueArgument {
  field: string;
  // The member of the creation body.
  member: string;
  label: string;
  types: QueueType[];
  control: ArgControl;
  options?: string[];
  // Order on a quorum queue and on the other types; none comes first.
  order?: { quorum?: number; other?: number };
}

const C: QueueType = 'CLASSIC';
const Q: QueueType = 'QUORUM';
const S: QueueType = 'STREAM';

// An argument named by its member ("x-max-length"): the form field "xMaxLength" and the label
// "Max length" follow from it.
function argument(
  member: string,
  types: QueueType[],
  control: ArgControl,
  more: Pick<QueueArgument, 'options' | 'order'> = {},
): QueueArgument {
  const field = member.replace(/-([a-z])/g, (_m, c: string) => c.toUpperCase());
  const words = member.replace(/^x-/, '').replace(/-/g, ' ');
  return { field, member, label: words.charAt(0).toUpperCase() + words.slice(1), types, control, ...more };
}

export const QUEUE_ARGUMENTS: QueueArgument[] = [
  argument('x-quorum-initial-group-size', [Q], 'number', { order: { quorum: 1 } }),
  argument('x-queue-leader-locator', [Q], 'select', {
    options: ['balanced', 'client-local', 'random'],
    order: { quorum: 2 },
  }),
  argument('x-delivery-limit', [Q], 'number', { order: { quorum: 3 } }),
  argument('x-message-ttl', [C, Q], 'number', { order: { quorum: 6, other: 1 } }),
  argument('x-max-length', [C, Q], 'number', { order: { quorum: 4, other: 3 } }),
  argument('x-max-age', [S], 'text'),
  argument('x-max-length-bytes', [C, Q, S], 'number', { order: { quorum: 5, other: 4 } }),
  argument('x-stream-max-segment-size-bytes', [S], 'number'),
  argument('x-stream-filter-size-bytes', [S], 'number'),
  argument('x-initial-cluster-size', [S], 'number'),
  argument('x-expires', [C, Q], 'number', { order: { quorum: 7, other: 2 } }),
  argument('x-overflow', [C, Q], 'select', {
    options: ['drop-head', 'reject-publish', 'reject-publish-dlx'],
    order: { quorum: 10, other: 5 },
  }),
  argument('x-dead-letter-exchange', [C, Q], 'text', { order: { quorum: 9, other: 6 } }),
  argument('x-dead-letter-routing-key', [C, Q], 'text', { order: { quorum: 8, other: 7 } }),
  argument('x-max-priority', [C], 'number', { order: { other: 8 } }),
  argument('x-single-active-consumer', [C, Q], 'checkbox'),
  { field: 'autoDelete', member: 'autoDelete', label: 'Autodelete', types: [S], control: 'checkbox' },
];

// The optional arguments of a type, those without an order number first (in the table's order),
// then by their order number.
export function queueArguments(type: QueueType): QueueArgument[] {
  const orderOf = (a: QueueArgument) => (type === 'QUORUM' ? a.order?.quorum : a.order?.other);
  return QUEUE_ARGUMENTS.filter((a) => a.types.includes(type))
    .map((a, i) => ({ a, i, o: orderOf(a) }))
    .sort((x, y) => (x.o ?? -1) - (y.o ?? -1) || x.i - y.i)
    .map((x) => x.a);
}

export type QueueForm = Record<string, unknown> & {
  name: string;
  type: QueueType;
  durable: boolean;
  exclusive: boolean;
  autoDelete: boolean;
};

export const INITIAL_QUEUE_FORM: QueueForm = {
  name: '',
  type: 'CLASSIC',
  durable: false,
  exclusive: true,
  autoDelete: true,
  xOverflow: undefined,
  xSingleActiveConsumer: true,
};

// The flags a type change sets.
export function flagsOfType(type: QueueType): Pick<QueueForm, 'exclusive' | 'durable' | 'autoDelete'> {
  if (type === 'CLASSIC') return { exclusive: true, durable: false, autoDelete: true };
  if (type === 'STREAM') return { exclusive: false, durable: true, autoDelete: true };
  return { exclusive: false, durable: true, autoDelete: false };
}

export interface ArgumentRow {
  key: string;
  value: string;
}

// The creation body of the chosen type: its common members, its own arguments and the extra
// rows with both key and value as properties; members without a value are left out.
export function queueBody(form: QueueForm, rows: ArgumentRow[]): Record<string, unknown> {
  if (!QUEUE_TYPES.includes(form.type)) throw new Error(`unknown queue type ${String(form.type)}`);
  const body: Record<string, unknown> = {
    type: form.type,
    durable: form.durable,
    exclusive: form.exclusive,
    autoDelete: form.autoDelete,
  };
  for (const a of queueArguments(form.type)) {
    const v = form[a.field];
    if (v === undefined || v === null || v === '') continue;
    body[a.member] =
      a.control === 'number' && typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v)) ? Number(v) : v;
  }
  const props = rows.filter((r) => r.key.trim() !== '' && r.value.trim() !== '');
  if (props.length > 0) body.properties = Object.fromEntries(props.map((r) => [r.key.trim(), r.value]));
  return Object.fromEntries(
    Object.entries(body).filter(([k, v]) => k === 'type' || (v !== null && v !== undefined && v !== '')),
  );
}

// ----- binding table filters -------------------------------------------------------------------

// The values of a filter key: the whole value URI-decoded (the raw value when that fails), split
// at commas, trimmed, without empty items.
export function readFilter(value: string | null): string[] {
  if (!value) return [];
  let text = value;
  try {
    text = decodeURIComponent(value);
  } catch {
    // kept raw
  }
  return text
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

export function writeFilter(values: string[]): string {
  return values.map((v) => encodeURIComponent(v)).join(',');
}

export interface BindingRow {
  source?: string;
  destination?: string;
}

const passes = (value: string | undefined, selected: string[]) =>
  selected.length === 0 || selected.includes((value ?? '').trim());

export function filterBindings<T extends BindingRow>(rows: T[], sources: string[], destinations: string[]): T[] {
  return rows.filter((r) => passes(r.source, sources) && passes(r.destination, destinations));
}

// The values a column filter offers: those of the rows that pass the other column's filter.
export function filterOptions<T extends BindingRow>(
  rows: T[],
  column: 'source' | 'destination',
  other: string[],
): string[] {
  const otherColumn = column === 'source' ? 'destination' : 'source';
  const values = rows.filter((r) => passes(r[otherColumn], other)).map((r) => (r[column] ?? '').trim());
  return [...new Set(values)].sort();
}

// ----- message filter --------------------------------------------------------------------------

export type FilterKind = 'DATE' | 'SIZE';

export interface MessageFilterValues {
  kind: FilterKind;
  fromDate?: Date | null;
  toDate?: Date | null;
  fromSize?: number | null;
  toSize?: number | null;
}

export type FilterErrors = Partial<Record<'fromDate' | 'toDate' | 'fromSize' | 'toSize', string>>;

// Error keys (texts under "messageFilter.errors").
export function validateMessageFilter(f: MessageFilterValues): FilterErrors {
  const e: FilterErrors = {};
  const num = (v: number | null | undefined) => (v === null || v === undefined || Number.isNaN(v) ? undefined : v);
  if (f.kind === 'SIZE') {
    const from = num(f.fromSize);
    const to = num(f.toSize);
    if (from !== undefined && from < 0) e.fromSize = 'negative';
    if (to !== undefined && to < 0) e.toSize = 'negative';
    if (from !== undefined && to !== undefined && from > to) {
      e.fromSize ??= 'fromSizeAbove';
      e.toSize ??= 'toSizeBelow';
    }
  } else if (f.fromDate && f.toDate && f.fromDate.getTime() > f.toDate.getTime()) {
    e.fromDate = 'fromDateAbove';
    e.toDate = 'toDateBelow';
  }
  return e;
}

const pad = (n: number) => String(n).padStart(2, '0');

// "dd-MM-yyyy HH:mm:ss" in local time, the form the address keeps.
export function urlDate(d: Date): string {
  return `${pad(d.getDate())}-${pad(d.getMonth() + 1)}-${d.getFullYear()} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

export function parseUrlDate(text: string | null): Date | undefined {
  const m = text?.match(/^(\d{2})-(\d{2})-(\d{4}) (\d{2}):(\d{2}):(\d{2})$/);
  if (!m) return undefined;
  const d = new Date(+m[3], +m[2] - 1, +m[1], +m[4], +m[5], +m[6]);
  return Number.isNaN(d.getTime()) ? undefined : d;
}

// The address query after "Применить": the keys of the chosen kind set (or removed when empty),
// those of the other kind removed, page 1.
export function applyMessageFilter(params: URLSearchParams, f: MessageFilterValues): URLSearchParams {
  const next = new URLSearchParams(params);
  const put = (k: string, v: string | undefined) => (v === undefined || v === '' ? next.delete(k) : next.set(k, v));
  next.set('page', '1');
  const size = (v: number | null | undefined) =>
    v === null || v === undefined || Number.isNaN(v) ? undefined : String(v);
  if (f.kind === 'DATE') {
    put('fromDate', f.fromDate ? urlDate(f.fromDate) : undefined);
    put('toDate', f.toDate ? urlDate(f.toDate) : undefined);
    next.delete('fromSize');
    next.delete('toSize');
  } else {
    put('fromSize', size(f.fromSize));
    put('toSize', size(f.toSize));
    next.delete('fromDate');
    next.delete('toDate');
  }
  return next;
}

export function clearMessageFilter(params: URLSearchParams): URLSearchParams {
  const next = new URLSearchParams(params);
  for (const k of ['fromDate', 'toDate', 'fromSize', 'toSize']) next.delete(k);
  return next;
}

// The filter members of a messages read, from the address query.
export function messageFilterParams(params: URLSearchParams): Record<string, unknown> {
  const num = (k: string) => {
    const v = params.get(k);
    return v === null || v === '' || !Number.isFinite(Number(v)) ? undefined : Number(v);
  };
  return {
    fromDate: parseUrlDate(params.get('fromDate'))?.toISOString(),
    toDate: parseUrlDate(params.get('toDate'))?.toISOString(),
    fromSize: num('fromSize'),
    toSize: num('toSize'),
  };
}

// ----- JSON fields -----------------------------------------------------------------------------

// Empty text passes; anything else must be a JSON object.
export function isJsonObjectText(text: string | undefined): boolean {
  if (text === undefined || text.trim() === '') return true;
  try {
    const v = JSON.parse(text);
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  } catch {
    return false;
  }
}

export function parseJsonObject(text: string | undefined): Record<string, unknown> | undefined {
  if (text === undefined || text.trim() === '') return {};
  return isJsonObjectText(text) ? (JSON.parse(text) as Record<string, unknown>) : undefined;
}

// Objects shown in the send forms: tab-indented JSON, "{}" when absent.
export function jsonText(value: unknown): string {
  if (value === undefined || value === null) return '{}';
  if (typeof value === 'string') {
    try {
      return JSON.stringify(JSON.parse(value), null, '\t');
    } catch {
      return value;
    }
  }
  return JSON.stringify(value, null, '\t');
}

// The failures of a send or template save, in the order of the fields.
export function sendErrors(fields: { headers?: string; properties?: string; name?: string }): string[] {
  const out: string[] = [];
  if (fields.headers !== undefined && parseJsonObject(fields.headers) === undefined) out.push('Wrong header format');
  if (fields.properties !== undefined && parseJsonObject(fields.properties) === undefined)
    out.push('Wrong properties format');
  if (fields.name !== undefined && fields.name.trim() === '') out.push('Empty name');
  return out;
}

// "|"-separated texts of the broker overview.
export function splitItems(text: string | undefined | null): string[] {
  return (text ?? '')
    .split('|')
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

// A flat configuration object as name/value rows, optionally those whose name holds `search`.
export function configRows(config: unknown, search = ''): { name: string; value: string }[] {
  if (!config || typeof config !== 'object') return [];
  return Object.entries(config as Record<string, unknown>)
    .filter(([name]) => name.includes(search))
    .map(([name, value]) => ({
      name,
      value:
        value === null || value === undefined || value === ''
          ? ''
          : typeof value === 'object'
            ? JSON.stringify(value)
            : String(value),
    }));
}
