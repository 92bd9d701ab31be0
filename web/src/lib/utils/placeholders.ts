// Parameter placeholders: "{{name}}" in texts, ":name" in SQL.

export interface PlaceholderMatch {
  text: string; // the whole placeholder as written
  name: string; // its inner text, trimmed
  start: number;
  end: number;
}

const BRACES = /\{\{([^{}]+)\}\}/g;

// "{{", characters other than braces, "}}"; the inner text not blank, at least 4 characters in
// all, not directly preceded by "{" nor directly followed by "}".
export function findPlaceholders(text: string): PlaceholderMatch[] {
  const found: PlaceholderMatch[] = [];
  for (const m of text.matchAll(BRACES)) {
    const start = m.index ?? 0;
    const end = start + m[0].length;
    if (m[1].trim() === '' || m[0].length < 4) continue;
    if (text[start - 1] === '{' || text[end] === '}') continue;
    found.push({ text: m[0], name: m[1].trim(), start, end });
  }
  return found;
}

export function hasPlaceholders(text: string | null | undefined): boolean {
  return !!text && findPlaceholders(text).length > 0;
}

const SQL_PARAM = /(^|[^:\w]):([A-Za-z_]\w*)/g;

export function findSqlParameters(sql: string): PlaceholderMatch[] {
  const found: PlaceholderMatch[] = [];
  for (const m of sql.matchAll(SQL_PARAM)) {
    const start = (m.index ?? 0) + m[1].length;
    found.push({ text: `:${m[2]}`, name: m[2], start, end: start + m[2].length + 1 });
  }
  return found;
}

// ----- JSON with placeholders ------------------------------------------------------------------

const TOKEN_PREFIX = '__VORN_PARAM_';

interface Substitution {
  token: string;
  placeholder: string;
  inString: boolean;
}

// Replaces each placeholder by a token: bare inside a JSON string, quoted outside one.
export function maskPlaceholders(text: string): { masked: string; substitutions: Substitution[] } {
  const placeholders = findPlaceholders(text);
  const substitutions: Substitution[] = [];
  let masked = '';
  let inString = false;
  let cursor = 0;
  let next = 0;
  for (let i = 0; i <= text.length; i++) {
    if (next < placeholders.length && placeholders[next].start === i) {
      const ph = placeholders[next];
      const token = `${TOKEN_PREFIX}${substitutions.length}__`;
      masked += text.slice(cursor, i) + (inString ? token : `"${token}"`);
      substitutions.push({ token, placeholder: ph.text, inString });
      cursor = ph.end;
      i = ph.end - 1;
      next++;
      continue;
    }
    if (text[i] === '"') {
      let backslashes = 0;
      for (let j = i - 1; j >= 0 && text[j] === '\\'; j--) backslashes++;
      if (backslashes % 2 === 0) inString = !inString;
    }
  }
  masked += text.slice(cursor);
  return { masked, substitutions };
}

export function unmaskPlaceholders(text: string, substitutions: Substitution[]): string {
  let result = text;
  for (const s of substitutions) {
    result = s.inString ? result.split(s.token).join(s.placeholder) : result.split(`"${s.token}"`).join(s.placeholder);
  }
  return result;
}

// Re-indents JSON by two spaces keeping placeholders as written; throws when it does not parse.
export function formatJsonWithPlaceholders(text: string): string {
  const { masked, substitutions } = maskPlaceholders(text);
  return unmaskPlaceholders(JSON.stringify(JSON.parse(masked), null, 2), substitutions);
}

const jsonCheckCache = new Map<string, boolean>();
const JSON_CHECK_CACHE_SIZE = 50;

// True for a trimmed text that is a JSON object or array once its placeholders are masked.
export function isJsonWithPlaceholders(text: string): boolean {
  const cached = jsonCheckCache.get(text);
  if (cached !== undefined) return cached;
  const trimmed = text.trim();
  let answer = false;
  if ((trimmed.startsWith('{') && trimmed.endsWith('}')) || (trimmed.startsWith('[') && trimmed.endsWith(']'))) {
    try {
      const parsed: unknown = JSON.parse(maskPlaceholders(trimmed).masked);
      answer = parsed !== null && typeof parsed === 'object';
    } catch {
      answer = false;
    }
  }
  if (jsonCheckCache.size >= JSON_CHECK_CACHE_SIZE) {
    jsonCheckCache.delete(jsonCheckCache.keys().next().value as string);
  }
  jsonCheckCache.set(text, answer);
  return answer;
}

// ----- Placeholder value resolution (the tooltip) ----------------------------------------------

export interface ParamValue {
  type?: string;
  value?: string;
  description?: string;
  [key: string]: unknown;
}

export interface ParamEntry {
  key?: string;
  value?: ParamValue;
}

export interface ResolvedParam {
  value: string;
  type: string;
  globalReference: boolean;
  found: boolean;
}

export function describeGenerated(value: ParamValue | undefined): string {
  if (!value) return '';
  if (typeof value.description === 'string' && value.description) return value.description;
  const { type, ...rest } = value;
  return `${type ?? ''} ${JSON.stringify(rest)}`.trim();
}

export function resolvePlaceholder(
  name: string,
  local: ParamEntry[],
  global: ParamEntry[],
  t: (key: string) => string = (k) => k,
): ResolvedParam {
  const l = local.find((p) => p.key === name);
  const g = global.find((p) => p.key === name);
  if (!l && !g) return { value: t('paramTooltip.notDefined'), type: 'DEFAULT', globalReference: false, found: false };
  if (l) {
    const type = l.value?.type ?? 'DEFAULT';
    if (type === 'DEFAULT') {
      const v = l.value?.value;
      if (v !== undefined && v.trim() !== '') return { value: v, type, globalReference: false, found: true };
      if (g)
        return { value: g.value?.value ?? '', type: g.value?.type ?? 'DEFAULT', globalReference: true, found: true };
      return { value: t('paramTooltip.globalNotFound'), type, globalReference: false, found: false };
    }
    return { value: describeGenerated(l.value), type, globalReference: false, found: true };
  }
  return { value: g!.value?.value ?? '', type: 'DEFAULT', globalReference: true, found: true };
}

// Kind of a placeholder for the tooltip: "path" before "?" of a URL field (or anywhere in a
// path-format field), "query" after it, "local" elsewhere.
export function placeholderKind(
  text: string,
  offset: number,
  field: 'url' | 'path' | 'other',
): 'path' | 'query' | 'local' {
  if (field === 'path') return 'path';
  if (field === 'url') {
    const q = text.indexOf('?');
    return q === -1 || offset < q ? 'path' : 'query';
  }
  return 'local';
}
