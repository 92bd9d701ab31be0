// Result selection of the header's global search.
import type { BrokerStatus, Favorite, TemplateHeader } from '../../lib/api/endpoints';
import { kafkaPaths } from '../../pages/Brokers/Kafka/paths';
import { artemisPaths } from '../../pages/Brokers/Artemis/paths';
import { rabbitPaths } from '../../pages/Brokers/Rabbit/paths';
import { redisPaths } from '../../pages/Brokers/Redis/paths';
import { natsPaths } from '../../pages/Brokers/Nats/paths';

export type SearchMode = 'all' | 'users' | 'templates' | 'favorites';
export const ALL_MODE_LIMIT = 5;

function brokerAvailable(brokers: BrokerStatus[], name?: string, type?: string) {
  return brokers.some((b) => b.name === name && (!type || !b.type || b.type.toUpperCase() === type.toUpperCase()));
}

export function matchTemplates(templates: TemplateHeader[], brokers: BrokerStatus[], text: string): TemplateHeader[] {
  const needle = text.toLowerCase();
  return templates.filter(
    (tpl) =>
      (tpl.name ?? '').toLowerCase().includes(needle) &&
      !!tpl.queue?.brokerName &&
      (brokerAvailable(brokers, tpl.queue.brokerName, tpl.queue.brokerType) || tpl.queue.isActive === false),
  );
}

// Artemis addresses, Redis streams and Redis groups that name no stream are not offered: the
// favorites store them under their own type beside the broker's kind.
function hiddenFavorite(f: Favorite): boolean {
  const kind = (f.brokerType ?? '').toUpperCase();
  const type = (f.type ?? '').toUpperCase();
  if (kind === 'ARTEMIS' && type === 'ADDRESS') return true;
  if (kind === 'REDIS' && type === 'STREAM') return true;
  return kind === 'REDIS' && type === 'GROUP' && !f.resourcePath;
}

export function matchFavorites(favorites: Favorite[], brokers: BrokerStatus[], text: string): Favorite[] {
  const needle = text.toLowerCase();
  return favorites.filter(
    (f) =>
      brokerAvailable(brokers, f.brokerName, f.brokerType) &&
      (f.resourceName ?? '').toLowerCase().includes(needle) &&
      !hiddenFavorite(f),
  );
}

export function limitForMode<T>(items: T[], mode: SearchMode): T[] {
  return mode === 'all' ? items.slice(0, ALL_MODE_LIMIT) : items;
}

// The template page of a template's target, with "?templateId=".
export function templateTarget(tpl: TemplateHeader): string | null {
  const q = tpl.queue;
  if (!q?.brokerName || !q.name) return null;
  const suffix = `?templateId=${tpl.id}`;
  switch ((q.brokerType ?? '').toUpperCase()) {
    case 'KAFKA':
      return kafkaPaths.topicTemplates(q.brokerName, q.name) + suffix;
    case 'ARTEMIS':
      return artemisPaths.queueTemplates(q.brokerName, q.parent ?? '', q.name) + suffix;
    case 'RABBITMQ':
      return rabbitPaths.queueTemplates(q.brokerName, q.name) + suffix;
    case 'REDIS':
      return redisPaths.groupTemplates(q.brokerName, q.parent ?? '', q.name) + suffix;
    case 'NATS':
      return natsPaths.streamTemplates(q.brokerName, q.name) + suffix;
    default:
      return null;
  }
}

// The messages page of a favorite with the word to search: "q" for Kafka, "search" elsewhere.
export function favoriteMessagesTarget(f: Favorite, word: string): string | null {
  if (!f.brokerName || !f.resourceName) return null;
  const w = encodeURIComponent(word);
  switch ((f.brokerType ?? '').toUpperCase()) {
    case 'KAFKA':
      return `${kafkaPaths.topicMessages(f.brokerName, f.resourceName)}?q=${w}`;
    case 'ARTEMIS':
      return `${artemisPaths.queueMessages(f.brokerName, f.resourcePath ?? '', f.resourceName)}?search=${w}`;
    case 'RABBITMQ':
      return `${rabbitPaths.queueMessages(f.brokerName, f.resourceName)}?search=${w}`;
    case 'REDIS':
      return `${redisPaths.groupMessages(f.brokerName, f.resourcePath ?? '', f.resourceName)}?search=${w}`;
    case 'NATS':
      return `${natsPaths.streamMessages(f.brokerName, f.resourceName)}?search=${w}`;
    default:
      return null;
  }
}
