// The consumer-groups tab of a topic: the groups that consume it. A failure leaves the table
// empty.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { Link, useParams } from 'react-router';
import { StatusTag } from '../../../../components/common/cells';
import { DataTable, type DataColumn } from '../../../../components/common/DataTable';
import { kafkaPaths } from '../paths';
import { kafkaApi, type ConsumerGroup } from '../kafkaApi';

export default function TopicGroups() {
  const { t } = useTranslation();
  const { clusterName = '', topicName = '' } = useParams();
  const groups = useQuery({
    queryKey: ['kafkaTopicGroups', clusterName, topicName],
    queryFn: () => kafkaApi.topicGroups(clusterName, topicName),
    staleTime: 0,
  });
  const g = (k: string) => t(`kafkaArea.groups.${k}`);
  const columns: DataColumn<ConsumerGroup>[] = [
    {
      id: 'groupId',
      header: g('topicGroupId'),
      cell: (r) => <Link to={kafkaPaths.consumerGroup(clusterName, r.groupId)}>{r.groupId}</Link>,
    },
    { id: 'members', header: g('activeConsumers'), cell: (r) => r.members ?? 0 },
    { id: 'messagesBehind', header: g('behind'), cell: (r) => r.messagesBehind ?? 0 },
    { id: 'coordinator', header: g('coordinator'), cell: (r) => r.coordinator?.id ?? 0 },
    { id: 'state', header: g('state'), cell: (r) => <StatusTag text={r.state} /> },
  ];
  return (
    <DataTable<ConsumerGroup>
      rows={groups.isError ? [] : (groups.data ?? [])}
      columns={columns}
      rowKey={(r) => r.groupId}
      loading={groups.isPending}
      emptyText={g('empty')}
    />
  );
}
