// The screen of a broker that is registered but disabled: it says so and offers to enable it, in
// place of the broker's screens, whose reads would all fail.
import { Alert, Button } from 'antd';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation } from 'react-router';
import { endpoints } from '../../lib/api/endpoints';
import { useApiMutation } from '../../lib/api/queryClient';
import { toast } from '../../lib/toast';
import { brokerOfPath, withReason } from './brokerLogic';

const KEY = 'brokerOfPage';

// The read of the registration of the broker whose page a path is.
function recordQuery(broker: { type: string; name: string } | undefined) {
  return {
    queryKey: [KEY, broker?.type, broker?.name],
    meta: { silent: true },
    queryFn: async () => {
      const page = await endpoints.getManagementBrokers({ search: broker!.name, type: broker!.type, perPage: 100 });
      return page.brokers?.find((b) => b.name === broker!.name && b.type === broker!.type) ?? null;
    },
  };
}

// The read a path's broker page starts with (see routes/preload.ts).
export function brokerPageReads(pathname: string) {
  const broker = brokerOfPath(pathname);
  return broker ? [recordQuery(broker)] : [];
}

export function DisabledBrokerGate({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { pathname } = useLocation();
  const broker = brokerOfPath(pathname);
  // The registration of the page's broker; without it (unknown, or not readable) the screens show.
  const record = useQuery({ ...recordQuery(broker), enabled: broker !== undefined });
  const enable = useApiMutation((id: number) => endpoints.enableBrokerById(id), [KEY, 'getBrokers'], {
    onSuccess: (answer) => {
      if (answer.enabled) toast.success(t('brokersArea.enabled'));
      else toast.error(t('brokersArea.errorTitle'), withReason(t('brokersArea.notValidated'), answer.lastError));
      void client.invalidateQueries({ queryKey: ['getManagementBrokers'] });
    },
  });
  if (broker && record.isPending) return null;
  const found = record.data;
  if (!found || found.enabled !== false) return <>{children}</>;
  return (
    <Alert
      type="warning"
      showIcon
      data-testid="broker-disabled"
      message={t('brokersArea.disabledPage', { name: found.name })}
      description={found.lastError}
      action={
        <Button
          type="primary"
          loading={enable.isPending}
          onClick={() => found.id !== undefined && enable.mutate(found.id)}
        >
          {t('brokersArea.enable')}
        </Button>
      }
    />
  );
}
