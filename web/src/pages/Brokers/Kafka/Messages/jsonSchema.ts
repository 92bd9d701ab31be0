// A JSON Schema checker and sample generator for the message forms. It interprets the schema
// (the page's security policy refuses generated code), covering the keywords message schemas use:
// type, properties, required, additionalProperties, items, enum, const, bounds, lengths, pattern,
// allOf, anyOf, oneOf and local "$ref"s.

type Schema = Record<string, unknown> | boolean;

export interface Violation {
  path: string;
  message: string;
}

const typeOf = (v: unknown): string => {
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'array';
  if (typeof v === 'number') return Number.isInteger(v) ? 'integer' : 'number';
  return typeof v;
};

const typeMatches = (v: unknown, t: string) => {
  const actual = typeOf(v);
  return actual === t || (t === 'number' && actual === 'integer');
};

function resolve(root: Schema, s: Schema): Schema {
  let cur = s;
  for (let i = 0; i < 32 && typeof cur === 'object' && typeof cur.$ref === 'string'; i++) {
    const ref = cur.$ref as string;
    if (!ref.startsWith('#')) return true;
    let target: unknown = root;
    for (const part of ref.slice(1).split('/').filter(Boolean)) {
      target = (target as Record<string, unknown> | undefined)?.[
        decodeURIComponent(part.replace(/~1/g, '/').replace(/~0/g, '~'))
      ];
    }
    cur = (target as Schema) ?? true;
  }
  return cur;
}

function check(root: Schema, schema: Schema, v: unknown, path: string, out: Violation[]) {
  const s = resolve(root, schema);
  if (s === true) return;
  if (s === false) {
    out.push({ path, message: 'must not be present' });
    return;
  }
  const at = path || '/';
  if (s.type !== undefined) {
    const types = Array.isArray(s.type) ? (s.type as string[]) : [s.type as string];
    if (!types.some((t) => typeMatches(v, t))) {
      out.push({ path: at, message: `must be ${types.join(',')}` });
      return;
    }
  }
  if (Array.isArray(s.enum) && !s.enum.some((e) => JSON.stringify(e) === JSON.stringify(v))) {
    out.push({ path: at, message: 'must be equal to one of the allowed values' });
  }
  if ('const' in s && JSON.stringify(s.const) !== JSON.stringify(v)) {
    out.push({ path: at, message: 'must be equal to constant' });
  }
  if (typeof v === 'number') {
    if (typeof s.minimum === 'number' && v < s.minimum) out.push({ path: at, message: `must be >= ${s.minimum}` });
    if (typeof s.maximum === 'number' && v > s.maximum) out.push({ path: at, message: `must be <= ${s.maximum}` });
  }
  if (typeof v === 'string') {
    if (typeof s.minLength === 'number' && [...v].length < s.minLength)
      out.push({ path: at, message: `must NOT have fewer than ${s.minLength} characters` });
    if (typeof s.maxLength === 'number' && [...v].length > s.maxLength)
      out.push({ path: at, message: `must NOT have more than ${s.maxLength} characters` });
    if (typeof s.pattern === 'string') {
      try {
        if (!new RegExp(s.pattern, 'u').test(v)) out.push({ path: at, message: `must match pattern "${s.pattern}"` });
      } catch {
        // a pattern the browser cannot read restricts nothing
      }
    }
  }
  if (Array.isArray(v)) {
    if (typeof s.minItems === 'number' && v.length < s.minItems)
      out.push({ path: at, message: `must NOT have fewer than ${s.minItems} items` });
    if (typeof s.maxItems === 'number' && v.length > s.maxItems)
      out.push({ path: at, message: `must NOT have more than ${s.maxItems} items` });
    if (s.items !== undefined && !Array.isArray(s.items)) {
      v.forEach((item, i) => check(root, s.items as Schema, item, `${path}/${i}`, out));
    }
  }
  if (typeOf(v) === 'object') {
    const obj = v as Record<string, unknown>;
    const props = (s.properties ?? {}) as Record<string, Schema>;
    for (const name of (s.required as string[] | undefined) ?? []) {
      if (!(name in obj)) out.push({ path: at, message: `must have required property '${name}'` });
    }
    for (const [name, value] of Object.entries(obj)) {
      if (name in props) check(root, props[name], value, `${path}/${name}`, out);
      else if (s.additionalProperties === false)
        out.push({ path: at, message: `must NOT have additional property '${name}'` });
      else if (typeof s.additionalProperties === 'object')
        check(root, s.additionalProperties as Schema, value, `${path}/${name}`, out);
    }
  }
  for (const sub of (s.allOf as Schema[] | undefined) ?? []) check(root, sub, v, path, out);
  const passing = (list: Schema[]) =>
    list.filter((sub) => {
      const o: Violation[] = [];
      check(root, sub, v, path, o);
      return o.length === 0;
    }).length;
  if (Array.isArray(s.anyOf) && passing(s.anyOf as Schema[]) === 0)
    out.push({ path: at, message: 'must match a schema in anyOf' });
  if (Array.isArray(s.oneOf) && passing(s.oneOf as Schema[]) !== 1)
    out.push({ path: at, message: 'must match exactly one schema in oneOf' });
}

export function validateJson(schema: Schema, value: unknown): Violation[] {
  const out: Violation[] = [];
  check(schema, schema, value, '', out);
  return out;
}

// A sample value for a schema: optional properties included, additional properties never.
export function sampleOf(schema: Schema, root: Schema = schema, depth = 0): unknown {
  const s = resolve(root, schema);
  if (typeof s !== 'object' || depth > 8) return null;
  if ('const' in s) return s.const;
  if (Array.isArray(s.enum) && s.enum.length) return s.enum[0];
  if (s.default !== undefined) return s.default;
  if (Array.isArray(s.examples) && s.examples.length) return s.examples[0];
  const first = (key: string) =>
    Array.isArray(s[key]) && (s[key] as Schema[]).length ? (s[key] as Schema[])[0] : undefined;
  const alt = first('oneOf') ?? first('anyOf');
  if (alt !== undefined) return sampleOf(alt, root, depth + 1);
  if (Array.isArray(s.allOf)) {
    const merged = {} as Record<string, unknown>;
    for (const sub of s.allOf as Schema[]) {
      const v = sampleOf(sub, root, depth + 1);
      if (v && typeof v === 'object' && !Array.isArray(v)) Object.assign(merged, v);
    }
    return merged;
  }
  const type = Array.isArray(s.type) ? (s.type as string[]).find((t) => t !== 'null') : (s.type as string | undefined);
  switch (type ?? (s.properties ? 'object' : undefined)) {
    case 'object': {
      const out: Record<string, unknown> = {};
      for (const [name, sub] of Object.entries((s.properties ?? {}) as Record<string, Schema>)) {
        out[name] = sampleOf(sub, root, depth + 1);
      }
      return out;
    }
    case 'array':
      return s.items && !Array.isArray(s.items) ? [sampleOf(s.items as Schema, root, depth + 1)] : [];
    case 'string':
      return typeof s.minLength === 'number' ? 'x'.repeat(s.minLength) : 'string';
    case 'integer':
      return typeof s.minimum === 'number' ? Math.ceil(s.minimum) : 0;
    case 'number':
      return typeof s.minimum === 'number' ? s.minimum : 0;
    case 'boolean':
      return true;
    default:
      return null;
  }
}

// The sample as the form's text: a bare string stays itself, anything else is tab-indented JSON.
export function sampleText(schemaText: string | undefined): string {
  if (!schemaText) return '';
  try {
    const v = sampleOf(JSON.parse(schemaText));
    return typeof v === 'string' ? v : JSON.stringify(v, null, '\t');
  } catch {
    return '';
  }
}
