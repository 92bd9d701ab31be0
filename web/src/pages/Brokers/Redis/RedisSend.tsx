// The Redis send form in its side panel: payload and headers sent to a stream for a group.
import { useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { SidePanel, StreamSendForm } from '../../../components/BrokerScreens/SendPanel';
import type { TemplateRecord } from '../../../lib/api/endpoints';
import { toast } from '../../../lib/toast';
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
  const client = useQueryClient();
  return (
    <SidePanel open={!!groupName} title={t('redisArea.sendTitle', { name: groupName ?? '' })} onClose={onClose}>
      {groupName && (
        <StreamSendForm
          target={{ brokerType: 'REDIS', brokerName, queueName: groupName, parent: streamName }}
          template={template}
          onDone={onClose}
          onSend={async ({ subject: _none, ...message }) => {
            await redisApi.send(brokerName, streamName, groupName, {
              type: 'REDIS',
              ...message,
              timestamp: Date.now(),
            });
            toast.success(t('redisArea.toasts.sent'));
            await client.invalidateQueries({ queryKey: ['useFavoriteBroker'] });
          }}
        />
      )}
    </SidePanel>
  );
}
