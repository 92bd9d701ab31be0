// The interface's modules form no loop of imports, static or on demand: a module that a screen and
// the route table both need sits below them both. Type-only imports are no edges.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = resolve(dirname(new URL(import.meta.url).pathname), '..');
const SOURCE = /\.(ts|tsx)$/;

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return SOURCE.test(name) && !/\.(test|d)\.tsx?$/.test(name) ? [path] : [];
  });
}

// The local modules a file imports at load time.
function imports(file: string): string[] {
  const text = readFileSync(file, 'utf8');
  const found: string[] = [];
  const named = [...text.matchAll(/^\s*(?:import|export)\s+(type\s+)?[^'";]*?\bfrom\s+'(\.[^']+)'/gm)];
  const loaded = [...text.matchAll(/\bimport\(\s*'(\.[^']+)'\s*\)/g)];
  const specifiers = [...named.filter((m) => !m[1]).map((m) => m[2]), ...loaded.map((m) => m[1])];
  for (const specifier of specifiers) {
    const base = resolve(dirname(file), specifier);
    const target = [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')].find(
      (p) => existsSync(p) && statSync(p).isFile(),
    );
    if (target) found.push(target);
  }
  return found;
}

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
