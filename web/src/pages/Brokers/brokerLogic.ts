// The broker records as the registration forms edit and send them, the sidebar's order, and the
// connection summary of a list item, each kind's part taken from its registration rules (which
// arrive with its form's code, see registrationArrived).
import { arrivedPage } from '../../components/common/loadPage';
import { KINDS } from '../../kinds';
import { urlLoginSummary, type Rec, type RegistrationModule } from '../../kinds/kind';
import { kindAtSegment, kindOf } from '../../kinds/lookup';

export type { Rec };

// The registration rules of a broker type, once its kind's registration code has arrived.
function rulesOf(type: unknown) {
  const code = kindOf(type as string)?.registration;
  return code && arrivedPage<RegistrationModule>(code.name)?.rules;
}

// Whether the rules of a broker type are there (a type of no kind has none to wait for).
export function registrationArrived(type: string | undefined): boolean {
  const code = kindOf(type)?.registration;
  return !code || arrivedPage(code.name) !== undefined;
}

// The kind chooser's options, in the kinds list's order.
export const kindOptions = () => KINDS.map((k) => ({ value: k.type, label: k.label }));

// A fresh form of one kind.
export function newRecord(type: string): Rec {
  return { type, ...rulesOf(type)?.fresh?.() };
}

// A stored record as the edit form starts from it.
export function editRecord(stored: Rec): Rec {
  const r: Rec = structuredClone(stored);
  const edit = rulesOf(r.type)?.edit;
  return edit ? edit(r) : r;
}

// Trims texts; drops null members, empty texts and empty objects at every depth. An empty list
// stays; inside a list, null, empty-text and empty-object items go.
export function compact(value: unknown, inList = false): unknown {
  if (typeof value === 'string') {
    const t = value.trim();
    return t === '' ? undefined : t;
  }
  if (Array.isArray(value)) return value.map((v) => compact(v, true)).filter((v) => v !== undefined);
  if (value && typeof value === 'object') {
    const out: Rec = {};
    for (const [k, v] of Object.entries(value)) {
      const c = compact(v);
      if (c !== undefined) out[k] = c;
    }
    return Object.keys(out).length === 0 ? undefined : out;
  }
  if (value === null || value === undefined) return undefined;
  void inList;
  return value;
}

// The record as it is sent (add and edit).
export function prepareRecord(form: Rec): Rec {
  const r: Rec = structuredClone(form);
  delete r.verified;
  const prepare = rulesOf(r.type)?.prepare;
  return (compact(prepare ? prepare(r) : r) as Rec | undefined) ?? {};
}

// The sidebar's entries: those named in the stored order first, by their position there, then
// the others in the list's own order. Names in the order that no broker has are ignored.
export function orderBrokers<T extends { name?: string }>(list: T[], order: string[] | undefined): T[] {
  const pos = new Map((order ?? []).map((n, i) => [n, i] as const));
  const ordered = list.filter((b) => pos.has(b.name ?? '')).sort((a, b) => pos.get(a.name!)! - pos.get(b.name!)!);
  return [...ordered, ...list.filter((b) => !pos.has(b.name ?? ''))];
}

// The names after moving the entry at `from` to the position `to`.
export function moveName(names: string[], from: number, to: number): string[] {
  const next = [...names];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

// The registration list's page, sorted by name, then kind.
export function sortByNameThenKind<T extends { name?: string; type?: string }>(list: T[]): T[] {
  return [...list].sort(
    (a, b) => (a.name ?? '').localeCompare(b.name ?? '') || (a.type ?? '').localeCompare(b.type ?? ''),
  );
}

// The connection summary of a list item: [label key, value] rows with content.
export function summaryRows(b: Rec): [string, string][] {
  const text = (v: unknown) => (v === undefined || v === null || v === '' ? undefined : String(v));
  const rows = (rulesOf(b.type)?.summary ?? urlLoginSummary)(b);
  return rows
    .map(([k, v]) => [k, text(v)] as [string, string | undefined])
    .filter((r): r is [string, string] => !!r[1]);
}

// The status light of a sidebar entry: its colour class and its tooltip's key.
export function statusLight(status: string | undefined): { className: string; key: string } {
  switch (status) {
    case 'RUNNING':
      return { className: 'is-online', key: 'brokersArea.status.running' };
    case 'ERROR':
      return { className: 'is-offline', key: 'brokersArea.status.error' };
    case 'STARTED':
      return { className: 'is-starting', key: 'brokersArea.status.started' };
    default:
      return { className: 'is-starting', key: 'brokersArea.status.created' };
  }
}

// The broker a brokers page's address names: its kind's folder and its name, the first two parts
// after /ui/brokers/.
export function brokerOfPath(pathname: string): { type: string; name: string } | undefined {
  const m = /^\/ui\/brokers\/([^/]+)\/([^/]+)/.exec(pathname);
  if (!m) return undefined;
  const kind = kindAtSegment(m[1]);
  if (!kind) return undefined;
  try {
    return { type: kind.type, name: decodeURIComponent(m[2]) };
  } catch {
    return undefined;
  }
}

// A failed verification's text: the generic line, then the reason the backend found, if any.
export const withReason = (text: string, lastError: string | undefined) =>
  [text, lastError?.trim()].filter(Boolean).join('\n');
