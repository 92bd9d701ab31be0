// The interface's modules and their local imports, read from the sources (for the tests of the
// module graph). Type-only imports are no edges.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';

export const SRC = resolve(dirname(new URL(import.meta.url).pathname), '..');
const SOURCE = /\.(ts|tsx)$/;

// The source modules below `dir`, tests and declarations left out.
export function sources(dir = SRC): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return SOURCE.test(name) && !/\.(test|d)\.tsx?$/.test(name) ? [path] : [];
  });
}

// The local modules a file imports at load time, and with `onDemand` those it loads on demand too.
export function imports(file: string, { onDemand = true } = {}): string[] {
  const text = readFileSync(file, 'utf8');
  const named = [...text.matchAll(/^\s*(?:import|export)\s+(type\s+)?[^'";]*?\bfrom\s+'(\.[^']+)'/gm)];
  const bare = [...text.matchAll(/^\s*import\s+'(\.[^']+)'/gm)];
  const loaded = onDemand ? [...text.matchAll(/\bimport\(\s*'(\.[^']+)'\s*\)/g)] : [];
  const specifiers = [
    ...named.filter((m) => !m[1]).map((m) => m[2]),
    ...bare.map((m) => m[1]),
    ...loaded.map((m) => m[1]),
  ];
  const found: string[] = [];
  for (const specifier of specifiers) {
    const base = resolve(dirname(file), specifier);
    const target = [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')].find(
      (p) => SOURCE.test(p) && existsSync(p) && statSync(p).isFile(),
    );
    if (target) found.push(target);
  }
  return found;
}

// The packages a file imports at load time (`react`, `@tanstack/react-query`; a subpath counts as
// its package). JSX in a .tsx file compiles to an import of react/jsx-runtime.
export function packages(file: string): string[] {
  const text = readFileSync(file, 'utf8');
  const named = [...text.matchAll(/^\s*(?:import|export)\s+(type\s+)?[^'";]*?\bfrom\s+'([^.'][^']*)'/gm)];
  const bare = [...text.matchAll(/^\s*import\s+'([^.'][^']*)'/gm)];
  const specifiers = [...named.filter((m) => !m[1]).map((m) => m[2]), ...bare.map((m) => m[1])];
  if (file.endsWith('.tsx') && /<[A-Za-z>]/.test(text)) specifiers.push('react/jsx-runtime');
  return [...new Set(specifiers.map((s) => s.match(/^(@[^/]+\/)?[^/]+/)![0]))];
}

// The modules a module's loading loads with it (itself first), as paths below src/.
export function loadedWith(file: string): string[] {
  const seen = new Set<string>();
  const visit = (f: string) => {
    if (seen.has(f)) return;
    seen.add(f);
    imports(f, { onDemand: false }).forEach(visit);
  };
  visit(resolve(SRC, file));
  return [...seen].map((p) => p.slice(SRC.length + 1));
}
