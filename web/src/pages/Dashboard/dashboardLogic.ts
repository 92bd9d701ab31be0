// The dashboard's trees and choices: the favorite tree of the queues card, the template tree of
// the templates card, the pages a double-click opens and the texts that follow a kind.
import type { Favorite, TemplateQueue } from '../../lib/api/endpoints';
import { kafkaPaths } from '../Brokers/Kafka/paths';
import { artemisPaths } from '../Brokers/Artemis/paths';
import { rabbitPaths } from '../Brokers/Rabbit/paths';
import { redisPaths } from '../Brokers/Redis/paths';
import { natsPaths } from '../Brokers/Nats/paths';

export interface ArtemisAddress {
  name?: string;
  queueNames?: string[];
}

export type QueueRowType = 'HEAD' | 'SUBHEAD' | 'SUBSUBHEAD';

export interface QueueTreeRow {
  key: string;
  rowType: QueueRowType;
  title: string;
  brokerName: string;
  brokerType: string;
  // The favorite the row acts on: a leaf's, or an Artemis address's or Redis stream's when the
  // address or stream is itself a favorite.
  rowInfo?: Favorite;
  // Absent on a leaf; an address or stream row without favorite leaves has an empty list.
  children?: QueueTreeRow[];
}

const upper = (s?: string) => (s ?? '').toUpperCase();
const byName = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// The kinds whose broker row opens directly into leaves, with the favorite type of a leaf.
const FLAT_KINDS: Record<string, string> = { KAFKA: 'TOPIC', RABBITMQ: 'QUEUE', NATS: 'STREAM' };

function leaf(f: Favorite, rowType: QueueRowType, key: string): QueueTreeRow {
  return {
    key,
    rowType,
    title: f.resourceName ?? '',
    brokerName: f.brokerName ?? '',
    brokerType: upper(f.brokerType),
    rowInfo: f,
  };
}

function artemisChildren(broker: string, list: Favorite[], addresses: ArtemisAddress[]): QueueTreeRow[] {
  const favAddresses = list.filter((f) => upper(f.type) === 'ADDRESS');
  const queues = list.filter((f) => upper(f.type) === 'QUEUE');
  const holds = (address: string) => addresses.find((a) => a.name === address)?.queueNames ?? [];
  const addressRow = (name: string, favorite?: Favorite): QueueTreeRow => {
    const held = new Set(holds(name));
    const key = `${broker}/${name}`;
    return {
      key,
      rowType: 'SUBHEAD',
      title: name,
      brokerName: broker,
      brokerType: 'ARTEMIS',
      rowInfo: favorite,
      children: queues
        .filter((q) => held.has(q.resourceName ?? ''))
        .map((q) => leaf(q, 'SUBSUBHEAD', `${key}/${q.resourceName}`)),
    };
  };
  const rows = favAddresses.map((a) => addressRow(a.resourceName ?? '', a));
  const listed = new Set(rows.map((r) => r.title));
  for (const q of queues) {
    const address = addresses.find((a) => (a.queueNames ?? []).includes(q.resourceName ?? ''))?.name;
    if (address === undefined || listed.has(address)) continue;
    listed.add(address);
    rows.push(addressRow(address));
  }
  return rows;
}

function redisChildren(broker: string, list: Favorite[]): QueueTreeRow[] {
  const groups = list.filter((f) => upper(f.type) === 'GROUP');
  return list
    .filter((f) => upper(f.type) === 'STREAM')
    .map((s) => {
      const key = `${broker}/${s.resourceName}`;
      return {
        key,
        rowType: 'SUBHEAD' as const,
        title: s.resourceName ?? '',
        brokerName: broker,
        brokerType: 'REDIS',
        rowInfo: s,
        children: groups
          .filter((g) => g.resourcePath === s.resourceName)
          .map((g) => leaf(g, 'SUBSUBHEAD', `${key}/${g.resourceName}`)),
      };
    });
}

// The favorite tree of "Мои очереди": one broker row per available broker whose favorites are of
// one kind, ordered by broker name. Artemis brokers open into their addresses (favorite ones
// first, then those holding a favorite queue), Redis brokers into their favorite streams, the
// others directly into their favorite topics, queues or streams.
export function getCombinedQueues(
  favorites: Favorite[],
  brokers: string[],
  addresses: Record<string, ArtemisAddress[] | undefined>,
): QueueTreeRow[] {
  const available = new Set(brokers);
  const groups = new Map<string, Favorite[]>();
  for (const f of favorites) {
    if (!f.brokerName || !available.has(f.brokerName)) continue;
    groups.set(f.brokerName, [...(groups.get(f.brokerName) ?? []), f]);
  }
  const rows: QueueTreeRow[] = [];
  for (const broker of [...groups.keys()].sort(byName)) {
    const list = groups.get(broker)!;
    const kinds = new Set(list.map((f) => upper(f.brokerType)));
    if (kinds.size !== 1) continue;
    const kind = [...kinds][0];
    let children: QueueTreeRow[];
    if (kind === 'ARTEMIS') children = artemisChildren(broker, list, addresses[broker] ?? []);
    else if (kind === 'REDIS') children = redisChildren(broker, list);
    else if (FLAT_KINDS[kind])
      children = list
        .filter((f) => upper(f.type) === FLAT_KINDS[kind])
        .map((f) => leaf(f, 'SUBHEAD', `${broker}/${f.resourceName}`));
    else continue;
    rows.push({ key: broker, rowType: 'HEAD', title: broker, brokerName: broker, brokerType: kind, children });
  }
  return rows;
}

// The number on "Мои очереди": the favorites whose broker is available.
export function availableFavoriteCount(favorites: Favorite[], brokers: string[]): number {
  const available = new Set(brokers);
  return favorites.filter((f) => !!f.brokerName && available.has(f.brokerName)).length;
}

export interface TemplateTreeRow {
  key: string;
  rowType: 'HEAD' | 'SUBHEAD';
  title: string;
  brokerType: string;
  templateInfo?: TemplateQueue;
  parent?: string;
  children?: TemplateTreeRow[];
}

export const getTemplateKey = (title: string, kind: string, index: number) => `${title}-${kind}-${index}`;

// The template tree of a tab of "Мои шаблоны": a broker row per broker name (ordered, carrying the
// kind of its first queue) opening into one row per queue.
export function getCombinedTemplates(queues: TemplateQueue[]): TemplateTreeRow[] {
  const groups = new Map<string, TemplateQueue[]>();
  for (const q of queues) {
    const name = q.brokerName ?? '';
    groups.set(name, [...(groups.get(name) ?? []), q]);
  }
  return [...groups.keys()].sort(byName).map((broker, i) => {
    const list = groups.get(broker)!;
    const kind = upper(list[0].brokerType);
    return {
      key: getTemplateKey(broker, kind, i),
      rowType: 'HEAD' as const,
      title: broker,
      brokerType: kind,
      children: list.map((q, j) => ({
        key: getTemplateKey(q.name ?? '', upper(q.brokerType), j),
        rowType: 'SUBHEAD' as const,
        title: q.name ?? '',
        brokerType: upper(q.brokerType),
        templateInfo: q,
        parent: q.parent,
      })),
    };
  });
}

// The address of an Artemis queue among the broker's addresses.
export function addressOf(queue: string, addresses: ArtemisAddress[] | undefined): string | undefined {
  return addresses?.find((a) => (a.queueNames ?? []).includes(queue))?.name;
}

// The messages page a double-click on a favorite opens; null where the favorite has none (an
// Artemis queue whose address is not known).
export function favoriteMessagesPath(f: Favorite, addresses: ArtemisAddress[] | undefined): string | null {
  const broker = f.brokerName;
  const name = f.resourceName;
  if (!broker || !name) return null;
  switch (`${upper(f.brokerType)} ${upper(f.type)}`) {
    case 'KAFKA TOPIC':
      return kafkaPaths.topicMessages(broker, name);
    case 'ARTEMIS QUEUE': {
      const address = addressOf(name, addresses);
      return address === undefined ? null : artemisPaths.queueMessages(broker, address, name);
    }
    case 'RABBITMQ QUEUE':
      return rabbitPaths.queueMessages(broker, name);
    case 'REDIS GROUP':
      return f.resourcePath ? redisPaths.groupMessages(broker, f.resourcePath, name) : null;
    case 'NATS STREAM':
      return natsPaths.streamMessages(broker, name);
    default:
      return null;
  }
}

// The texts that follow a favorite's kind: the question before removing it and the notice after.
export function removeQuestionKey(brokerType?: string): string {
  switch (upper(brokerType)) {
    case 'ARTEMIS':
    case 'RABBITMQ':
      return 'dashboard.queues.removeQueue';
    case 'REDIS':
    case 'NATS':
      return 'dashboard.queues.removeStream';
    default:
      return 'dashboard.queues.removeTopic';
  }
}

export function removedKey(brokerType?: string, type?: string): string {
  switch (`${upper(brokerType)} ${upper(type)}`) {
    case 'REDIS STREAM':
    case 'NATS STREAM':
      return 'dashboard.queues.removed.stream';
    case 'REDIS GROUP':
      return 'dashboard.queues.removed.group';
    case 'ARTEMIS ADDRESS':
      return 'dashboard.queues.removed.address';
    case 'ARTEMIS QUEUE':
    case 'RABBITMQ QUEUE':
      return 'dashboard.queues.removed.queue';
    default:
      return 'dashboard.queues.removed.topic';
  }
}

// The favorites of one type named by the favorites list, in the order `items` gives them.
export function favoriteNamed<T extends { name?: string }>(items: T[], favorites: Favorite[], type: string): T[] {
  const names = new Set(favorites.filter((f) => upper(f.type) === type).map((f) => f.resourceName));
  return items.filter((i) => i.name !== undefined && names.has(i.name));
}

// Whether the scenarios card asks for another page: scrolled to its very bottom, no page on its
// way, and the last answer counts more pages than are loaded.
export function wantsNextPage(
  box: { scrollTop: number; scrollHeight: number; clientHeight: number },
  loaded: number,
  pageCount: number | undefined,
  loading: boolean,
): boolean {
  const atBottom = Math.ceil(box.scrollTop + box.clientHeight) >= box.scrollHeight;
  return atBottom && !loading && (pageCount ?? 1) > loaded;
}
