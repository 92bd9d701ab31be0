// Sending a request from the interface itself (the webview's own HTTP client) instead of through
// the backend: the enabled headers with the authorization's header, the enabled query rows, the
// raw body only; placeholders are not resolved.
import { authorizationHeader, type Authorization, type KeyValueRow, type RequestBody } from './restLogic';

export interface InterfaceRequest {
  url?: string;
  method?: string;
  headers?: KeyValueRow[];
  httpParams?: KeyValueRow[];
  authorization?: Authorization;
  body?: RequestBody;
}

export interface InterfaceAnswer {
  body: string;
  url?: string;
  headers: Record<string, string>;
  duration: number;
  size?: number;
  status: number;
}

const NO_BODY = new Set(['GET', 'HEAD', 'DELETE', 'OPTIONS']);

// The headers to send: enabled rows, then the authorization's; a later name wins (names compare
// without case).
export function interfaceHeaders(r: InterfaceRequest): [string, string][] {
  const rows: [string, string][] = (r.headers ?? []).filter((h) => h.enabled && h.key).map((h) => [h.key, h.value]);
  const auth = authorizationHeader(r.authorization);
  if (auth) rows.push(['Authorization', auth]);
  const byName = new Map<string, [string, string]>();
  for (const row of rows) {
    byName.delete(row[0].toLowerCase());
    byName.set(row[0].toLowerCase(), row);
  }
  return [...byName.values()];
}

// The URL as typed with the enabled query rows added; a row whose pair the URL already holds is
// that pair, so each pair goes as often as the URL or the rows hold it, whichever is more.
export function interfaceUrl(r: InterfaceRequest): string {
  const url = r.url ?? '';
  const hash = url.indexOf('#');
  const base = hash === -1 ? url : url.slice(0, hash);
  const fragment = hash === -1 ? '' : url.slice(hash);
  const q = base.indexOf('?');
  const own = q === -1 ? [] : base.slice(q + 1).split('&').filter((p) => p !== '');
  const left = [...own];
  const extra: string[] = [];
  for (const row of r.httpParams ?? []) {
    if (!row.enabled || !row.key) continue;
    const pair = `${row.key}=${row.value}`;
    const at = left.indexOf(pair);
    if (at !== -1) left.splice(at, 1);
    else extra.push(`${encodeURIComponent(row.key)}=${encodeURIComponent(row.value)}`);
  }
  if (extra.length === 0) return url;
  return `${base}${q === -1 ? '?' : base.endsWith('?') || base.endsWith('&') ? '' : '&'}${extra.join('&')}${fragment}`;
}

export function interfaceBody(r: InterfaceRequest): string | undefined {
  const method = (r.method ?? 'GET').toUpperCase();
  if (NO_BODY.has(method) || r.body?.type !== 'RAW') return undefined;
  return r.body.content ?? '';
}

function base64OfText(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 32768) binary += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(binary);
}

export async function sendFromInterface(r: InterfaceRequest, fetcher: typeof fetch = fetch): Promise<InterfaceAnswer> {
  const started = performance.now();
  const response = await fetcher(interfaceUrl(r), {
    method: (r.method ?? 'GET').toUpperCase(),
    headers: interfaceHeaders(r),
    body: interfaceBody(r),
  });
  const text = await response.text();
  const duration = Math.round(performance.now() - started);
  let data = text;
  try {
    data = JSON.stringify(JSON.parse(text));
  } catch {
    // not JSON: the text as it came
  }
  const type = response.headers.get('content-type');
  const length = response.headers.get('content-length');
  return {
    body: base64OfText(data),
    url: r.url,
    headers: type ? { 'Content-Type': type } : {},
    duration,
    size: length === null ? undefined : Number(length),
    status: response.status,
  };
}
