/* eslint-disable @typescript-eslint/no-explicit-any */
import { describe, expect, it, vi } from 'vitest';
import { backendRewrite, createConfiguration, rethrowErrors } from './config';
import {
  buildQuery,
  callOperation,
  FetchError,
  RequiredError,
  ResponseError,
  type Configuration,
  type OperationDescriptor,
} from './runtime';

const descriptor: OperationDescriptor = {
  operation: 'getTemplateHeaders',
  method: 'GET',
  path: '/core/templates/{brokerName}/{queueName}',
  pathParams: ['brokerName', 'queueName'],
  query: [
    { name: 'brokerType', explode: true, deep: false },
    { name: 'types', explode: true, deep: false },
    { name: 'fromDate', explode: true, deep: false },
    { name: 'filter', explode: true, deep: true },
  ],
  headers: [],
  required: ['brokerName', 'queueName'],
  body: 'none',
  response: 'json',
};

function config(fetchApi: typeof fetch, overrides: Partial<Configuration> = {}): Configuration {
  return createConfiguration({
    basePath: '',
    fetchApi,
    middleware: [backendRewrite(() => 'http://localhost:21820'), rethrowErrors],
    ...overrides,
  });
}

const json = (body: unknown, status = 200, statusText = 'OK') =>
  new Response(JSON.stringify(body), { status, statusText, headers: { 'Content-Type': 'application/json' } });

describe('operation requests', () => {
  it('encodes path members, adds only given query members and sends to the backend with its cookies', async () => {
    const fetchApi = vi.fn(async () => json([{ id: 1 }]));
    const result = await callOperation(config(fetchApi as unknown as typeof fetch), descriptor, {
      brokerName: 'my broker/1',
      queueName: 'orders',
      types: ['A', 'B'],
      fromDate: new Date(Date.UTC(2024, 0, 2, 3, 4, 5)),
      filter: { name: 'x', skip: undefined },
    });
    expect(result).toEqual([{ id: 1 }]);
    const [url, init] = fetchApi.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe(
      'http://localhost:21820/core/templates/my%20broker%2F1/orders?types=A&types=B&fromDate=2024-01-02T03%3A04%3A05.000Z&filter%5Bname%5D=x',
    );
    expect(init.credentials).toBe('include');
    expect((init.headers as Record<string, string>)['Content-Type']).toBe('application/json');
    expect((init.headers as Record<string, string>).Authorization).toBeUndefined();
  });

  it('joins arrays with commas in the second configuration and leaves out an empty query', () => {
    expect(buildQuery(descriptor, { types: ['A', 'B'] }, 'csv')).toBe('?types=A%2CB');
    expect(buildQuery(descriptor, {}, 'multi')).toBe('');
  });

  it('raises RequiredError before sending anything', async () => {
    const fetchApi = vi.fn();
    const call = callOperation(config(fetchApi as unknown as typeof fetch), descriptor, { brokerName: 'b' });
    await expect(call).rejects.toBeInstanceOf(RequiredError);
    await expect(call).rejects.toThrow(
      'Required parameter requestParameters.queueName was null or undefined when calling getTemplateHeaders.',
    );
    expect(fetchApi).not.toHaveBeenCalled();
  });

  it('raises ResponseError for a status outside 200 to 299', async () => {
    const fetchApi = vi.fn(async () => json({ message: 'gone' }, 404, 'Not Found'));
    const error: any = await callOperation(config(fetchApi as unknown as typeof fetch), descriptor, {
      brokerName: 'b',
      queueName: 'q',
    }).catch((e: unknown) => e as any);
    expect(error).toBeInstanceOf(ResponseError);
    expect(error.message).toBe('Response returned an error code');
    expect(error.response.status).toBe(404);
  });

  it('rethrows a network failure unchanged; without the rethrow it becomes FetchError', async () => {
    const failure = new TypeError('Failed to fetch');
    const fetchApi = vi.fn(async () => {
      throw failure;
    }) as unknown as typeof fetch;
    await expect(callOperation(config(fetchApi), descriptor, { brokerName: 'b', queueName: 'q' })).rejects.toBe(
      failure,
    );
    const bare = config(fetchApi, { middleware: [] });
    const error: any = await callOperation(bare, descriptor, { brokerName: 'b', queueName: 'q' }).catch(
      (e: unknown) => e as any,
    );
    expect(error).toBeInstanceOf(FetchError);
    expect(error.cause).toBe(failure);
    expect(error.message).toBe('The request failed and the interceptors did not return an alternative response');
  });

  it('sends a JSON body and reads an empty answer as nothing', async () => {
    const fetchApi = vi.fn(async () => new Response('', { status: 200 }));
    const put: OperationDescriptor = {
      ...descriptor,
      method: 'PUT',
      path: '/core/user/settings',
      pathParams: [],
      required: ['body'],
      body: 'json',
    };
    const result = await callOperation(config(fetchApi as unknown as typeof fetch), put, {
      body: { lang: 'RU', theme: undefined },
    });
    expect(result).toBeUndefined();
    const [, init] = fetchApi.mock.calls[0] as unknown as [string, RequestInit];
    expect(init.method).toBe('PUT');
    expect(init.body).toBe('{"lang":"RU"}');
  });
});
