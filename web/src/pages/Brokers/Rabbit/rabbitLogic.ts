// The RabbitMQ screens' rules that hold no view: the queue creation form per queue type and the
// binding table's column filters.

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

// A new queue starts as queues usually are: durable, shared, kept when its consumers leave, with
// no single active consumer.
export const INITIAL_QUEUE_FORM: QueueForm = {
  name: '',
  type: 'CLASSIC',
  durable: true,
  exclusive: false,
  autoDelete: false,
  xOverflow: undefined,
  xSingleActiveConsumer: false,
};

// The flags a type change sets.
export function flagsOfType(type: QueueType): Pick<QueueForm, 'exclusive' | 'durable' | 'autoDelete'> {
  if (type === 'CLASSIC') return { exclusive: false, durable: true, autoDelete: false };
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

// A queue list page after `purged` messages were purged from `queue`: the queue's count lowered by
// them (what is left are the messages delivered and not yet acknowledged). The server's own
// figures come from statistics that it gathers every few seconds, so a read right after the purge
// still gives the count from before it.
export function afterPurge<T extends { queues?: Record<string, unknown>[] }>(
  list: T | undefined,
  queue: string,
  purged: number,
): T | undefined {
  if (!list?.queues?.some((r) => r.name === queue)) return list;
  return {
    ...list,
    queues: list.queues.map((r) =>
      r.name === queue && typeof r.messagesCount === 'number'
        ? { ...r, messagesCount: Math.max(0, r.messagesCount - purged) }
        : r,
    ),
  };
}
