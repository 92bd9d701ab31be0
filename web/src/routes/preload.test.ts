import { describe, expect, it } from 'vitest';
import { chunksOf } from './preload';

describe('the chunks a first screen asks for at once', () => {
  it.each([
    ['/ui/brokers/kafka/local/all-topics/orders/messages', 4],
    ['/ui/brokers/kafka/local/all-topics', 3],
    ['/ui/brokers/kafka/local', 2],
    ['/ui/brokers/nats/events/all-streams', 2],
    ['/ui/scenarios/list/12', 1],
    ['/ui/scenarios/list', 1],
    ['/ui/management/brokers-list', 2],
    ['/', 0],
    ['/ui/faq', 0],
  ])('%s: %i', (path, count) => expect(chunksOf(path)).toHaveLength(count));
});
