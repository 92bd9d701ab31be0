// The broker areas' reads and writes through the generated operation descriptors: a read keyed
// by its cache name and members, and a write that refreshes the named reads when it starts and
// when it succeeds, with its success toast.
import { useMutation, useQuery, useQueryClient, type UseQueryOptions } from '@tanstack/react-query';
import { operationDescriptors } from '../../generated-sources/core/operations';
import { call } from '../../lib/api/clients';
import type { OperationDescriptor } from '../../lib/api/runtime';
import { toast } from '../../lib/toast';

export type OperationName = keyof typeof operationDescriptors;

// Members without a value are left out of the request.
export function present(params: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(params).filter(([, v]) => v !== undefined && v !== null && v !== ''));
}

export function run<T>(name: OperationName, params: Record<string, unknown> = {}, body?: 'json'): Promise<T> {
  const d = operationDescriptors[name] as OperationDescriptor;
  return call<T>(body ? { ...d, body } : d, present(params));
}

export function useOp<T>(
  key: unknown[],
  name: OperationName,
  params: Record<string, unknown>,
  options: Omit<UseQueryOptions<T>, 'queryKey' | 'queryFn'> = {},
) {
  return useQuery<T>({ queryKey: [...key, params], queryFn: () => run<T>(name, params), ...options });
}

export interface WriteOptions<V> {
  success?: string | ((v: V) => string);
  // Cache names refreshed when the write starts and when it succeeds.
  invalidate?: string[];
  // Cache names refreshed only on success.
  invalidateAfter?: string[];
  // Cache names emptied and read again on success.
  reset?: string[];
  onSuccess?: (data: unknown, v: V) => void;
}

export function useWrite<V>(fn: (v: V) => Promise<unknown>, o: WriteOptions<V> = {}) {
  const client = useQueryClient();
  const refresh = (keys: string[] = []) =>
    Promise.all(keys.map((k) => client.invalidateQueries({ predicate: (q) => q.queryKey.includes(k) })));
  return useMutation<unknown, Error, V>({
    mutationFn: fn,
    onMutate: () => {
      void refresh(o.invalidate);
    },
    onSuccess: async (data, v) => {
      if (o.success) toast.success(typeof o.success === 'function' ? o.success(v) : o.success);
      await Promise.all([
        refresh(o.invalidate),
        refresh(o.invalidateAfter),
        ...(o.reset ?? []).map((k) => client.resetQueries({ predicate: (q) => q.queryKey.includes(k) })),
      ]);
      o.onSuccess?.(data, v);
    },
  });
}
