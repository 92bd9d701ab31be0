// The interface's modules form no loop of imports, static or on demand: a module that a screen and
// the route table both need sits below them both. Type-only imports are no edges.
import { describe, expect, it } from 'vitest';
import { imports, sources, SRC } from './moduleGraph';

// One loop per strongly connected part of the graph, as the chain of its files.
function loops(files: string[]): string[][] {
  const edges = new Map(files.map((f) => [f, imports(f)]));
  const found: string[][] = [];
  const state = new Map<string, 'open' | 'done'>();
  const stack: string[] = [];
  const visit = (f: string) => {
    state.set(f, 'open');
    stack.push(f);
    for (const g of edges.get(f) ?? []) {
      if (state.get(g) === 'open') found.push(stack.slice(stack.indexOf(g)).map((p) => p.slice(SRC.length + 1)));
      else if (!state.has(g)) visit(g);
    }
    stack.pop();
    state.set(f, 'done');
  };
  for (const f of files) if (!state.has(f)) visit(f);
  return found;
}

describe('imports', () => {
  it('form no loop', () => {
    expect(loops(sources(SRC))).toEqual([]);
  });
});
