// What the ecosystem screens share: reads and writes by operation name, the gate that shows a
// loader or the "not connected" illustration, the search box bound to the address, and tags.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Empty, Flex, Input, Spin, Tag } from 'antd';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { useKafkaCluster } from '../../../../contexts/kafkaCluster';
import { runOperation, type OperationName } from '../../../../lib/api/operation';
import { toast } from '../../../../lib/toast';
import { stateColor } from './ecoLogic';

export function useOp<T>(name: OperationName, params: Record<string, unknown>, enabled = true) {
  return useQuery<T>({
    queryKey: [name, params],
    queryFn: () => runOperation<T>(name, params),
    enabled,
    placeholderData: (prev) => prev,
  });
}

// A write that shows its success text and refetches the named reads.
export function useOpMutation<V>(
  run: (v: V) => Promise<unknown>,
  refetch: OperationName[],
  success?: string | ((v: V) => string),
  after?: (v: V) => void,
) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: run,
    onSuccess: async (_d, v) => {
      if (success) toast.success(typeof success === 'function' ? success(v) : success);
      await Promise.all(refetch.map((k) => client.invalidateQueries({ queryKey: [k] })));
      after?.(v);
    },
  });
}

export function EcoGate({
  configured,
  text,
  cluster,
  children,
}: {
  configured: boolean;
  text: string;
  cluster: string;
  children: ReactNode;
}) {
  const { loading } = useKafkaCluster();
  if (loading) return <Spin style={{ display: 'block', margin: 48 }} />;
  if (!configured)
    return (
      <Empty className="vorn-eco-missing" image={Empty.PRESENTED_IMAGE_DEFAULT} description={`${text} ${cluster}`} />
    );
  return <>{children}</>;
}

// The search text in the address ("q" unless named), written as it is typed; page back to 1.
export function AddressSearch({ name = 'q' }: { name?: string }) {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const [text, setText] = useState(params.get(name) ?? '');
  useEffect(() => setText(params.get(name) ?? ''), [params, name]);
  return (
    <Input.Search
      allowClear
      style={{ maxWidth: 320 }}
      placeholder={t('kafkaEco.search')}
      aria-label={t('kafkaEco.search')}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onSearch={(v) =>
        setParams((p) => {
          const n = new URLSearchParams(p);
          if (v) n.set(name, v);
          else n.delete(name);
          n.set('page', '1');
          return n;
        })
      }
    />
  );
}

export function listQuery(params: URLSearchParams, searchName = 'q', searchParam = 'search') {
  const q = params.get(searchName);
  return {
    page: Number(params.get('page') ?? '1') || 1,
    perPage: Number(params.get('perPage') ?? '20') || 20,
    ...(q ? { [searchParam]: q } : {}),
  };
}

export const StateTag = ({ state, label }: { state?: string; label?: string }) => (
  <Tag color={stateColor(state)}>{label ?? state ?? ''}</Tag>
);

export const Toolbar = ({ children }: { children: ReactNode }) => (
  <Flex gap={8} align="center" wrap style={{ marginBottom: 12 }}>
    {children}
  </Flex>
);
