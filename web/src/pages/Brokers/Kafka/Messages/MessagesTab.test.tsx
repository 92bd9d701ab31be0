// The messages tab completes its address (page, size, direction, seek type, depth) on entry; a
// navigation away that the user starts once the entry has painted stays where it went.
import { act, cleanup, render, screen } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { useEffect } from 'react';
import { createMemoryRouter, RouterProvider, useNavigate } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createQueryClient } from '../../../../lib/api/queryClient';
import '../../../../lib/i18n';
import { createAppStore, StoreProvider } from '../../../../redux/store';
import { kafkaApi } from '../kafkaApi';
import { messagesApi } from './messagesApi';
import MessagesTab, { messagesReads } from './MessagesTab';

vi.mock('../../../../contexts/settings', async (original) => {
  const settings = { searchSettings: {}, tableSettings: [], updateSettings: async () => undefined };
  return { ...(await original<object>()), useSettings: () => settings };
});

const PATH = '/kafka/prod/all-topics/orders/messages';

// Goes to another screen from the effects of the render the tab painted first, as a click on the
// menu in that instant does.
function Away() {
  const navigate = useNavigate();
  useEffect(() => void navigate('/elsewhere'), [navigate]);
  return null;
}

async function enter(search: string, away: boolean) {
  vi.spyOn(kafkaApi, 'topic').mockResolvedValue({
    name: 'orders',
    partitions: [{ partition: 0, offsetMin: 0, offsetMax: 1 }],
  });
  vi.spyOn(messagesApi, 'serdes').mockResolvedValue({});
  vi.spyOn(messagesApi, 'page').mockResolvedValue({
    items: [{ partition: 0, offset: 1, timestamp: '2026-01-02T03:04:05.000Z', key: 'k1', content: 'body', headers: {} }],
    metadata: {},
  });
  // The first page is in before the tab renders, so its first render shows the rows.
  const client = createQueryClient();
  const reads: { queryKey: string[]; queryFn: () => Promise<unknown> }[] = messagesReads(
    '/ui/brokers/kafka/prod/all-topics/orders/messages',
    new URLSearchParams(search),
  );
  await Promise.all(reads.map((read) => client.prefetchQuery(read)));
  const router = createMemoryRouter(
    [
      {
        path: '/kafka/:clusterName/all-topics/:topicName/messages',
        element: (
          <>
            {away && <Away />}
            <MessagesTab />
          </>
        ),
      },
      { path: '/elsewhere', element: <p>elsewhere</p> },
    ],
    { initialEntries: [`${PATH}${search}`] },
  );
  render(
    <StoreProvider store={createAppStore()}>
      <QueryClientProvider client={client}>
        <RouterProvider router={router} />
      </QueryClientProvider>
    </StoreProvider>,
  );
  await act(async () => {});
  return router.state.location;
}

describe('the messages tab address', () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it.each([
    ['', 'page=1&limit=20&seekDirection=FORWARD&seekType=OFFSET&searchDepth=5000'],
    ['?limit=50&seekDirection=BACKWARD', 'limit=50&seekDirection=BACKWARD&page=1&seekType=OFFSET&searchDepth=5000'],
  ])('an entry at "%s" is completed to %s', async (search, completed) => {
    const at = await enter(search, false);
    expect(at.pathname).toBe(PATH);
    expect(at.search).toBe(`?${completed}`);
    expect(screen.getByText('body')).toBeTruthy();
  });

  it.each(['', '?limit=50'])(
    'a navigation away once the entry at "%s" has painted is not taken back by the completed address',
    async (search) => {
      const at = await enter(search, true);
      expect(at.pathname).toBe('/elsewhere');
      expect(at.search).toBe('');
      expect(screen.getByText('elsewhere')).toBeTruthy();
    },
  );
});
