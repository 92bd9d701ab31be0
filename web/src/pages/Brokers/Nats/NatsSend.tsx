// The NATS send form in its side panel: a subject of the stream, payload and headers.
import { Spin } from 'antd';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { SidePanel, StreamSendForm } from '../../../components/BrokerScreens/SendPanel';
import type { TemplateRecord } from '../../../lib/api/endpoints';
import { toast } from '../../../lib/toast';
import { natsApi } from './natsApi';

export function NatsSendPanel({
  brokerName,
  streamName,
  template,
  onClose,
}: {
  brokerName: string;
  // The panel is open while a stream is named.
  streamName?: string;
  template?: TemplateRecord;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const stream = useQuery({
    queryKey: ['useNatsStream', brokerName, streamName],
    queryFn: () => natsApi.stream(brokerName, streamName!),
    enabled: !!streamName,
  });
  const subjects = stream.data?.config?.subjects ?? [];
  return (
    <SidePanel open={!!streamName} title={t('natsArea.sendTitle', { name: streamName ?? '' })} onClose={onClose}>
      {stream.isLoading || !streamName ? (
        <Spin />
      ) : (
        <StreamSendForm
          target={{ brokerType: 'NATS', brokerName, queueName: streamName }}
          template={template}
          subjects={subjects}
          onDone={onClose}
          onSend={async ({ subject, ...message }) => {
            await natsApi.send(brokerName, streamName, subject ?? '', { type: 'NATS', ...message });
            toast.success(t('natsArea.toasts.sent'));
            await client.invalidateQueries({ queryKey: ['useFavoriteBroker'] });
          }}
        />
      )}
    </SidePanel>
  );
}
