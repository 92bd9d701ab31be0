// User groups: what is sent for a group, the brokers' choice tree and the filter in the query.

type Entry = unknown;

function idOf(entry: Entry, allowRecords: boolean): number | null {
  let v: unknown = entry;
  if (entry && typeof entry === 'object') {
    const o = entry as Record<string, unknown>;
    v = 'value' in o ? o.value : allowRecords && 'id' in o ? o.id : undefined;
  }
  if (typeof v === 'string') v = v.trim() === '' ? NaN : Number(v.trim());
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

// The distinct finite numbers of a list of numbers, numeric texts, records with `id` (users only)
// or options with `value`.
export function distinctIds(list: Entry[] | undefined, allowRecords: boolean): number[] {
  const out: number[] = [];
  for (const e of list ?? []) {
    const id = idOf(e, allowRecords);
    if (id !== null && !out.includes(id)) out.push(id);
  }
  return out;
}

// Drops null, empty texts and empty records at every depth (texts trimmed first).
export function dropEmpty(value: unknown): unknown {
  if (typeof value === 'string') {
    const s = value.trim();
    return s === '' ? undefined : s;
  }
  if (Array.isArray(value)) return value.map(dropEmpty).filter((v) => v !== undefined);
  if (value && typeof value === 'object') {
    const entries = Object.entries(value)
      .map(([k, v]) => [k, dropEmpty(v)] as const)
      .filter(([, v]) => v !== undefined);
    return entries.length === 0 ? undefined : Object.fromEntries(entries);
  }
  return value === null ? undefined : value;
}

export interface GroupForm {
  name?: string;
  users?: Entry[];
  brokers?: Entry[];
}

export function normalizeGroup(form: GroupForm, creating: boolean) {
  const group = {
    name: form.name?.trim() ?? '',
    users: distinctIds(form.users, true).map((id) => ({ id })),
    brokers: distinctIds(form.brokers, false),
  };
  return creating ? ((dropEmpty(group) as typeof group | undefined) ?? { name: '' }) : group;
}

export interface BrokerNode {
  title: string;
  value: string;
  children?: BrokerNode[];
}

export function brokerTree(brokers: { id?: number; name?: string; type?: string }[]): BrokerNode[] {
  const kinds = new Map<string, BrokerNode[]>();
  for (const b of brokers) {
    if (b.id === undefined || !b.type) continue;
    const list = kinds.get(b.type) ?? [];
    list.push({ title: b.name ?? String(b.id), value: String(b.id) });
    kinds.set(b.type, list);
  }
  return [...kinds.entries()].map(([kind, children]) => ({ title: kind, value: `group_${kind}`, children }));
}

// The chosen values (kind nodes and broker ids) as the set of broker ids, each once.
export function chosenBrokerIds(values: string[], tree: BrokerNode[]): number[] {
  const out: number[] = [];
  const add = (v: string) => {
    const n = Number(v);
    if (Number.isFinite(n) && n > 0 && !out.includes(n)) out.push(n);
  };
  for (const v of values) {
    const kind = tree.find((k) => k.value === v);
    if (kind) kind.children?.forEach((c) => add(c.value));
    else add(v);
  }
  return out;
}

// The summary after the visible chips: at most ten labels, then " (+N)" for the rest.
export function chosenSummary(labels: string[], total: number, allText: string): string {
  if (labels.length > 0 && labels.length === total) return allText;
  const shown = labels.slice(0, 10).join(', ');
  return labels.length > 10 ? `${shown} (+${labels.length - 10})` : shown;
}

// "Применить": positive finite ids, comma-joined, removed when none; page back to 1.
export function writeGroupFilter(params: URLSearchParams, users: number[], brokers: number[]): URLSearchParams {
  const next = new URLSearchParams(params);
  const set = (k: string, ids: number[]) => {
    const ok = ids.filter((n) => Number.isFinite(n) && n > 0);
    if (ok.length === 0) next.delete(k);
    else next.set(k, ok.join(','));
  };
  set('users', users);
  set('brokers', brokers);
  next.set('page', '1');
  return next;
}
