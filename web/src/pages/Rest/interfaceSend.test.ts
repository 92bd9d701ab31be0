import { describe, expect, it } from 'vitest';
import { interfaceBody, interfaceHeaders, interfaceUrl, sendFromInterface } from './interfaceSend';

const row = (key: string, value: string, enabled = true) => ({ key, value, enabled, description: '' });

describe('sending from the interface', () => {
  it('sends the enabled headers with the authorization header last, a later name winning', () => {
    expect(
      interfaceHeaders({
        headers: [row('X-A', '1'), row('x-a', '2'), row('Off', 'x', false), row('authorization', 'mine')],
        authorization: { type: 'BEARER', token: ' t ' },
      }),
    ).toEqual([
      ['x-a', '2'],
      ['Authorization', 'Bearer t'],
    ]);
    expect(interfaceHeaders({ authorization: { type: 'AWS_SIGNATURE' } })).toEqual([]);
  });

  it('adds only the query rows the URL does not hold already', () => {
    expect(interfaceUrl({ url: 'http://h/p?a=1', httpParams: [row('a', '1')] })).toBe('http://h/p?a=1');
    expect(interfaceUrl({ url: 'http://h/p?a=1#f', httpParams: [row('a', '1'), row('b', 'x y')] })).toBe(
      'http://h/p?a=1&b=x%20y#f',
    );
    expect(interfaceUrl({ url: 'http://h/p', httpParams: [row('b', '2'), row('c', '3', false)] })).toBe(
      'http://h/p?b=2',
    );
  });

  it('sends a raw body only, and none for GET, HEAD, DELETE and OPTIONS', () => {
    const raw = { type: 'RAW' as const, content: '{"a":1}' };
    expect(interfaceBody({ method: 'POST', body: raw })).toBe('{"a":1}');
    for (const method of ['GET', 'HEAD', 'DELETE', 'OPTIONS']) expect(interfaceBody({ method, body: raw })).toBe(undefined);
    expect(interfaceBody({ method: 'POST', body: { type: 'FORM_URLENCODED', params: [] } })).toBe(undefined);
  });

  it('hands the answer over as the backend would: base64 body, type, size, status', async () => {
    const seen: { url?: string; init?: RequestInit } = {};
    const fetcher = (async (url: string, init: RequestInit) => {
      seen.url = url;
      seen.init = init;
      return new Response('{ "ok" : true }', {
        status: 201,
        headers: { 'content-type': 'application/json', 'content-length': '15' },
      });
    }) as unknown as typeof fetch;
    const answer = await sendFromInterface({ url: 'http://h/x', method: 'put', body: { type: 'RAW', content: 'b' } }, fetcher);
    expect(seen).toMatchObject({ url: 'http://h/x', init: { method: 'PUT', body: 'b' } });
    expect(atob(answer.body)).toBe('{"ok":true}');
    expect(answer).toMatchObject({ status: 201, size: 15, headers: { 'Content-Type': 'application/json' }, url: 'http://h/x' });
  });
});
