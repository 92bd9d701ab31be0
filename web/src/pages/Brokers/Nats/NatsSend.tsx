// The NATS send form in its side panel: a subject of the stream, payload and headers.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { StreamSendPanel } from '../../../components/BrokerScreens/SendPanel';
import type { TemplateRecord } from '../../../lib/api/endpoints';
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
  const stream = useQuery({
    queryKey: ['useNatsStream', brokerName, streamName],
    queryFn: () => natsApi.stream(brokerName, streamName!),
    enabled: !!streamName,
  });
  return (
    <StreamSendPanel
      title={t('natsArea.sendTitle', { name: streamName ?? '' })}
      target={streamName ? { brokerType: 'NATS', brokerName, queueName: streamName } : undefined}
      loading={stream.isLoading || !streamName}
      subjects={stream.data?.config?.subjects ?? []}
      template={template}
      send={({ subject, ...message }) =>
        natsApi.send(brokerName, streamName!, subject ?? '', { type: 'NATS', ...message })
      }
      sent={t('natsArea.toasts.sent')}
      onClose={onClose}
    />
  );
}
