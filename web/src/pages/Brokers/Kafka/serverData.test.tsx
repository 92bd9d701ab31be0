// The Kafka screens show the server's data as the query cache holds it: a change written to the
// cache reaches the screen, and the application store keeps no copy of it.
import { act, cleanup, render, screen } from '@testing-library/react';
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createQueryClient } from '../../../lib/api/queryClient';
import '../../../lib/i18n';
import { createAppStore, StoreProvider } from '../../../redux/store';
import GroupPage from './ConsumerGroups/GroupPage';
import { kafkaApi, type ConsumerGroupDetails } from './kafkaApi';
import MessagesTab, { messagesReads } from './Messages/MessagesTab';
import { messagesApi } from './Messages/messagesApi';

vi.mock('../../../contexts/settings', async (original) => {
  const settings = { searchSettings: {}, tableSettings: [], updateSettings: async () => undefined };
  return { ...(await original<object>()), useSettings: () => settings };
});

function mount(path: string, pattern: string, element: ReactNode, client = createQueryClient()) {
  const store = createAppStore();
  const router = createMemoryRouter([{ path: pattern, element }], { initialEntries: [path] });
  render(
    <StoreProvider store={store}>
      <QueryClientProvider client={client}>
        <RouterProvider router={router} />
      </QueryClientProvider>
    </StoreProvider>,
  );
  return { client, store };
}

const group = (state: string): ConsumerGroupDetails =>
  ({ groupId: 'g1', state, members: 1, topics: 1, partitions: [] }) as ConsumerGroupDetails;

const message = (offset: number, content: string) => ({
  partition: 0,
  offset,
  timestamp: '2026-01-02T03:04:05.000Z',
  key: `k${offset}`,
  content,
  headers: {},
});

function cachedMessages(client: QueryClient) {
  return client.getQueryCache().findAll({ queryKey: ['getTopicMessages', 'prod', 'orders'] });
}

describe('Kafka screens read the server data from the query cache', () => {
  beforeEach(() => vi.restoreAllMocks());

  it('the application store holds only what is edited locally', () => {
    expect(Object.keys(createAppStore().getState())).toEqual(['params']);
  });

  it('the consumer group page shows the group details the cache holds', async () => {
    vi.spyOn(kafkaApi, 'group').mockResolvedValue(group('STABLE'));
    const { client } = mount(
      '/kafka/prod/consumer-groups/g1',
      '/kafka/:clusterName/consumer-groups/:consumerGroupID',
      <GroupPage />,
    );
    expect(await screen.findByText('STABLE')).toBeTruthy();
    expect(kafkaApi.group).toHaveBeenCalledWith('prod', 'g1');
    act(() => client.setQueryData(['getConsumerGroup', 'prod', 'g1'], group('EMPTY')));
    expect(await screen.findByText('EMPTY')).toBeTruthy();
  });

  it('the messages tab shows the page of messages the cache holds', async () => {
    vi.spyOn(kafkaApi, 'topic').mockResolvedValue({
      name: 'orders',
      partitions: [{ partition: 0, offsetMin: 0, offsetMax: 1 }],
    });
    vi.spyOn(messagesApi, 'serdes').mockResolvedValue({});
    vi.spyOn(messagesApi, 'page').mockResolvedValue({ items: [message(1, 'first body')], metadata: {} });
    const { client } = mount(
      '/kafka/prod/all-topics/orders/messages?page=1&limit=20&seekDirection=FORWARD&seekType=BEGINNING&searchDepth=5000',
      '/kafka/:clusterName/all-topics/:topicName/messages',
      <MessagesTab />,
    );
    expect(await screen.findByText('first body')).toBeTruthy();
    expect(cachedMessages(client)).toHaveLength(1);
    act(() => {
      client.setQueriesData({ queryKey: ['getTopicMessages', 'prod', 'orders'] }, () => ({
        items: [message(2, 'second body')],
        metadata: {},
      }));
    });
    expect(await screen.findByText('second body')).toBeTruthy();
    expect(screen.queryByText('first body')).toBeNull();
  });

  it('a cold entry shows the first page asked for at start in its first render, without asking for it again', async () => {
    vi.spyOn(kafkaApi, 'topic').mockResolvedValue({
      name: 'orders',
      partitions: [{ partition: 0, offsetMin: 0, offsetMax: 1 }],
    });
    vi.spyOn(messagesApi, 'serdes').mockResolvedValue({});
    vi.spyOn(messagesApi, 'page').mockResolvedValue({ items: [message(1, 'early body')], metadata: {} });
    const client = createQueryClient();
    const reads: { queryKey: string[]; queryFn: () => Promise<unknown> }[] = messagesReads(
      '/ui/brokers/kafka/prod/all-topics/orders/messages',
      new URLSearchParams(),
    );
    await Promise.all(reads.map((read) => client.prefetchQuery(read)));
    mount(
      '/kafka/prod/all-topics/orders/messages',
      '/kafka/:clusterName/all-topics/:topicName/messages',
      <MessagesTab />,
      client,
    );
    expect(screen.getByText('early body')).toBeTruthy();
    expect(screen.queryByTestId('messages-loading')).toBeNull();
    await act(async () => {});
    expect(messagesApi.page).toHaveBeenCalledTimes(1);
    expect(screen.getByText('early body')).toBeTruthy();
    // A later entry reads its page again.
    cleanup();
    mount(
      '/kafka/prod/all-topics/orders/messages',
      '/kafka/:clusterName/all-topics/:topicName/messages',
      <MessagesTab />,
      client,
    );
    expect(await screen.findByText('early body')).toBeTruthy();
    expect(messagesApi.page).toHaveBeenCalledTimes(2);
  });
});
