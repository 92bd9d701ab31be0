// The entry script holds what the first paint needs. Of a broker kind it takes the kind's entry in
// the kinds list (what a first screen below it preloads) and its path builders; the registration
// rules come with the kind's form, which only the registration list loads. React comes with the
// first screen's code, asked for at once beside the frame's.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { loadedWith, packages, SRC } from './moduleGraph';

describe('the entry script', () => {
  it("takes from a kind's folder only its entry and its path builders", () => {
    const kindModules = loadedWith('main.tsx').filter((m) => m.startsWith('pages/Brokers/'));
    expect(kindModules.filter((m) => !/^pages\/Brokers\/[^/]+\/(kind|paths)\.ts$/.test(m))).toEqual([]);
    expect(kindModules.length).toBeGreaterThan(0);
  });

  it('takes no React', () => {
    // React itself, or a package that needs it (antd, react-router, ...).
    const needsReact = (name: string) => {
      if (name === 'react' || name === 'react-dom') return true;
      const manifest = JSON.parse(readFileSync(resolve(SRC, '../node_modules', name, 'package.json'), 'utf8'));
      return ['dependencies', 'peerDependencies'].some((k) => manifest[k]?.react !== undefined);
    };
    const withReact = loadedWith('main.tsx').filter((m) => packages(resolve(SRC, m)).some(needsReact));
    expect(withReact).toEqual([]);
  });
});
