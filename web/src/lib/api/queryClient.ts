import {
  MutationCache,
  QueryCache,
  QueryClient,
  useMutation,
  useQuery,
  useQueryClient,
  useSuspenseQuery,
  type UseMutationOptions,
  type UseQueryOptions,
} from '@tanstack/react-query';
import { endpoints, type EndpointName } from './endpoints';
import { isForbidden, reportError } from './errors';

export const QUERY_STALE_TIME = 30_000;
export const QUERY_GC_TIME = 300_000;

// One cache for the window. Reads: no retry, no refetch on focus or reconnect, none on mount
// either unless a change marked the read invalid (a read that a write invalidated while no screen
// fetched it, or whose only user had it switched off, is read again by the next screen that shows
// it), fresh for 30 s, kept 5 min once unused. Failures are reported unless a read or write opts out with
// `meta: { silent: true }`; a refused request (403) goes to the forbidden page.
export function createQueryClient(): QueryClient {
  const client: QueryClient = new QueryClient({
    queryCache: new QueryCache({
      onError: (error, query) => {
        if (!query.meta?.silent) void reportError(error);
      },
    }),
    mutationCache: new MutationCache({
      onError: (error, _v, _c, mutation) => {
        if (!mutation.meta?.silent) void reportError(error);
      },
    }),
    defaultOptions: {
      queries: {
        retry: false,
        refetchOnMount: (query) => query.state.isInvalidated,
        refetchOnWindowFocus: false,
        refetchOnReconnect: false,
        refetchIntervalInBackground: false,
        staleTime: QUERY_STALE_TIME,
        gcTime: QUERY_GC_TIME,
        // Only a refused request reaches the error boundary from a non-suspense read.
        throwOnError: (error) => isForbidden(error),
      },
      mutations: { retry: false },
    },
  });
  return client;
}

type EndpointArgs<K extends EndpointName> = Parameters<(typeof endpoints)[K]>;
type EndpointData<K extends EndpointName> = Awaited<ReturnType<(typeof endpoints)[K]>>;

// Reads are keyed by the operation's name and its parameters.
export function queryKey<K extends string>(operation: K, ...params: unknown[]) {
  return [operation, ...params] as const;
}

// A suspense read of one of the frame's operations (the page shows its loading placeholder).
export function useEndpoint<K extends EndpointName>(name: K, ...args: EndpointArgs<K>) {
  return useSuspenseQuery<EndpointData<K>>({
    queryKey: queryKey(name, ...args),
    queryFn: () => (endpoints[name] as (...a: unknown[]) => Promise<EndpointData<K>>)(...args),
  });
}

// The same read without suspense, for parts that render before their data.
export function useEndpointQuery<K extends EndpointName>(
  name: K,
  args: EndpointArgs<K>,
  options: Omit<UseQueryOptions<EndpointData<K>>, 'queryKey' | 'queryFn'> = {},
) {
  return useQuery<EndpointData<K>>({
    queryKey: queryKey(name, ...args),
    queryFn: () => (endpoints[name] as (...a: unknown[]) => Promise<EndpointData<K>>)(...args),
    ...options,
  });
}

// A write that refetches the reads it affects once it succeeds.
export function useApiMutation<TData, TVars>(
  fn: (vars: TVars) => Promise<TData>,
  invalidates: string[] | ((vars: TVars) => string[]),
  options: Omit<UseMutationOptions<TData, Error, TVars>, 'mutationFn'> = {},
) {
  const client = useQueryClient();
  return useMutation<TData, Error, TVars>({
    mutationFn: fn,
    ...options,
    onSuccess: async (data, vars, result, context) => {
      const keys = typeof invalidates === 'function' ? invalidates(vars) : invalidates;
      await Promise.all(keys.map((k) => client.invalidateQueries({ queryKey: [k] })));
      await options.onSuccess?.(data, vars, result, context);
    },
  });
}
