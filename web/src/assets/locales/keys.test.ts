// Every translation key a screen names literally exists in the Russian resources: resources of
// several areas are merged into one object, where two areas using one top-level name would hide
// each other's texts.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import en from './en';
import ru from './ru';

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !/\.test\./.test(name) ? [path] : [];
  });
}

describe('translation keys', () => {
  it('resolve for every literal key of the pages and components', () => {
    const texts = (ru as { translation?: Record<string, unknown> }).translation ?? (ru as Record<string, unknown>);
    const missing: string[] = [];
    for (const file of [...sources('src/pages'), ...sources('src/components')]) {
      for (const m of readFileSync(file, 'utf8').matchAll(/\bt\(\s*'([a-zA-Z0-9_.]+)'/g)) {
        let v: unknown = texts;
        for (const part of m[1].split('.')) v = (v as Record<string, unknown> | undefined)?.[part];
        if (v === undefined && texts[`${m[1]}_one`] === undefined) missing.push(`${file}: ${m[1]}`);
      }
    }
    expect(missing).toEqual([]);
  });

  it('are the same in both languages', () => {
    const paths = (texts: unknown, at = ''): string[] =>
      texts !== null && typeof texts === 'object' && !Array.isArray(texts)
        ? Object.entries(texts).flatMap(([k, v]) => paths(v, at ? `${at}.${k}` : k))
        : [at];
    const inRu = new Set(paths(ru));
    const inEn = new Set(paths(en));
    expect([...inRu].filter((p) => !inEn.has(p))).toEqual([]);
    expect([...inEn].filter((p) => !inRu.has(p))).toEqual([]);
  });
});
