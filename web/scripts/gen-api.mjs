#!/usr/bin/env node
// Generates the typed API client from the API description (../api/openapi.yaml by default).
//
//   src/generated-sources/core/schema.d.ts   types of every path, operation and schema (openapi-typescript)
//   src/generated-sources/core/operations.ts one descriptor per operation and one client class per tag
//
// The output is not committed: `npm run build`, `npm test` and `npm run typecheck` regenerate it.
// Without a description an empty client is written, so the interface still builds.
// Usage: node scripts/gen-api.mjs [--input FILE] [--out DIR] [--force]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parse as parseYaml, stringify as stringifyYaml } from 'yaml';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const argv = process.argv.slice(2);
const outArg = argv.indexOf('--out');
const outDir = outArg >= 0 ? resolve(argv[outArg + 1]) : join(webDir, 'src', 'generated-sources', 'core');
const schemaOut = join(outDir, 'schema.d.ts');
const opsOut = join(outDir, 'operations.ts');
const stampOut = join(outDir, '.source');

const args = process.argv.slice(2);
const force = args.includes('--force');
const inputArg = args.indexOf('--input');
const input = resolve(webDir, inputArg >= 0 ? args[inputArg + 1] : process.env.VORN_API_DESCRIPTION || '../api/openapi.yaml');

const HTTP_METHODS = ['get', 'put', 'post', 'delete', 'patch', 'head', 'options'];

// ---------------------------------------------------------------------------------------------
// Reference resolution across the description's files.

const docCache = new Map();
function loadDoc(file) {
  if (!docCache.has(file)) docCache.set(file, parseYaml(readFileSync(file, 'utf8')));
  return docCache.get(file);
}

function pointerGet(doc, pointer) {
  if (!pointer || pointer === '/') return doc;
  return pointer
    .replace(/^\//, '')
    .split('/')
    .map((p) => p.replace(/~1/g, '/').replace(/~0/g, '~'))
    .reduce((node, key) => (node == null ? undefined : node[decodeURIComponent(key)]), doc);
}

// Follows $ref chains; answers the node and the file it was found in.
function deref(node, file, depth = 0) {
  if (!node || typeof node !== 'object' || typeof node.$ref !== 'string') return { node, file };
  if (depth > 32) throw new Error(`reference loop at ${node.$ref} in ${file}`);
  const [target, pointer = ''] = node.$ref.split('#');
  const targetFile = target ? resolve(dirname(file), target) : file;
  const found = pointerGet(loadDoc(targetFile), pointer);
  if (found === undefined) throw new Error(`unresolved reference ${node.$ref} in ${file}`);
  return deref(found, targetFile, depth + 1);
}

// ---------------------------------------------------------------------------------------------
// Operation descriptors.

function pascal(text) {
  return String(text)
    .replace(/[^A-Za-z0-9]+(.)?/g, (_, c) => (c ? c.toUpperCase() : ''))
    .replace(/^./, (c) => c.toUpperCase());
}

function camel(text) {
  const p = pascal(text);
  return p.charAt(0).toLowerCase() + p.slice(1);
}

function className(tag) {
  const base = pascal(tag || 'Default');
  return base.endsWith('Api') ? base : `${base}Api`;
}

function bodyKind(contentTypes) {
  if (contentTypes.length === 0) return 'none';
  const ct = contentTypes[0].toLowerCase();
  if (ct.startsWith('multipart/')) return 'multipart';
  if (ct === 'application/x-www-form-urlencoded') return 'form';
  if (isJson(ct)) return 'json';
  if (ct.startsWith('text/')) return 'text';
  return 'binary';
}

function isJson(ct) {
  return /^application\/(?:[\w.+-]+\+)?json(?:\s*;.*)?$/i.test(ct) || /\+json(?:\s*;.*)?$/i.test(ct);
}

function responseKind(responses, file) {
  for (const [status, raw] of Object.entries(responses || {})) {
    if (!/^2\d\d$|^2XX$/i.test(status)) continue;
    const { node } = deref(raw, file);
    const types = Object.keys(node?.content || {});
    if (types.length === 0) continue;
    if (types.some(isJson)) return 'json';
    if (types.some((t) => t.startsWith('text/'))) return 'text';
    return 'blob';
  }
  return 'none';
}

function collectOperations(file) {
  const doc = loadDoc(file);
  const server = (doc.servers || [])[0]?.url || '';
  const prefix = server.startsWith('/') && server !== '/' ? server.replace(/\/$/, '') : '';
  const ops = [];
  const usedIds = new Set();
  for (const [path, rawItem] of Object.entries(doc.paths || {})) {
    const { node: item, file: itemFile } = deref(rawItem, file);
    const shared = item.parameters || [];
    for (const method of HTTP_METHODS) {
      const op = item[method];
      if (!op) continue;
      let id = op.operationId ? camel(op.operationId) : camel(`${method} ${path}`);
      while (usedIds.has(id)) id = `${id}_`;
      usedIds.add(id);
      const params = new Map();
      for (const raw of [...shared, ...(op.parameters || [])]) {
        const { node: p } = deref(raw, itemFile);
        if (!p || !p.name || !p.in) continue;
        params.set(`${p.in}:${p.name}`, p);
      }
      const pathParams = [];
      const query = [];
      const headers = [];
      const required = [];
      for (const p of params.values()) {
        if (p.required || p.in === 'path') required.push(p.name);
        if (p.in === 'path') pathParams.push(p.name);
        else if (p.in === 'query') {
          const style = p.style || 'form';
          query.push({ name: p.name, explode: p.explode ?? style === 'form', deep: style === 'deepObject' });
        } else if (p.in === 'header') headers.push(p.name);
      }
      let body = 'none';
      let bodyRequired = false;
      if (op.requestBody) {
        const { node: rb } = deref(op.requestBody, itemFile);
        body = bodyKind(Object.keys(rb?.content || {}));
        bodyRequired = Boolean(rb?.required);
        if (bodyRequired) required.push('body');
      }
      ops.push({
        id,
        typePath: path,
        method,
        tag: (op.tags || [])[0] || 'Default',
        descriptor: {
          operation: id,
          method: method.toUpperCase(),
          path: prefix + path,
          pathParams,
          query,
          headers,
          required,
          body,
          response: responseKind(op.responses, itemFile),
          // An operation the backend answers "unimplemented" is marked, so that its controls show
          // it is not offered instead of failing on use.
          ...(op['x-vorn-served'] === 'unimplemented' ? { offered: false } : {}),
        },
      });
    }
  }
  return ops;
}

// ---------------------------------------------------------------------------------------------
// Writers.

const HEADER = '// Generated by scripts/gen-api.mjs from the API description. Do not edit.\n';

function writeOperations(ops) {
  const byTag = new Map();
  for (const op of ops) {
    const cls = className(op.tag);
    if (!byTag.has(cls)) byTag.set(cls, []);
    byTag.get(cls).push(op);
  }
  const lines = [
    HEADER,
    "import type { paths } from './schema';",
    "import { BaseApi, type OperationDescriptor, type OperationParams, type OperationResult } from '../../lib/api/runtime';",
    '',
    'export const operationDescriptors = {',
  ];
  for (const op of ops) {
    lines.push(`  ${JSON.stringify(op.id)}: ${JSON.stringify(op.descriptor)},`);
  }
  lines.push('} as const satisfies Record<string, OperationDescriptor>;', '');
  lines.push('export type OperationId = keyof typeof operationDescriptors;', '');
  for (const [cls, list] of byTag) {
    lines.push(`export class ${cls} extends BaseApi {`);
    for (const op of list) {
      const t = `paths[${JSON.stringify(op.typePath)}][${JSON.stringify(op.method)}]`;
      lines.push(
        `  ${op.id}(params: OperationParams<${t}> = {} as OperationParams<${t}>, init?: RequestInit): Promise<OperationResult<${t}>> {`,
        `    return this.call(operationDescriptors[${JSON.stringify(op.id)}], params as Record<string, unknown>, init) as Promise<OperationResult<${t}>>;`,
        '  }',
      );
    }
    lines.push('}', '');
  }
  lines.push('export const apiClasses = {');
  for (const cls of byTag.keys()) lines.push(`  ${cls},`);
  lines.push('} as const;', '');
  writeFileSync(opsOut, lines.join('\n'));
}

function writeEmpty(reason) {
  writeFileSync(
    schemaOut,
    `${HEADER}// ${reason}\nexport interface paths {}\nexport interface components { schemas: {} }\nexport interface operations {}\n`,
  );
  writeOperations([]);
  writeFileSync(stampOut, 'none\n');
}

mkdirSync(outDir, { recursive: true });
if (!existsSync(input)) {
  if (!force && existsSync(stampOut) && readFileSync(stampOut, 'utf8') === 'none\n' && existsSync(opsOut)) {
    process.exit(0);
  }
  writeEmpty(`no API description at ${input}`);
  console.log(`gen-api: no API description at ${input}; wrote an empty client`);
  process.exit(0);
}

const stamp = `${input}\n`;
const upToDate =
  !force &&
  existsSync(schemaOut) &&
  existsSync(opsOut) &&
  existsSync(stampOut) &&
  readFileSync(stampOut, 'utf8') === stamp &&
  statSync(schemaOut).mtimeMs >= newestMtime(dirname(input)) &&
  statSync(opsOut).mtimeMs >= statSync(fileURLToPath(import.meta.url)).mtimeMs;
if (upToDate) process.exit(0);

function newestMtime(dir) {
  let newest = 0;
  const walk = (d) => {
    for (const entry of readdirSyncSafe(d)) {
      const full = join(d, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (/\.(ya?ml|json)$/i.test(entry.name)) newest = Math.max(newest, statSync(full).mtimeMs);
    }
  };
  walk(dir);
  return newest;
}

function readdirSyncSafe(d) {
  try {
    return readdirSync(d, { withFileTypes: true });
  } catch {
    return [];
  }
}

// The description may be split: the root file and parts in its subfolders, each a fragment of the
// whole document (references always "#/components/..."). The parts are merged into one document.
function partFiles(dir) {
  const found = [];
  const walk = (d) => {
    for (const entry of readdirSyncSafe(d).sort((a, b) => a.name.localeCompare(b.name))) {
      const full = join(d, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (d !== dir && /\.ya?ml$/i.test(entry.name)) found.push(full);
    }
  };
  walk(dir);
  return found;
}

function deepMerge(target, source, where, file) {
  for (const [key, value] of Object.entries(source ?? {})) {
    const at = `${where}/${key}`;
    const current = target[key];
    if (current && value && typeof current === 'object' && typeof value === 'object' && !Array.isArray(value)) {
      deepMerge(current, value, at, file);
    } else {
      if (current !== undefined && JSON.stringify(current) !== JSON.stringify(value)) {
        throw new Error(`gen-api: ${file} redefines ${at}`);
      }
      target[key] = value;
    }
  }
}

let source = input;
const parts = partFiles(dirname(input));
if (parts.length > 0) {
  const merged = structuredClone(loadDoc(input));
  for (const part of parts) {
    const doc = parseYaml(readFileSync(part, 'utf8')) ?? {};
    for (const key of ['paths', 'components']) {
      if (!doc[key]) continue;
      merged[key] = merged[key] && typeof merged[key] === 'object' ? merged[key] : {};
      deepMerge(merged[key], doc[key], `#/${key}`, part);
    }
  }
  source = join(outDir, 'openapi.merged.yaml');
  writeFileSync(source, stringifyYaml(merged, { aliasDuplicateObjects: false }));
  docCache.set(source, merged);
}

const bin = join(webDir, 'node_modules', 'openapi-typescript', 'bin', 'cli.js');
execFileSync(process.execPath, [bin, source, '--output', schemaOut], {
  stdio: ['ignore', 'ignore', 'inherit'],
});
const ops = collectOperations(source);
writeOperations(ops);
writeFileSync(stampOut, stamp);
console.log(`gen-api: ${ops.length} operations, ${parts.length} parts merged, from ${input}`);
