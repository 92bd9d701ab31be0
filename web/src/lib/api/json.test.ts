import { describe, expect, it, vi } from 'vitest';
import { createConfiguration } from './config';
import { installBigIntJson, parseJson, stringifyJson } from './json';
import { callOperation, type OperationDescriptor } from './runtime';

describe('integers beyond 53 bits', () => {
  it('are read and written with every digit, the rest of the JSON as JSON.parse reads it', () => {
    const cases: { text: string; value: unknown }[] = [
      { text: '{"id":1309037547739590179}', value: { id: 1309037547739590179n } },
      { text: '[18446744073709551615,-9223372036854775808]', value: [18446744073709551615n, -9223372036854775808n] },
      { text: '{"n":9007199254740991,"m":9007199254740993}', value: { n: 9007199254740991, m: 9007199254740993n } },
      {
        text: '{"s":"1309037547739590179","t":"a\\"1309037547739590179"}',
        value: { s: '1309037547739590179', t: 'a"1309037547739590179' },
      },
      { text: '{"f":1.5e300,"g":12345678901234567.5}', value: { f: 1.5e300, g: 12345678901234567.5 } },
      { text: '{"x":[true,null,{"y":-1}]}', value: { x: [true, null, { y: -1 }] } },
    ];
    for (const c of cases) {
      expect(parseJson(c.text), c.text).toEqual(c.value);
      if (!c.text.includes('.')) expect(stringifyJson(parseJson(c.text)), c.text).toBe(c.text);
    }
  });

  it('do not stop a plain JSON.stringify of a screen once installed', () => {
    installBigIntJson();
    const text = JSON.stringify({ v: 18446744073709551615n });
    expect(['{"v":18446744073709551615}', '{"v":"18446744073709551615"}']).toContain(text);
    expect(stringifyJson({ v: 18446744073709551615n, w: [1n << 70n] })).toBe(
      '{"v":18446744073709551615,"w":[1180591620717411303424]}',
    );
  });

  it('go back to the backend unchanged in a path and in a JSON body', async () => {
    const id = '1309037547739590179';
    const fetchApi = vi.fn(
      async (url: string) =>
        new Response(url.includes('/leases/b?') ? `{"leases":[{"id":${id},"ttl":30}],"pageCount":1}` : '', {
          status: 200,
          headers: { 'Content-Type': 'application/json' },
        }),
    );
    const config = createConfiguration({ basePath: '', fetchApi: fetchApi as unknown as typeof fetch, middleware: [] });
    const op = (
      operation: string,
      method: string,
      path: string,
      pathParams: string[],
      body: 'none' | 'json',
      response: 'json' | 'none',
    ): OperationDescriptor => ({
      operation,
      method,
      path,
      pathParams,
      query: [{ name: 'page', explode: true, deep: false }],
      headers: [],
      required: pathParams,
      body,
      response,
    });
    const listed = (await callOperation(
      config,
      op('getLeases', 'GET', '/core/etcd/leases/{brokerName}', ['brokerName'], 'none', 'json'),
      {
        brokerName: 'b',
        page: 1,
      },
    )) as { leases: { id: bigint }[] };
    const lease = listed.leases[0].id;
    expect(lease.toString()).toBe(id);
    await callOperation(
      config,
      op(
        'keepAliveLease',
        'PUT',
        '/core/etcd/leases/{brokerName}/{leaseId}/keeaplive',
        ['brokerName', 'leaseId'],
        'none',
        'none',
      ),
      {
        brokerName: 'b',
        leaseId: lease,
      },
    );
    await callOperation(
      config,
      op('deleteLeases', 'DELETE', '/core/etcd/leases/{brokerName}', ['brokerName'], 'json', 'none'),
      {
        brokerName: 'b',
        body: [lease],
      },
    );
    const calls = fetchApi.mock.calls as unknown as [string, RequestInit][];
    expect(calls[1][0]).toBe(`/core/etcd/leases/b/${id}/keeaplive`);
    expect(calls[2][1].body).toBe(`[${id}]`);
  });
});
