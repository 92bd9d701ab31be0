// The Artemis screens' rules that hold no view: the queue creation form, the usage percentage
// tags and the parameters a send carries.
import type { LocalParameter } from '../../../redux/store';

export interface QueueCreateForm {
  name: string;
  type: string;
  durable: boolean;
  filter: string;
  maxConsumers: string;
  purgeOnNoConsumers: boolean;
  exclusive: boolean;
  groupRebalance: boolean;
  groupBuckets: string;
  groupFirstKey: string;
  lastValue: boolean;
  lastValueKey: string;
  nonDestructive: boolean;
  consumersBeforeDispatch: string;
  delayBeforeDispatch: string;
  autoDelete: boolean;
  autoDeleteDelay: string;
  autoDeleteMessageCount: string;
}

export function initialQueueForm(type = ''): QueueCreateForm {
  return {
    name: '',
    type,
    durable: true,
    filter: '',
    maxConsumers: '-1',
    purgeOnNoConsumers: false,
    exclusive: false,
    groupRebalance: false,
    groupBuckets: '-1',
    groupFirstKey: '',
    lastValue: false,
    lastValueKey: '',
    nonDestructive: false,
    consumersBeforeDispatch: '0',
    delayBeforeDispatch: '0',
    autoDelete: false,
    autoDeleteDelay: '0',
    autoDeleteMessageCount: '0',
  };
}

export const NUMBER_FIELDS = [
  'maxConsumers',
  'groupBuckets',
  'consumersBeforeDispatch',
  'delayBeforeDispatch',
  'autoDeleteDelay',
  'autoDeleteMessageCount',
] as const;

const isNumber = (text: string) => text.trim() !== '' && Number.isFinite(Number(text));

// The fields in error: the name and type are required, the limits must be numbers.
export function queueFormErrors(f: QueueCreateForm): string[] {
  const out: string[] = [];
  if (f.name.trim() === '') out.push('name');
  if (f.type.trim() === '') out.push('type');
  for (const k of NUMBER_FIELDS) if (!isNumber(f[k])) out.push(k);
  return out;
}

// The query members of the creation: the name as the queue, the type as the routing type.
export function queueCreateQuery(f: QueueCreateForm): Record<string, unknown> {
  const { name, type, ...rest } = f;
  const out: Record<string, unknown> = { queueName: name.trim(), routingType: type };
  for (const [k, v] of Object.entries(rest)) {
    out[k] = (NUMBER_FIELDS as readonly string[]).includes(k) ? Number(v) : v;
  }
  return out;
}

// The routing types an address offers for a new queue.
export function addressRoutingTypes(
  addresses: { name?: string; routingTypes?: string[] | string }[],
  name: string,
): string[] {
  const a = addresses.find((x) => x.name === name);
  const types = a?.routingTypes;
  if (Array.isArray(types)) return types;
  return typeof types === 'string'
    ? types
        .split(',')
        .map((s) => s.trim())
        .filter(Boolean)
    : [];
}

// A usage percentage: three decimals and "%", red from 80, yellow from 60, green below.
export function percentTag(value: number | null | undefined): { text: string; color: 'error' | 'warning' | 'success' } {
  const v = typeof value === 'number' && Number.isFinite(value) ? value : 0;
  const text = `${Math.round(v * 1000) / 1000}%`;
  return { text, color: v >= 80 ? 'error' : v >= 60 ? 'warning' : 'success' };
}

// The parameters a send carries: the local ones, each of value type "DEFAULT" replaced by the
// global parameter of the same key once the globals are loaded.
export function sendParams(
  local: LocalParameter[],
  globals: { key?: string; value?: LocalParameter['value'] }[] | undefined,
): LocalParameter[] {
  if (!globals) return local;
  return local.map((p) => {
    if (p.value?.type !== 'DEFAULT') return p;
    const g = globals.find((x) => x.key === p.key);
    return g ? { key: p.key, value: g.value ?? {} } : p;
  });
}
