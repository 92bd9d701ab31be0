// The shared-message dialog of the message tables: the stream brokers' opens at once and shows
// what it read, the queue brokers' opens only with the message read; both take the stored
// reference once.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { SharedMessageModal } from './SharedMessage';

const mine = (r: Record<string, string>): r is { id: string } => r.table === 'mine' && !!r.id;

function mount(opensLoaded: boolean, load: (r: { id: string }) => Promise<string>) {
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <SharedMessageModal
        cacheKey="test"
        matches={mine}
        load={load}
        title="Shared"
        width={500}
        body={(m) => <span>body {String(m)}</span>}
        opensLoaded={opensLoaded}
      />
    </QueryClientProvider>,
  );
}

const stored = () => window.localStorage.getItem('sharedMessage');

describe.each([
  { name: 'stream brokers', opensLoaded: false, failedShows: true, brokenKept: true },
  { name: 'queue brokers', opensLoaded: true, failedShows: false, brokenKept: false },
])('the shared-message dialog of the $name', (c) => {
  beforeEach(() => window.localStorage.clear());

  it('shows the message its reference names and takes the reference once', async () => {
    window.localStorage.setItem('sharedMessage', JSON.stringify({ table: 'mine', id: '7' }));
    mount(c.opensLoaded, async (r) => `#${r.id}`);
    expect(await screen.findByText('body #7')).toBeTruthy();
    expect(screen.getByText('Shared')).toBeTruthy();
    expect(stored()).toBeNull();
  });

  it("leaves another table's reference where it is", () => {
    window.localStorage.setItem('sharedMessage', JSON.stringify({ table: 'other', id: '7' }));
    mount(c.opensLoaded, async () => 'x');
    expect(screen.queryByText('Shared')).toBeNull();
    expect(stored()).not.toBeNull();
  });

  it('on a message that cannot be read opens only where it opens at once', async () => {
    window.localStorage.setItem('sharedMessage', JSON.stringify({ table: 'mine', id: '7' }));
    mount(c.opensLoaded, () => Promise.reject(new Error('gone')));
    await waitFor(() => expect(stored()).toBeNull());
    if (c.failedShows) expect(await screen.findByText('body undefined')).toBeTruthy();
    else {
      await new Promise((r) => setTimeout(r, 50));
      expect(screen.queryByText('Shared')).toBeNull();
    }
  });

  it('a broken reference is removed only by the queue brokers', () => {
    window.localStorage.setItem('sharedMessage', '{broken');
    mount(c.opensLoaded, async () => 'x');
    expect(screen.queryByText('Shared')).toBeNull();
    expect(stored() !== null).toBe(c.brokenKept);
  });
});
