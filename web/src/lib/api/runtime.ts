// Runtime of the generated API client: configuration, middleware, errors and the request sequence.
// The generated classes (src/generated-sources/core/operations.ts) hold one descriptor per
// operation and call BaseApi.call with it.

import { parseJson, stringifyJson } from './json';

export class ResponseError extends Error {
  override name = 'ResponseError';
  constructor(
    public readonly response: Response,
    message = 'Response returned an error code',
  ) {
    super(message);
  }
}

export class FetchError extends Error {
  override name = 'FetchError';
  constructor(
    public readonly cause: unknown,
    message = 'The request failed and the interceptors did not return an alternative response',
  ) {
    super(message);
  }
}

export class RequiredError extends Error {
  override name = 'RequiredError';
  constructor(
    public readonly field: string,
    operation: string,
  ) {
    super(`Required parameter requestParameters.${field} was null or undefined when calling ${operation}.`);
  }
}

export interface FetchParams {
  url: string;
  init: RequestInit;
}

export interface RequestContext extends FetchParams {
  fetch: typeof fetch;
}

export interface ResponseContext extends RequestContext {
  response: Response;
}

export interface ErrorContext extends RequestContext {
  error: unknown;
  response?: Response;
}

export interface Middleware {
  pre?(context: RequestContext): Promise<FetchParams | void> | FetchParams | void;
  post?(context: ResponseContext): Promise<Response | void> | Response | void;
  onError?(context: ErrorContext): Promise<Response | void> | Response | void;
}

export interface Configuration {
  basePath: string;
  credentials: RequestCredentials;
  headers: Record<string, string>;
  middleware: Middleware[];
  // "multi": the key repeated once per element; "csv": one comma-separated value.
  arrayFormat: 'multi' | 'csv';
  fetchApi?: typeof fetch;
}

export type BodyKind = 'none' | 'json' | 'multipart' | 'form' | 'text' | 'binary';
export type ResponseKind = 'none' | 'json' | 'text' | 'blob';

export interface QueryParamDescriptor {
  readonly name: string;
  readonly explode: boolean;
  readonly deep: boolean;
}

export interface OperationDescriptor {
  readonly operation: string;
  readonly method: string;
  readonly path: string;
  readonly pathParams: readonly string[];
  readonly query: readonly QueryParamDescriptor[];
  readonly headers: readonly string[];
  readonly required: readonly string[];
  readonly body: BodyKind;
  readonly response: ResponseKind;
  // false: the backend does not offer the operation (it answers "unimplemented").
  readonly offered?: false;
}

// ----- Types derived from the generated description --------------------------------------------

type Present<T> = [T] extends [never] ? {} : [T] extends [undefined] ? {} : NonNullable<T>;
type Group<O, K extends string> = O extends { parameters: infer P } ? (K extends keyof P ? Present<P[K]> : {}) : {};
type PreferJson<C> = C extends { 'application/json': infer J } ? J : C extends Record<string, infer V> ? V : unknown;
type BodyContent<B> = B extends { content: infer C } ? PreferJson<C> : unknown;
type BodyParam<O> = O extends { requestBody?: infer B }
  ? [NonNullable<B>] extends [never]
    ? {}
    : {} extends Pick<O, Extract<'requestBody', keyof O>>
      ? { body?: BodyContent<NonNullable<B>> }
      : { body: BodyContent<NonNullable<B>> }
  : {};
type SuccessKey = 200 | 201 | 202 | 203 | 204 | 206 | '2XX';
type ResponseContent<X> = X extends { content: infer C } ? ([C] extends [never] ? void : PreferJson<C>) : void;

// Parameters of one operation: path, query and header members side by side, the body as `body`.
export type OperationParams<O> = Group<O, 'path'> & Group<O, 'query'> & Group<O, 'header'> & BodyParam<O>;

// The converted result of the operation's successful answer.
export type OperationResult<O> = O extends { responses: infer R }
  ? [Extract<keyof R, SuccessKey>] extends [never]
    ? unknown
    : ResponseContent<R[Extract<keyof R, SuccessKey>]>
  : unknown;

// ----- Request building ------------------------------------------------------------------------

function queryValue(value: unknown): string {
  if (value instanceof Date) return value.toISOString();
  return String(value);
}

export function buildQuery(
  descriptor: Pick<OperationDescriptor, 'query'>,
  params: Record<string, unknown>,
  arrayFormat: Configuration['arrayFormat'],
): string {
  const parts: string[] = [];
  const add = (key: string, value: unknown) =>
    parts.push(`${encodeURIComponent(key)}=${encodeURIComponent(queryValue(value))}`);
  for (const q of descriptor.query) {
    const value = params[q.name];
    if (value === undefined || value === null) continue;
    if (Array.isArray(value)) {
      if (arrayFormat === 'csv' || !q.explode) add(q.name, value.map(queryValue).join(','));
      else for (const v of value) add(q.name, v);
    } else if (typeof value === 'object' && !(value instanceof Date)) {
      for (const [member, v] of Object.entries(value as Record<string, unknown>)) {
        if (v !== undefined && v !== null) add(`${q.name}[${member}]`, v);
      }
    } else {
      add(q.name, value);
    }
  }
  return parts.length > 0 ? `?${parts.join('&')}` : '';
}

export function buildPath(
  descriptor: Pick<OperationDescriptor, 'path' | 'pathParams'>,
  params: Record<string, unknown>,
): string {
  let path = descriptor.path;
  for (const name of descriptor.pathParams) {
    path = path.split(`{${name}}`).join(encodeURIComponent(String(params[name])));
  }
  return path;
}

function buildBody(kind: BodyKind, body: unknown, headers: Record<string, string>): BodyInit | undefined {
  if (body === undefined || kind === 'none') return undefined;
  switch (kind) {
    case 'json':
      headers['Content-Type'] = 'application/json';
      return stringifyJson(body);
    case 'multipart': {
      delete headers['Content-Type'];
      if (body instanceof FormData) return body;
      const form = new FormData();
      for (const [key, value] of Object.entries(body as Record<string, unknown>)) {
        for (const v of Array.isArray(value) ? value : [value]) {
          if (v === undefined || v === null) continue;
          form.append(key, v instanceof Blob ? v : typeof v === 'object' ? JSON.stringify(v) : String(v));
        }
      }
      return form;
    }
    case 'form': {
      headers['Content-Type'] = 'application/x-www-form-urlencoded';
      if (body instanceof URLSearchParams) return body;
      const form = new URLSearchParams();
      for (const [key, value] of Object.entries(body as Record<string, unknown>)) {
        if (value !== undefined && value !== null) form.append(key, String(value));
      }
      return form;
    }
    case 'text':
      return typeof body === 'string' ? body : JSON.stringify(body);
    case 'binary':
      if (body instanceof Blob || body instanceof ArrayBuffer) return body;
      return JSON.stringify(body);
  }
}

export function isJsonMime(contentType: string | null | undefined): boolean {
  if (!contentType) return false;
  return /^application\/json(\s*;.*)?$/i.test(contentType) || /^[^;]*\+json(\s*;.*)?$/i.test(contentType);
}

export async function readResult(response: Response, kind: ResponseKind): Promise<unknown> {
  switch (kind) {
    case 'none':
      return undefined;
    case 'text':
      return response.text();
    case 'blob':
      return response.blob();
    case 'json': {
      const text = await response.text();
      return text.length === 0 ? undefined : parseJson(text);
    }
  }
}

// Runs the middleware around one fetch: pre hooks, the fetch, error hooks on a network failure
// (a failure no hook answers becomes FetchError), then post hooks.
export async function fetchWithMiddleware(config: Configuration, url: string, init: RequestInit): Promise<Response> {
  const fetchApi = config.fetchApi ?? ((input, i) => globalThis.fetch(input, i));
  let params: FetchParams = { url, init };
  for (const m of config.middleware) {
    if (m.pre) params = (await m.pre({ fetch: fetchApi, ...params })) || params;
  }
  let response: Response | undefined;
  try {
    response = await fetchApi(params.url, params.init);
  } catch (error) {
    for (const m of config.middleware) {
      if (m.onError) {
        response = (await m.onError({ fetch: fetchApi, ...params, error, response })) || response;
      }
    }
    if (response === undefined) throw new FetchError(error);
  }
  for (const m of config.middleware) {
    if (m.post) response = (await m.post({ fetch: fetchApi, ...params, response })) || response;
  }
  return response;
}

export async function callOperation(
  config: Configuration,
  descriptor: OperationDescriptor,
  params: Record<string, unknown> = {},
  init: RequestInit = {},
): Promise<unknown> {
  for (const name of descriptor.required) {
    if (params[name] === null || params[name] === undefined) {
      throw new RequiredError(name, descriptor.operation);
    }
  }
  const headers: Record<string, string> = { ...config.headers };
  for (const name of descriptor.headers) {
    if (params[name] !== undefined && params[name] !== null) headers[name] = String(params[name]);
  }
  const body = buildBody(descriptor.body, params.body, headers);
  const url = config.basePath + buildPath(descriptor, params) + buildQuery(descriptor, params, config.arrayFormat);
  for (const [k, v] of Object.entries(headers)) if (v === undefined || v === null) delete headers[k];
  const response = await fetchWithMiddleware(config, url, {
    method: descriptor.method,
    headers,
    credentials: config.credentials,
    body,
    ...init,
  });
  if (response.status < 200 || response.status >= 300) throw new ResponseError(response);
  return readResult(response, descriptor.response);
}

export class BaseApi {
  constructor(protected readonly configuration: Configuration) {}

  protected call(descriptor: OperationDescriptor, params: Record<string, unknown>, init?: RequestInit) {
    return callOperation(this.configuration, descriptor, params, init);
  }
}
