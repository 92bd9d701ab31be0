// The dashboard's reads and the refresh after a change of favorites.
import { useQueries, useQuery, useQueryClient } from '@tanstack/react-query';
import { useMemo } from 'react';
import { endpoints, type Favorite, type TemplateQueue } from '../../lib/api/endpoints';
import { reportError } from '../../lib/api/errors';
import { runOperation } from '../../lib/api/operation';
import type { ArtemisAddress } from './dashboardLogic';

export const runOp = runOperation;

// Read again whenever the page mounts.
const onMount = { refetchOnMount: 'always' as const };

export const FAVORITES_KEY = ['getFavorites'];

export function useFavorites() {
  return useQuery({ queryKey: FAVORITES_KEY, queryFn: () => endpoints.getFavorites(), ...onMount });
}

// The favorites list of a read (empty until it arrives).
export const favoriteList = (q: { data?: unknown }): Favorite[] => (Array.isArray(q.data) ? q.data : []);

export interface AvailableBrokers {
  names: string[];
  kinds: Set<string>;
  // Whether the broker's entry says it runs.
  running: (name?: string) => boolean;
  // The addresses of every Artemis broker among them, with their queue names.
  addresses: Record<string, ArtemisAddress[] | undefined>;
  loading: boolean;
}

// The brokers listed by the broker statistics, their kinds, and the addresses of the Artemis ones
// (read once per broker and kept while the interface runs).
export function useAvaliableBrokers(): AvailableBrokers {
  const brokers = useQuery({ queryKey: ['getBrokers'], queryFn: () => endpoints.getBrokers(), ...onMount });
  const list = Array.isArray(brokers.data) ? brokers.data : [];
  const artemis = list.filter((b) => (b.type ?? '').toUpperCase() === 'ARTEMIS' && b.name).map((b) => b.name!);
  const addressReads = useQueries({
    queries: artemis.map((name) => ({
      queryKey: ['dashboardArtemisAddresses', name],
      queryFn: () =>
        runOp<{ addresses?: ArtemisAddress[] }>('getAllBrokerAddresses', {
          brokerName: name,
          perPage: 100000,
          showManagements: true,
        }),
      staleTime: Infinity,
      gcTime: Infinity,
    })),
  });
  const addressData = addressReads.map((r) => r.data);
  const addresses = useMemo(
    () => Object.fromEntries(artemis.map((name, i) => [name, addressData[i]?.addresses])),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [artemis.join('\n'), ...addressData],
  );
  return {
    names: list.map((b) => b.name ?? '').filter((n) => n !== ''),
    kinds: new Set(list.map((b) => (b.type ?? '').toUpperCase())),
    running: (name) => list.some((b) => b.name === name && (b.status ?? '').toUpperCase() === 'RUNNING'),
    addresses,
    loading: brokers.isLoading || addressReads.some((r) => r.isLoading),
  };
}

export interface TemplatedQueues {
  active?: TemplateQueue[];
  inactive?: TemplateQueue[];
  count?: number;
  inactiveCount?: number;
  publicCount?: number;
  inactivePublicCount?: number;
}

export const TEMPLATED_QUEUES_KEY = ['getAllTemplatedQueues'];

export function useTemplatedQueues() {
  return useQuery({
    queryKey: TEMPLATED_QUEUES_KEY,
    queryFn: () => runOp<TemplatedQueues>('getAllTemplatedQueues'),
    ...onMount,
  });
}

// What a removed favorite changes: the favorites, the favorite checks, the broker lists that mark
// favorites, the scenarios and the collections.
export function useFavoritesRefresh() {
  const client = useQueryClient();
  return () =>
    client.invalidateQueries({
      predicate: (q) => {
        const head = String(q.queryKey[0] ?? '');
        return (
          head === 'getFavorites' ||
          head === 'isFavorite' ||
          head === 'useFavoriteBroker' ||
          /scenario/i.test(head) ||
          (head === 'rest' && q.queryKey[1] === 'collections') ||
          q.queryKey.includes('useFavoriteBroker') ||
          q.queryKey.includes('isFavorite')
        );
      },
    });
}

// Runs a change, showing the common error notice when it fails.
export async function reported(change: () => Promise<unknown>): Promise<void> {
  try {
    await change();
  } catch (e) {
    void reportError(e);
  }
}
