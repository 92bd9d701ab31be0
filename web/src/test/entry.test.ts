// The entry script holds what the first paint needs. Of a broker kind it takes the kind's entry in
// the kinds list (what a first screen below it preloads) and its path builders; the registration
// rules come with the kind's form, which only the registration list loads.
import { describe, expect, it } from 'vitest';
import { loadedWith } from './moduleGraph';

describe('the entry script', () => {
  it("takes from a kind's folder only its entry and its path builders", () => {
    const kindModules = loadedWith('main.tsx').filter((m) => m.startsWith('pages/Brokers/'));
    expect(kindModules.filter((m) => !/^pages\/Brokers\/[^/]+\/(kind|paths)\.ts$/.test(m))).toEqual([]);
    expect(kindModules.length).toBeGreaterThan(0);
  });
});
