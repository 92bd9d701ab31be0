import { describe, expect, it } from 'vitest';
import { backendOrigin, streamsEndpoint } from './backend';

const loc = (url: string) => {
  const u = new URL(url);
  return { protocol: u.protocol, hostname: u.hostname, port: u.port, origin: u.origin };
};

describe('backend origin', () => {
  it.each([
    ['vorn://localhost/index.html', 'http://localhost:21820'],
    ['http://localhost:5173/', 'http://localhost:21820'],
    ['http://127.0.0.1:21820/ui/brokers', ''],
    ['http://localhost:21820/', ''],
  ])('a page at %s talks to "%s"', (page, origin) => {
    expect(backendOrigin(loc(page), undefined)).toBe(origin);
  });

  it.each([
    [31000, 'http://localhost:31000'],
    [21820, 'http://localhost:21820'],
    [undefined, 'http://localhost:21820'],
    ['31000', 'http://localhost:21820'],
    [70000, 'http://localhost:21820'],
  ])('in the shell, the bridge port %s gives "%s"', (port, origin) => {
    expect(backendOrigin(loc('vorn://localhost/index.html'), undefined, port)).toBe(origin);
  });

  it('an explicit backend wins, and the live endpoint follows it', () => {
    expect(backendOrigin(loc('http://localhost:5173/'), 'http://127.0.0.1:31000/')).toBe('http://127.0.0.1:31000');
    expect(streamsEndpoint('http://127.0.0.1:31000')).toBe('ws://127.0.0.1:31000/streams');
    expect(streamsEndpoint('http://localhost:21820')).toBe('ws://localhost:21820/streams');
  });
});
