// The read behind the message tables of a NATS stream and a Redis group: held until the address
// has its page size and order, and read again when a favorite's toggle refreshes the broker's lists.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { useMessagesRead } from './ResourcePage';

function mount(search: string) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const read = vi.fn(async (request: { streamName: string }) => ({ items: [request.streamName] }));
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  const hook = renderHook(
    () => useMessagesRead('useNatsStreams', new URLSearchParams(search), { streamName: 'orders' }, read),
    { wrapper },
  );
  return { client, read, hook };
}

describe.each([
  { address: '?perPage=20&orderBy=NEWEST_FIRST', reads: true },
  { address: '?perPage=20', reads: false },
  { address: '?orderBy=NEWEST_FIRST', reads: false },
  { address: '?perPage=20&orderBy=', reads: false },
])('the message read with the address $address', ({ address, reads }) => {
  it(reads ? 'reads the request' : 'waits', async () => {
    const { read, hook } = mount(address);
    if (reads) {
      await waitFor(() => expect(hook.result.current.data).toEqual({ items: ['orders'] }));
      expect(read).toHaveBeenCalledWith({ streamName: 'orders' });
    } else {
      await new Promise((r) => setTimeout(r, 50));
      expect(read).not.toHaveBeenCalled();
    }
  });
});

it('reads again when the broker lists are refreshed', async () => {
  const { client, read, hook } = mount('?perPage=20&orderBy=NEWEST_FIRST');
  await waitFor(() => expect(hook.result.current.isSuccess).toBe(true));
  await client.invalidateQueries({ queryKey: ['useFavoriteBroker'] });
  expect(read).toHaveBeenCalledTimes(2);
});
