// The REST page's logic without React: the query rows and the URL kept in step, the answer's
// content type, its decoding and re-indenting, conversions between JSON, XML and text, and the
// small rules of names and colours.
import { placeholderKind } from '../../lib/utils/placeholders';
import { durationMillis } from '../../lib/utils/duration';

export interface KeyValueRow {
  key: string;
  value: string;
  description: string;
  enabled: boolean;
}

export type BodyFormat = 'JSON' | 'XML' | 'TEXT';

// The query rows of a URL: one per pair, each taking its description and switch from the first
// unused old row with the same key and value, else with the same key.
export function rowsFromUrl(url: string, old: KeyValueRow[]): KeyValueRow[] {
  let parsed: URL;
  try {
    parsed = new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(url) ? url : `http://${url}`);
  } catch {
    return [];
  }
  const used = new Set<number>();
  const take = (match: (r: KeyValueRow) => boolean) => {
    const i = old.findIndex((r, n) => !used.has(n) && match(r));
    if (i >= 0) used.add(i);
    return i >= 0 ? old[i] : undefined;
  };
  return [...parsed.searchParams.entries()].map(([key, value]) => {
    const prior = take((r) => r.key === key && r.value === value) ?? take((r) => r.key === key);
    return { key, value, description: prior?.description ?? '', enabled: prior?.enabled ?? true };
  });
}

// The URL with its query rebuilt from the enabled rows that have a key (no encoding).
export function urlFromRows(url: string, rows: KeyValueRow[]): string {
  const hashAt = url.indexOf('#');
  const fragment = hashAt >= 0 ? url.slice(hashAt) : '';
  const withoutFragment = hashAt >= 0 ? url.slice(0, hashAt) : url;
  const base = withoutFragment.split('?')[0];
  const query = rows
    .filter((r) => r.enabled && r.key)
    .map((r) => `${r.key}=${r.value}`)
    .join('&');
  return `${base}${query ? `?${query}` : ''}${fragment}`;
}

export interface ContentType {
  type: string;
  params: Record<string, string>;
}

export function headerValue(headers: Record<string, string> | undefined, name: string): string | undefined {
  if (!headers) return undefined;
  const key = Object.keys(headers).find((k) => k.toLowerCase() === name.toLowerCase());
  return key === undefined ? undefined : headers[key];
}

export function parseContentType(value: string | undefined): ContentType | undefined {
  if (!value) return undefined;
  const [type, ...rest] = value.split(';');
  const params: Record<string, string> = {};
  for (const part of rest) {
    const eq = part.indexOf('=');
    if (eq > 0)
      params[part.slice(0, eq).trim().toLowerCase()] = part
        .slice(eq + 1)
        .trim()
        .replace(/^"|"$/g, '');
  }
  return { type: type.trim().toLowerCase(), params };
}

const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

export function isBase64(text: string): boolean {
  return text.length > 0 && BASE64.test(text);
}

// A base64 body read as text in the charset (UTF-8 when none is given); anything that fails
// leaves the text as it is.
export function decodeBody(text: string, charset?: string): string {
  if (!isBase64(text)) return text;
  try {
    const binary = atob(text);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return new TextDecoder(charset || 'utf-8', { fatal: true }).decode(bytes);
  } catch {
    return text;
  }
}

export function encodeBase64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

// JSON read first as it is, then with quotes put around unquoted member names and word values.
export function readLenientJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    /* try the lenient reading */
  }
  const quoted = text
    .replace(/([{,]\s*)([A-Za-z_$][\w$-]*)(\s*:)/g, '$1"$2"$3')
    .replace(/(:\s*|[[,]\s*)([A-Za-z0-9_-]+)(\s*[,}\]])/g, (m, pre: string, word: string, post: string) =>
      /^-?\d+(\.\d+)?$/.test(word) || word === 'true' || word === 'false' || word === 'null'
        ? m
        : `${pre}"${word}"${post}`,
    );
  try {
    return { ok: true, value: JSON.parse(quoted) };
  } catch {
    return { ok: false };
  }
}

function parseXml(text: string): Document | undefined {
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  return doc.getElementsByTagName('parsererror').length > 0 ? undefined : doc;
}

// The content type of an answer: its header, else guessed from the text.
export function detectContentType(headers: Record<string, string> | undefined, text: string): ContentType {
  const given = parseContentType(headerValue(headers, 'Content-Type'));
  if (given) return given;
  const trimmed = text.trim();
  if (
    ((trimmed.startsWith('{') && trimmed.endsWith('}')) || (trimmed.startsWith('[') && trimmed.endsWith(']'))) &&
    readLenientJson(trimmed).ok
  )
    return { type: 'application/json', params: {} };
  if (trimmed.startsWith('<') && trimmed.endsWith('>') && parseXml(trimmed))
    return { type: 'application/xml', params: {} };
  return { type: 'text/plain', params: {} };
}

export function formatOf(type: string): BodyFormat {
  if (type === 'application/json') return 'JSON';
  if (type === 'application/xml' || type === 'text/xml') return 'XML';
  return 'TEXT';
}

// Markup re-indented one piece per line, a tab deeper after an opening element.
export function reindentMarkup(text: string): string {
  try {
    const pieces = text
      .replace(/>\s*</g, '><')
      .split(/(?<=>)(?=<)/)
      .filter((p) => p !== '');
    let depth = 0;
    let out = '';
    for (const piece of pieces) {
      const closing = /^<\//.test(piece);
      if (closing) depth = Math.max(0, depth - 1);
      out += `${'\t'.repeat(depth)}${piece}\r\n`;
      const opening =
        /^<[^!?/]/.test(piece) && !/\/>$/.test(piece) && !/^<input/i.test(piece) && !/<\/[^>]+>$/.test(piece);
      if (opening) depth++;
    }
    return out;
  } catch {
    return text;
  }
}

// The decoded body pretty-printed by its content type.
export function prettyBody(text: string, type: ContentType): string {
  const decoded = decodeBody(text, type.params.charset);
  if (type.type === 'text/html' || type.type === 'text/plain' || type.type === 'application/xml')
    return reindentMarkup(decoded);
  if (type.type === 'application/json') {
    const read = readLenientJson(decoded);
    return read.ok ? JSON.stringify(read.value, null, 2) : decoded;
  }
  return decoded;
}

const escapeXml = (s: string) =>
  s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&apos;');

function xmlOf(name: string, value: unknown, depth: number): string {
  const pad = '  '.repeat(depth);
  if (value === null || value === undefined) return `${pad}<${name}/>`;
  if (Array.isArray(value)) {
    if (value.length === 0) return `${pad}<${name}/>`;
    return value.map((v, i) => xmlOf(`${name}_item_${i}`, v, depth)).join('\n');
  }
  if (typeof value === 'object') {
    const entries = Object.entries(value as Record<string, unknown>);
    if (entries.length === 0) return `${pad}<${name}/>`;
    const inner = entries.map(([k, v]) => xmlOf(k, v, depth + 1)).join('\n');
    return `${pad}<${name}>\n${inner}\n${pad}</${name}>`;
  }
  return `${pad}<${name}>${escapeXml(String(value))}</${name}>`;
}

export function jsonToXml(value: unknown): string {
  if (Array.isArray(value)) {
    const inner = value.length === 0 ? '' : `${value.map((v, i) => xmlOf(`root_item_${i}`, v, 1)).join('\n')}\n`;
    return inner ? `<root>\n${inner}</root>` : '<root/>';
  }
  return xmlOf('root', value, 0);
}

function elementToJson(el: Element): unknown {
  const children = [...el.children];
  if (children.length === 0) return el.textContent ?? '';
  const out: Record<string, unknown> = {};
  for (const child of children) {
    const value = elementToJson(child);
    const name = child.tagName;
    if (name in out) {
      const prior = out[name];
      out[name] = Array.isArray(prior) && (prior as unknown[] & { many?: true }).many ? prior : [prior];
      const list = out[name] as unknown[] & { many?: true };
      list.many = true;
      list.push(value);
    } else out[name] = value;
  }
  return out;
}

export function xmlToJson(text: string): string | undefined {
  const doc = parseXml(text.trim());
  const root = doc?.documentElement;
  if (!root) return undefined;
  const value = elementToJson(root);
  const plain = JSON.parse(JSON.stringify(value));
  return JSON.stringify(root.tagName === 'root' ? plain : { [root.tagName]: plain }, null, 2);
}

function compactXml(text: string): string | undefined {
  const doc = parseXml(text.trim());
  return doc ? new XMLSerializer().serializeToString(doc).replace(/>\s+</g, '><') : undefined;
}

function indentXml(text: string): string {
  const lines = reindentMarkup(text.replace(/\s+>/g, '>'))
    .split('\r\n')
    .filter((l) => l !== '');
  return lines.map((l) => l.replace(/^\t+/, (tabs) => '  '.repeat(tabs.length))).join('\n');
}

// The body converted from its detected format to the chosen one; `error` is set when it fails.
export function convertBody(text: string, from: BodyFormat, to: BodyFormat): { text: string; error?: boolean } {
  if (from === to) return { text: to === 'XML' ? indentXml(text) : text };
  if (from === 'JSON') {
    const read = readLenientJson(text);
    if (to === 'XML') return read.ok ? { text: jsonToXml(read.value) } : { text, error: true };
    return { text: read.ok ? JSON.stringify(read.value) : text };
  }
  if (from === 'XML') {
    if (to === 'JSON') {
      const json = xmlToJson(text);
      return json === undefined ? { text, error: true } : { text: json };
    }
    return { text: compactXml(text) ?? text };
  }
  if (to === 'JSON') {
    const read = readLenientJson(text);
    return read.ok ? { text: JSON.stringify(read.value, null, 2) } : { text, error: true };
  }
  const doc = parseXml(text.trim());
  return doc ? { text: indentXml(text) } : { text, error: true };
}

export function statusColor(status: number | undefined): string {
  if (!status) return 'grey';
  if (status >= 200 && status < 300) return 'green';
  if (status >= 300 && status < 400) return 'primary';
  if (status >= 400 && status < 500) return 'orange';
  return status >= 500 ? 'red' : 'grey';
}

export type ExchangeType = 'POSTMAN' | 'OPENAPI' | 'VORN';

// OpenAPI documents are exported as YAML, the other kinds as JSON.
export const exportFormat = (type: ExchangeType): 'YAML' | 'JSON' => (type === 'OPENAPI' ? 'YAML' : 'JSON');

// The file an export is saved as: the collection's name (without the extension of a file it was
// imported from) and the extension of the document's format.
export function exportFileName(name: string, type: ExchangeType): string {
  const base = name.replace(/\.(ya?ml|json)$/i, '') || 'collection';
  return `${base}${exportFormat(type) === 'YAML' ? '.yaml' : '.json'}`;
}

export function importNameOf(fileName: string): string {
  const at = fileName.indexOf('.json');
  return at >= 0 ? fileName.slice(0, at) : fileName;
}

export interface ScriptReport {
  enabled?: boolean;
  result?: { logs?: string[]; error?: string };
}

// Request scripts are stored and never run: a report without logs or an error says so plainly,
// never that the script passed.
export function scriptReportText(report: ScriptReport | undefined, t: (k: string) => string): string {
  const notRun = `[INFO] ${t('restArea.logs.notRun')}`;
  const logs = report?.result?.logs ?? [];
  const lines = [...logs];
  if (report?.result?.error) {
    if (logs.length > 0) lines.push('');
    lines.push('[ERROR]', report.result.error);
  }
  return lines.length > 0 ? lines.join('\n') : notRun;
}

export function storedResponseName(requestName: string | undefined, count: number, fallback: string): string {
  return `${requestName || fallback}(${count + 1})`;
}

const EXTENSION_TYPES: Record<string, string> = {
  txt: 'text/plain',
  text: 'text/plain',
  log: 'text/plain',
  yaml: 'application/x-yaml',
  yml: 'application/x-yaml',
  json: 'application/json',
  xml: 'application/xml',
  html: 'text/html',
  htm: 'text/html',
  css: 'text/css',
  csv: 'text/csv',
  js: 'application/javascript',
  mjs: 'application/javascript',
  ts: 'application/typescript',
  md: 'text/markdown',
  markdown: 'text/markdown',
  pdf: 'application/pdf',
  zip: 'application/zip',
  gz: 'application/gzip',
  tar: 'application/x-tar',
};

export function contentTypeByName(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return (dot >= 0 && EXTENSION_TYPES[fileName.slice(dot + 1).toLowerCase()]) || 'application/octet-stream';
}

export type RawFormat = 'TEXT' | 'JavaScript' | 'JSON' | 'XML' | 'HTML';

const RAW_TYPES: Record<string, string> = {
  JSON: 'application/json',
  XML: 'application/xml',
  HTML: 'text/html',
  JavaScript: 'application/javascript',
};

export interface RequestBody {
  type?: 'NONE' | 'RAW' | 'FORM_DATA' | 'FORM_URLENCODED' | 'FILE';
  content?: string;
  params?: KeyValueRow[];
  data?: unknown[];
  file?: { fileName?: string; contentType?: string; bytes?: string };
}

export function bodyKind(body: RequestBody | undefined): NonNullable<RequestBody['type']> {
  if (!body) return 'NONE';
  if (body.type) return body.type;
  if (body.content !== undefined) return 'RAW';
  if (body.params) return 'FORM_URLENCODED';
  if (body.data) return 'FORM_DATA';
  if (body.file) return 'FILE';
  return 'NONE';
}

export interface Authorization {
  type?: 'NO_AUTH' | 'BASIC' | 'BEARER' | 'AWS_SIGNATURE';
  username?: string;
  password?: string;
  token?: string;
}

// The "Authorization" header an authorization gives, if any.
export function authorizationHeader(auth: Authorization | undefined): string | undefined {
  if (auth?.type === 'BASIC')
    return `Basic ${encodeBase64(`${(auth.username ?? '').trim()}:${(auth.password ?? '').trim()}`)}`;
  if (auth?.type === 'BEARER') return `Bearer ${(auth.token ?? '').trim()}`;
  return undefined;
}

// The headers a send adds by default, for the read-only table.
export function defaultHeaders(
  auth: Authorization | undefined,
  body: RequestBody | undefined,
  rawFormat: RawFormat,
  hostText: string,
): [string, string][] {
  const rows: [string, string][] = [
    ['Accept', '*/*'],
    ['Connection', 'keep-alive'],
    ['User-Agent', 'Apache-HttpClient/4.5.8'],
    ['Host', hostText],
    ['Accept-Encoding', 'gzip, deflate, br'],
  ];
  const authorization = authorizationHeader(auth);
  if (authorization) rows.push(['Authorization', authorization]);
  const kind = bodyKind(body);
  let type: string | undefined;
  if (kind === 'RAW' && body?.content) type = RAW_TYPES[rawFormat] ?? 'text/plain';
  if (kind === 'FORM_DATA') type = 'multipart/form-data';
  if (kind === 'FORM_URLENCODED') type = 'application/x-www-form-urlencoded';
  if (kind === 'FILE') type = body?.file?.fileName ? contentTypeByName(body.file.fileName) : 'application/octet-stream';
  if (type) rows.push(['Content-Type', type]);
  return rows;
}

export const METHOD_COLORS: Record<string, string> = {
  GET: '#52c41a',
  POST: '#fa8c16',
  PUT: '#1677ff',
  PATCH: '#722ed1',
  DELETE: '#f5222d',
  HEAD: '#13c2c2',
  OPTIONS: '#eb2f96',
  TRACE: '#8c8c8c',
};

export function methodLabel(method: string | undefined): string {
  if (method === 'DELETE') return 'DEL';
  if (method === 'OPTIONS') return 'OPT';
  return method ?? '';
}

// The totals of a repeated send: the durations plus the delay after each answer, and their
// average; both empty when the durations add up to zero.
export function totals(answers: { duration?: number }[], delay: number): { total?: number; average?: number } {
  const sum = answers.reduce((s, a) => s + (a.duration ?? 0), 0);
  if (sum === 0 || answers.length === 0) return {};
  return { total: sum + answers.length * delay, average: Math.round(sum / answers.length) };
}

// The delay of a repeated send in milliseconds: a plain number of milliseconds, an ISO-8601
// duration ("P00DT00H00M01S", "PT1.5S") or a duration with units ("1m30s", "500ms"); undefined for
// any other text. An empty text is no delay.
export function delayMillis(text: string): number | undefined {
  const s = text.trim();
  if (s === '') return 0;
  if (/^\d+(\.\d+)?$/.test(s)) return Number(s);
  return /\d/.test(s) ? durationMillis(s, { fractions: true }) : undefined;
}

// The request view's split between the form and the response panel: before any answer the form
// has most of the height; once one is shown the panel takes the height the form does not use, the
// form keeping at least 30 % and the panel at least half.
export const REQUEST_SPLIT = ['80%', '20%'];
export function answerSplit(total: number, form: number): string[] {
  if (total <= 0) return REQUEST_SPLIT;
  const share = Math.round(Math.min(50, Math.max(30, (form / total) * 100)));
  return [`${share}%`, `${100 - share}%`];
}

// The delay as the backend reads it (a duration with a unit): the same milliseconds both sides
// count with; "" for no delay.
export function delayForBackend(text: string): string {
  const ms = delayMillis(text);
  return ms === undefined || ms === 0 ? '' : `${ms}ms`;
}

// ----- placeholders of a request --------------------------------------------------------------

// "{{name}}" (no braces inside) and ":name" (a letter or "_", then letters, digits or "_").
export interface RequestPlaceholder {
  text: string;
  name: string;
  start: number;
  end: number;
  colon: boolean;
}

export function requestPlaceholders(text: string): RequestPlaceholder[] {
  const found: RequestPlaceholder[] = [];
  for (const m of text.matchAll(/\{\{([^{}]+)\}\}|:([A-Za-z_][A-Za-z0-9_]*)/g)) {
    const start = m.index ?? 0;
    found.push({ text: m[0], name: m[1] ?? m[2], start, end: start + m[0].length, colon: m[2] !== undefined });
  }
  return found;
}

// The ten fields that take placeholders, as paths into the request.
export const PLACEHOLDER_FIELDS = [
  'url',
  'body.content',
  'authorization.username',
  'authorization.password',
  'authorization.token',
  'authorization.accessKey',
  'authorization.secretKey',
  'authorization.region',
  'authorization.serviceName',
  'authorization.sessionToken',
] as const;
export type PlaceholderField = (typeof PLACEHOLDER_FIELDS)[number];

type Fielded = { url?: string; body?: { content?: string }; authorization?: Record<string, unknown> };

export function fieldText(r: Fielded, field: PlaceholderField): string {
  if (field === 'url') return r.url ?? '';
  if (field === 'body.content') return r.body?.content ?? '';
  const v = r.authorization?.[field.slice('authorization.'.length)];
  return typeof v === 'string' ? v : '';
}

export function withFieldText<T extends Fielded>(r: T, field: PlaceholderField, text: string): T {
  if (field === 'url') return { ...r, url: text };
  if (field === 'body.content') return { ...r, body: { ...r.body, content: text } };
  return { ...r, authorization: { ...r.authorization, [field.slice('authorization.'.length)]: text } };
}

// The texts of the ten fields.
export function placeholderTexts(r: Fielded): string[] {
  return PLACEHOLDER_FIELDS.map((f) => fieldText(r, f));
}

// The kind of a placeholder for its pop-over: a ":name" is a path variable; a "{{name}}" of the
// URL one of its path or of its query; elsewhere a local one.
export function requestPlaceholderKind(
  field: PlaceholderField,
  text: string,
  p: RequestPlaceholder,
): 'path' | 'query' | 'local' {
  return p.colon ? 'path' : placeholderKind(text, p.start, field === 'url' ? 'url' : 'other');
}

export interface DragSource {
  kind: 'FOLDER' | 'REQUEST';
  id: number;
  collectionId: number;
  parentId?: number;
}

export interface DropTarget {
  collectionId: number;
  parentId?: number;
  // The folders above the target place, the nearest last (the target folder itself included).
  ancestors: number[];
  kind?: DropKind;
}

// What a drop target is: the zone at the top of an open folder or collection, a folder or
// collection row, or an item's row.
export type DropKind = 'FOLDER_ZONE' | 'COLLECTION_ZONE' | 'FOLDER_ROW' | 'COLLECTION_ROW' | 'ITEM';

const NEAR_LEFT_WEIGHT: Record<DropKind, number> = {
  FOLDER_ZONE: 8,
  COLLECTION_ZONE: 7,
  FOLDER_ROW: 4,
  COLLECTION_ROW: 3,
  ITEM: 0.6,
};

// The score of a target for the pointer: nearer its vertical centre is better; with the pointer
// near the target's left edge, zones and containers are preferred.
export function dropScore(
  kind: DropKind,
  pointer: { x: number; y: number },
  rect: { left: number; top: number; height: number },
): number {
  const base = 1 / (Math.abs(pointer.y - (rect.top + rect.height / 2)) + 1);
  const nearLeft = pointer.x <= rect.left + 56;
  return base * (nearLeft ? NEAR_LEFT_WEIGHT[kind] : 0.6);
}

// The key of the best-scoring target, if any.
export function bestDropTarget(
  pointer: { x: number; y: number },
  candidates: { key: string; kind: DropKind; rect: { left: number; top: number; height: number } }[],
): string | undefined {
  let best: string | undefined;
  let score = -1;
  for (const c of candidates) {
    const s = dropScore(c.kind, pointer, c.rect);
    if (s > score) {
      score = s;
      best = c.key;
    }
  }
  return best;
}

// Whether a drop moves anything: never onto the place the item already is, and a folder never
// into itself or one of its own sub-folders.
export function canMove(source: DragSource, target: DropTarget): boolean {
  if (source.collectionId === target.collectionId && source.parentId === target.parentId) return false;
  if (source.kind === 'FOLDER' && target.collectionId === source.collectionId && target.ancestors.includes(source.id))
    return false;
  return true;
}
