import { describe, expect, it } from 'vitest';
import { brokerTree, chosenBrokerIds, chosenSummary, normalizeGroup, writeGroupFilter } from './groupLogic';

describe('user groups', () => {
  const tree = brokerTree([
    { id: 1, name: 'k1', type: 'KAFKA' },
    { id: 2, name: 'k2', type: 'KAFKA' },
    { id: 3, name: 'r1', type: 'RABBITMQ' },
  ]);

  it('a kind node and a broker of another kind send the union of their ids once each', () => {
    expect(tree.map((k) => k.value)).toEqual(['group_KAFKA', 'group_RABBITMQ']);
    expect(chosenBrokerIds(['group_KAFKA', '3', '1'], tree)).toEqual([1, 2, 3]);
  });

  it('normalizes users and brokers to distinct numbers; creating drops empty fields', () => {
    const g = normalizeGroup(
      { name: ' team ', users: [1, '2', ' 2 ', { id: 3 }, { value: 4 }, 'x'], brokers: [5, '5', { value: '6' }] },
      false,
    );
    expect(g).toEqual({ name: 'team', users: [1, 2, 3, 4].map((id) => ({ id })), brokers: [5, 6] });
    expect(normalizeGroup({ name: '  ', users: [], brokers: [] }, true)).toEqual({ users: [], brokers: [] });
  });

  it('the chosen summary lists ten labels and counts the rest', () => {
    const labels = Array.from({ length: 12 }, (_, i) => `b${i}`);
    expect(chosenSummary(labels, 20, 'all')).toBe(`${labels.slice(0, 10).join(', ')} (+2)`);
    expect(chosenSummary(labels, 12, 'all')).toBe('all');
  });

  it('"Применить" writes positive ids only, and removes a list with none', () => {
    const next = writeGroupFilter(new URLSearchParams('page=3&users=9'), [0, -1, 7], [4]);
    expect(Object.fromEntries(next)).toEqual({ page: '1', users: '7', brokers: '4' });
    expect(writeGroupFilter(next, [], []).toString()).toBe('page=1');
  });
});
