// Clearing a topic's messages (all partitions, or one), asked for first.
import { useTranslation } from 'react-i18next';
import { useConfirm } from '../../../../contexts/confirm';
import { useApiMutation } from '../../../../lib/api/queryClient';
import { toast } from '../../../../lib/toast';
import { kafkaApi } from '../kafkaApi';
import { TOPIC_QUERIES } from './topicQueries';

export function usePurgeTopic(clusterName: string) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const purge = useApiMutation(
    (v: { topicName: string; partitions?: number[] }) => kafkaApi.purge(clusterName, v.topicName, v.partitions),
    [TOPIC_QUERIES.list, TOPIC_QUERIES.details],
    { onSuccess: (_d, v) => toast.success(t('kafkaArea.topics.purged', { topicName: v.topicName })) },
  );
  return {
    all: (topicName: string) => confirm(t('kafkaArea.topics.purgeConfirm'), () => purge.mutateAsync({ topicName })),
    partition: (topicName: string, partition: number) =>
      confirm(t('kafkaArea.overview.purgeConfirm'), () => purge.mutateAsync({ topicName, partitions: [partition] })),
  };
}
