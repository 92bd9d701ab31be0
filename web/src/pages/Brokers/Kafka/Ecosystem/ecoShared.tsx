// What the ecosystem screens share: reads and writes by operation name, the side panel that sends
// one write, the gate that shows a loader or the "not connected" illustration, the search box
// bound to the address, and tags.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Empty, Flex, Spin, Tag } from 'antd';
import { type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { AddressSearch } from '../../../../components/common/AddressSearch';
import { type PanelProps, SideDrawer } from '../../../../components/common/SideDrawer';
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

// The footer texts (close, confirm) of a write panel by what its confirm button does.
const WRITE_TEXTS = {
  create: ['kafkaEco.cancel', 'kafkaEco.create'],
  apply: ['kafkaEco.back', 'kafkaEco.connect.apply'],
} as const;

// A side panel that sends one write: its confirm button sends what `value` gives (nothing when it
// gives none) and is off while the form is not complete or the write is under way.
export function WritePanel<V>({
  does,
  complete,
  write,
  value,
  ...frame
}: PanelProps<{
  title: ReactNode;
  size: number | string;
  does: keyof typeof WRITE_TEXTS;
  complete: boolean;
  write: { isPending: boolean; mutate: (v: V) => void };
  value: () => V | undefined;
  children: ReactNode;
}>) {
  const { t } = useTranslation();
  const [closeKey, okKey] = WRITE_TEXTS[does];
  return (
    <SideDrawer
      {...frame}
      closeText={t(closeKey)}
      okText={t(okKey)}
      okDisabled={!complete || write.isPending}
      onOk={() => {
        const v = value();
        if (v !== undefined) write.mutate(v);
      }}
    />
  );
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

// The list's search box: the text goes into the address member `name` ("q" unless named) on Enter
// or when cleared, the list back to page 1.
export function EcoSearch({ name = 'q' }: { name?: string }) {
  const { t } = useTranslation();
  return (
    <AddressSearch name={name} placeholder={t('kafkaEco.search')} style={{ maxWidth: 320 }} settle="enter" keepSpaces />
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
