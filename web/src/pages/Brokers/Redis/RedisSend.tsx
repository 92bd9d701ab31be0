// The Redis send form in its side panel: payload and headers sent to a stream for a group.
import { useTranslation } from 'react-i18next';
import { StreamSendPanel } from '../../../components/BrokerScreens/SendPanel';
import type { TemplateRecord } from '../../../lib/api/endpoints';
import { redisApi } from './redisApi';

export function RedisSendPanel({
  brokerName,
  streamName,
  groupName,
  template,
  onClose,
}: {
  brokerName: string;
  streamName: string;
  // The panel is open while a group is named.
  groupName?: string;
  template?: TemplateRecord;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  return (
    <StreamSendPanel
      title={t('redisArea.sendTitle', { name: groupName ?? '' })}
      target={groupName ? { brokerType: 'REDIS', brokerName, queueName: groupName, parent: streamName } : undefined}
      template={template}
      send={({ subject: _none, ...message }) =>
        redisApi.send(brokerName, streamName, groupName!, { type: 'REDIS', ...message, timestamp: Date.now() })
      }
      sent={t('redisArea.toasts.sent')}
      onClose={onClose}
    />
  );
}
