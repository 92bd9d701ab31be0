import { QueryObserver } from '@tanstack/react-query';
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

  it('reads neither retry nor refetch on focus or reconnect, and stay cached 5 minutes', () => {
    const q = createQueryClient().getDefaultOptions().queries!;
    expect(q).toMatchObject({
      retry: false,
      refetchOnWindowFocus: false,
      refetchOnReconnect: false,
      staleTime: 30000,
      gcTime: 300000,
    });
  });

  // The header's search holds the broker list switched off; a change to the brokers marks it
  // invalid without fetching it (nothing shows it): the sidebar that mounts next reads it again.
  it('a read mounted again is fetched only when a change marked it invalid', async () => {
    const client = createQueryClient();
    let n = 0;
    const fn = vi.fn(async () => ++n);
    const mount = (enabled = true) => {
      const o = new QueryObserver(client, { queryKey: ['getBrokers'], queryFn: fn, enabled });
      return o.subscribe(() => {});
    };
    await client.fetchQuery({ queryKey: ['getBrokers'], queryFn: fn });
    const switchedOff = mount(false);
    mount()();
    await Promise.resolve();
    expect(fn).toHaveBeenCalledTimes(1);
    await client.invalidateQueries({ queryKey: ['getBrokers'], refetchType: 'inactive' });
    expect(fn).toHaveBeenCalledTimes(1);
    mount()();
    await vi.waitFor(() => expect(client.getQueryData(['getBrokers'])).toBe(2));
    mount()();
    await Promise.resolve();
    expect(fn).toHaveBeenCalledTimes(2);
    switchedOff();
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
