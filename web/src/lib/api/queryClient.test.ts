import { afterEach, describe, expect, it, vi } from 'vitest';
import { createQueryClient, QUERY_STALE_TIME } from './queryClient';

describe('query cache', () => {
  afterEach(() => vi.useRealTimers());

  it('a read made twice within 30 s is served from the cache; after that it is fetched again', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const client = createQueryClient();
    const fn = vi.fn(async () => ({ version: '1' }));
    await client.fetchQuery({ queryKey: ['getApplicationInfo'], queryFn: fn });
    vi.setSystemTime(Date.now() + QUERY_STALE_TIME - 1000);
    await client.fetchQuery({ queryKey: ['getApplicationInfo'], queryFn: fn });
    expect(fn).toHaveBeenCalledTimes(1);
    vi.setSystemTime(Date.now() + 2000);
    await client.fetchQuery({ queryKey: ['getApplicationInfo'], queryFn: fn });
    expect(fn).toHaveBeenCalledTimes(2);
  });

  it('reads neither retry nor refetch on focus, mount or reconnect, and stay cached 5 minutes', () => {
    const q = createQueryClient().getDefaultOptions().queries!;
    expect(q).toMatchObject({
      retry: false,
      refetchOnMount: false,
      refetchOnWindowFocus: false,
      refetchOnReconnect: false,
      staleTime: 30000,
      gcTime: 300000,
    });
  });

  it('a failed read is not retried', async () => {
    const client = createQueryClient();
    const fn = vi.fn(async () => {
      throw new Error('down');
    });
    await expect(client.fetchQuery({ queryKey: ['x'], queryFn: fn, meta: { silent: true } })).rejects.toThrow('down');
    expect(fn).toHaveBeenCalledTimes(1);
  });
});
