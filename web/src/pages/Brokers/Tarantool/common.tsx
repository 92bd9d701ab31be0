// Pieces the Tarantool screens share: the broker name from the route, the breadcrumbs, the
// list state read from the address, a change operation with its toast and refetch, and labels
// with an information tip.
import { InfoCircleOutlined } from '@ant-design/icons';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { Flex, InputNumber, Select, Tooltip } from 'antd';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams, useSearchParams } from 'react-router';
import { yesNoOptions } from '../../../components/common/cells';
import { toast } from '../../../lib/toast';
import { brokerCrumbs, type Crumb } from '../../../components/BrokerScreens/crumbs';

export function useBrokerName() {
  return useParams().tarantoolBrokerName ?? '';
}

export function useCrumbs(extra: Crumb[] = []) {
  const { t } = useTranslation();
  const brokerName = useBrokerName();
  return brokerCrumbs(t, brokerName, undefined, extra);
}

// "page" and "perPage" of the address with their defaults.
export function useListState(defaultPerPage = 20) {
  const [params] = useSearchParams();
  const n = (name: string, fallback: number) => {
    const v = Number.parseInt(params.get(name) ?? '', 10);
    return Number.isFinite(v) && v >= 1 ? v : fallback;
  };
  return {
    params,
    page: n('page', 1),
    perPage: n('perPage', defaultPerPage),
    search: params.get('search') || undefined,
  };
}

// A change: its toast and the refetch of one cached prefix, on success only.
export function useChange<V>(fn: (v: V) => Promise<unknown>, prefix: string, success: string, after?: () => void) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: fn,
    onSuccess: async () => {
      toast.success(success);
      await client.invalidateQueries({ queryKey: [prefix] });
      after?.();
    },
  });
}

// A label followed by an information icon holding its tip.
export function TipLabel({ label, tip }: { label: ReactNode; tip?: ReactNode }) {
  if (!tip) return <>{label}</>;
  return (
    <Flex gap={4} align="center">
      {label}
      <Tooltip title={<div style={{ whiteSpace: 'pre-line' }}>{tip}</div>} styles={{ root: { maxWidth: 350 } }}>
        <InfoCircleOutlined style={{ fontSize: 12 }} />
      </Tooltip>
    </Flex>
  );
}

// A yes/no choice storing true or false.
export function YesNoSelect({
  value,
  onChange,
  label,
  placeholder,
}: {
  value: unknown;
  onChange: (v: boolean) => void;
  label: string;
  placeholder?: string;
}) {
  const { t } = useTranslation();
  return (
    <Select
      aria-label={label}
      style={{ width: '100%' }}
      placeholder={placeholder}
      value={typeof value === 'boolean' ? value : undefined}
      onChange={onChange}
      options={yesNoOptions(t)}
    />
  );
}

// A number field: the number, or an empty value (null) once emptied.
export function NumberField({
  value,
  onChange,
  label,
}: {
  value: unknown;
  onChange: (v: number | null) => void;
  label: string;
}) {
  return (
    <InputNumber
      aria-label={label}
      style={{ width: '100%' }}
      value={typeof value === 'number' ? value : null}
      onChange={(v) => onChange(typeof v === 'number' ? v : null)}
    />
  );
}
