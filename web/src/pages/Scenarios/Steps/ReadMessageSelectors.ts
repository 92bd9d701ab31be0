// Where a read-message step reads: the selects of each broker kind, what choosing in them writes
// into the step's queue selector, and the paged lists they offer.
import { runOperation } from '../../../components/BrokerScreens/api';

export type SelectorMember = 'topicName' | 'queueName' | 'addressName' | 'streamName' | 'groupName';

export interface QueueSelector {
  brokerName: string | null;
  brokerType: string | null;
  topicName?: string | null;
  queueName?: string | null;
  addressName?: string | null;
  streamName?: string | null;
  groupName?: string | null;
}

export interface SelectorField {
  member: SelectorMember;
  // Translation key of the select's label.
  label: string;
  // The member whose choice this select lists under; choosing there clears this one.
  under?: SelectorMember;
}

const T = 'scenarioReadStep.';

// The selects of each kind, in the order they are shown.
export const SELECTOR_FIELDS: Record<string, SelectorField[]> = {
  KAFKA: [{ member: 'topicName', label: `${T}topic` }],
  RABBITMQ: [{ member: 'queueName', label: `${T}queue` }],
  ARTEMIS: [
    { member: 'addressName', label: `${T}address` },
    { member: 'queueName', label: `${T}queue`, under: 'addressName' },
  ],
  NATS: [{ member: 'streamName', label: `${T}stream` }],
  REDIS: [
    { member: 'streamName', label: `${T}stream` },
    { member: 'groupName', label: `${T}group`, under: 'streamName' },
  ],
};

// The member whose choice completes the selection: the editors wait for it.
const FINAL: Record<string, SelectorMember> = {
  KAFKA: 'topicName',
  RABBITMQ: 'queueName',
  ARTEMIS: 'queueName',
  NATS: 'streamName',
  REDIS: 'groupName',
};

export function fieldsOf(kind: string | null | undefined): SelectorField[] {
  return (kind && SELECTOR_FIELDS[kind]) || [];
}

// Another broker: only its name and kind stay, every choice of the previous one goes.
export function chooseBroker(brokerName: string, brokerType: string | null): QueueSelector {
  return { brokerName, brokerType };
}

// A choice in one of the kind's selects; the selects listed under it are cleared.
export function chooseMember(selector: QueueSelector, member: SelectorMember, value: string | null): QueueSelector {
  const next: QueueSelector = { ...selector, [member]: value };
  for (const field of fieldsOf(selector.brokerType)) if (field.under === member) delete next[field.member];
  return next;
}

export function selectionComplete(selector: QueueSelector | null | undefined): boolean {
  const member = selector?.brokerType ? FINAL[selector.brokerType] : undefined;
  return !!member && !!selector?.[member];
}

// Whether a select can list yet: those under another wait for its choice.
export function fieldReady(selector: QueueSelector, field: SelectorField): boolean {
  return !!selector.brokerName && (!field.under || !!selector[field.under]);
}

// One page of a select's list, as the step select reads it.
export interface OptionPage {
  items: { value: string; label: string }[];
  pageCount: number;
}

const asItems = (list: string[]) => list.map((value) => ({ value, label: value }));

type Caller = (operation: string, params: Record<string, unknown>) => Promise<unknown>;

const defaultCaller: Caller = (operation, params) =>
  runOperation(operation as Parameters<typeof runOperation>[0], params);

const names = (list: unknown): string[] =>
  Array.isArray(list)
    ? list.map((item) => (item as { name?: string })?.name).filter((n): n is string => typeof n === 'string')
    : [];

const count = (answer: unknown): number => {
  const n = (answer as { pageCount?: number } | null)?.pageCount;
  return typeof n === 'number' && n > 0 ? n : 1;
};

// The page reader of one select of a selector: the list operation of the kind with the broker,
// the choice it lists under, the page, its size and the search text.
export function pageReader(
  selector: QueueSelector,
  field: SelectorField,
  caller: Caller = defaultCaller,
): (page: number, perPage: number, search: string) => Promise<OptionPage> {
  const brokerName = selector.brokerName ?? '';
  const paging = (page: number, perPage: number, search: string) => ({
    page,
    perPage,
    ...(search ? { search } : {}),
  });
  const read =
    (operation: string, member: string, params: Record<string, unknown>) =>
    async (page: number, perPage: number, search: string) => {
      const answer = (await caller(operation, { ...params, ...paging(page, perPage, search) })) as Record<
        string,
        unknown
      > | null;
      return { items: asItems(names(answer?.[member])), pageCount: count(answer) };
    };
  switch (`${selector.brokerType}.${field.member}`) {
    case 'KAFKA.topicName':
      return read('getTopics', 'topics', { clusterName: brokerName });
    case 'RABBITMQ.queueName':
      return read('getAllRabbitQueues', 'queues', { brokerName });
    case 'ARTEMIS.addressName':
      return read('getAllBrokerAddresses', 'addresses', { brokerName });
    case 'NATS.streamName':
      return read('getNatsStreams', 'items', { brokerName });
    case 'REDIS.streamName':
      return read('getRedisStreams', 'items', { brokerName });
    case 'REDIS.groupName':
      return read('getRedisGroups', 'items', { brokerName, streamName: selector.streamName ?? '' });
    case 'ARTEMIS.queueName':
      // The queues of the chosen address: its record, found by a search on its name.
      return async (_page, _perPage, search) => {
        const address = selector.addressName ?? '';
        const answer = (await caller('getAllBrokerAddresses', { brokerName, search: address })) as {
          addresses?: { name?: string; queueNames?: string[] }[];
        } | null;
        const queues = answer?.addresses?.find((a) => a.name === address)?.queueNames ?? [];
        const needle = search.toLowerCase();
        return { items: asItems(queues.filter((q) => q.toLowerCase().includes(needle))), pageCount: 1 };
      };
    default:
      return async () => ({ items: [], pageCount: 1 });
  }
}
