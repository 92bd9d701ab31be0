// The rules each node type's data must pass before the scenario is saved as validated.
import { isDuration } from '../../../../lib/utils/duration';
import type { CanvasNode, NodeData, NodeType } from './model';

export interface Message {
  key: string;
  values?: Record<string, unknown>;
}

type Rule = (d: NodeData) => Message[];

const k = (name: string, values?: Record<string, unknown>): Message => ({
  key: `scenarioDesigner.validation.${name}`,
  ...(values ? { values } : {}),
});

const missing = (v: unknown) => v === null || v === undefined || (typeof v === 'string' && v.trim() === '');
const need = (v: unknown, m: string): Message[] => (missing(v) ? [k(m)] : []);

const TIMER_MAX = 25;

// The members of a listener's selector each broker kind uses, with the message for a missing one.
export const SELECTOR_FIELDS: Record<string, [string, string][]> = {
  KAFKA: [['topicName', 'topicRequired']],
  RABBITMQ: [['queueName', 'queueRequired']],
  ARTEMIS: [
    ['addressName', 'addressRequired'],
    ['queueName', 'queueRequired'],
  ],
  NATS: [['streamName', 'streamRequired']],
  REDIS: [
    ['streamName', 'streamRequired'],
    ['groupName', 'queueRequired'],
  ],
};

// A selector with only the members its kind uses.
export function trimSelector(sel: Record<string, unknown> | null | undefined): Record<string, unknown> {
  const s = sel ?? {};
  const fields = SELECTOR_FIELDS[String(s.brokerType ?? '')] ?? [];
  const kept = ['brokerName', 'brokerType', ...fields.map(([f]) => f)];
  return Object.fromEntries(Object.entries(s).filter(([f]) => kept.includes(f)));
}

const RULES: Partial<Record<NodeType, Rule>> = {
  SEND_MESSAGE: (d) => need(d.templateHeaderId, 'templateRequired'),
  READ_MESSAGE: (d) => {
    const sel = trimSelector(d.queueSelector as Record<string, unknown>);
    const out = [...need(sel.brokerName, 'brokerRequired'), ...need(sel.brokerType, 'brokerTypeRequired')];
    out.push(...need(d.headerRegex, 'headerRegexRequired'));
    for (const [field, m] of SELECTOR_FIELDS[String(sel.brokerType ?? '')] ?? []) out.push(...need(sel[field], m));
    return out;
  },
  SEND_SQL: (d) => [...need(d.connectionCredentialsId, 'connectionRequired'), ...need(d.sql, 'sqlRequired')],
  TIMER: (d) => {
    if (missing(d.duration)) return [k('durationRequired')];
    if (String(d.duration).length > TIMER_MAX) return [k('maxLength', { length: TIMER_MAX })];
    return isDuration(String(d.duration)) ? [] : [k('durationInvalid')];
  },
  SCRIPT: (d) => need(d.script, 'scriptRequired'),
  REST: (d) => [...need(d.collectionId, 'collectionRequired'), ...need(d.requestId, 'requestRequired')],
  SUB_SCENARIO: (d) => need(d.scenarioId, 'scenarioRequired'),
  SUB_PROCESS: () => [],
  INCLUSIVE_GATEWAY: () => [],
  EXCLUSIVE_GATEWAY: () => [],
  PARALLEL_GATEWAY: () => [],
};

const same = (a: Message, b: Message) => a.key === b.key && JSON.stringify(a.values) === JSON.stringify(b.values);

// The distinct messages of one node's data.
export function validateNode(d: NodeData): Message[] {
  const rule = RULES[d.type];
  if (!rule) {
    console.warn('Нет схемы валидации для типа ноды: ', d.type);
    return [];
  }
  const out: Message[] = [];
  // A node's time limit, when it has one, must read as a duration as well.
  const limit = typeof d.timeout === 'string' && d.timeout.trim() !== '' && !isDuration(d.timeout);
  for (const m of [...rule(d), ...(limit ? [k('timeoutInvalid')] : [])]) if (!out.some((x) => same(x, m))) out.push(m);
  return out;
}

// The messages of every invalid node, by node id.
export function validateNodes(nodes: CanvasNode[]): Record<string, Message[]> {
  const out: Record<string, Message[]> = {};
  for (const n of nodes) {
    const m = validateNode(n.data);
    if (m.length > 0) out[n.id] = m;
  }
  return out;
}
