// The consumer groups of a cluster: a filter form, server-side paging and sorting, and the
// actions reset and delete.
import { EllipsisOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Flex, Input, Select } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useParams, useSearchParams } from 'react-router';
import { StatusTag } from '../../../../components/common/cells';
import { DataTable, type DataColumn } from '../../../../components/common/DataTable';
import { PageHeading } from '../../../../components/common/PageHeading';
import { RowMenu } from '../../../../components/common/RowMenu';
import { useConfirm } from '../../../../contexts/confirm';
import { useKafkaCluster } from '../../../../contexts/kafkaCluster';
import { useApiMutation } from '../../../../lib/api/queryClient';
import { toast } from '../../../../lib/toast';
import { kafkaPaths } from '../paths';
import { clusterCrumbs } from '../crumbs';
import { kafkaApi, type ConsumerGroup } from '../kafkaApi';
import { clearedParams, GROUP_STATES, groupListQuery, searchParams } from './groupLogic';
import { ResetOffsetsDialog } from './ResetOffsetsDialog';

export const GROUPS_QUERY = 'kafkaConsumerGroups';

export default function GroupList() {
  const { t } = useTranslation();
  const { clusterName = '' } = useParams();
  const [params, setParams] = useSearchParams();
  const cluster = useKafkaCluster();
  const confirm = useConfirm();
  const [search, setSearch] = useState(params.get('q') ?? '');
  const [states, setStates] = useState<string[]>(params.get('states')?.split(',').filter(Boolean) ?? []);
  const [resetting, setResetting] = useState<string | null>(null);

  useEffect(() => {
    const next = new URLSearchParams(params);
    if (!next.has('page')) next.set('page', '1');
    if (!next.has('perPage')) next.set('perPage', '20');
    if (next.toString() !== params.toString()) setParams(next, { replace: true });
  }, [params, setParams]);

  const request = groupListQuery(params);
  const list = useQuery({
    queryKey: [GROUPS_QUERY, clusterName, request],
    queryFn: () => kafkaApi.groups(clusterName, request),
    staleTime: 0,
    refetchOnMount: 'always',
    placeholderData: (prev) => prev,
  });
  const remove = useApiMutation((id: string) => kafkaApi.deleteGroup(clusterName, id), [GROUPS_QUERY], {
    onSuccess: (_d, id) => toast.success(t('kafkaArea.groups.deleted', { id })),
  });

  const columns: DataColumn<ConsumerGroup>[] = [
    {
      id: 'NAME',
      header: t('kafkaArea.groups.groupId'),
      cell: (g) => <Link to={kafkaPaths.consumerGroup(clusterName, g.groupId)}>{g.groupId}</Link>,
    },
    { id: 'MEMBERS', header: t('kafkaArea.groups.members'), cell: (g) => g.members ?? 0 },
    { id: 'topics', header: t('kafkaArea.groups.topicCount'), sortable: false, cell: (g) => g.topics ?? 0 },
    { id: 'behind', header: t('kafkaArea.groups.behind'), sortable: false, cell: (g) => g.messagesBehind ?? 0 },
    {
      id: 'coordinator',
      header: t('kafkaArea.groups.coordinator'),
      sortable: false,
      cell: (g) => g.coordinator?.id ?? '',
    },
    { id: 'STATE', header: t('kafkaArea.groups.state'), cell: (g) => <StatusTag text={g.state} /> },
    ...(cluster.readOnly
      ? []
      : [
          {
            id: 'actions',
            header: '',
            width: 48,
            sortable: false,
            cell: (g: ConsumerGroup) => (
              <RowMenu
                icon={<EllipsisOutlined />}
                label={`${t('kafkaArea.topics.actions')} ${g.groupId}`}
                items={[
                  { key: 'reset', label: t('kafkaArea.groups.reset'), onClick: () => setResetting(g.groupId) },
                  {
                    key: 'delete',
                    danger: true,
                    label: t('kafkaArea.groups.delete'),
                    onClick: () => confirm(t('kafkaArea.groups.deleteConfirm'), () => remove.mutateAsync(g.groupId)),
                  },
                ]}
              />
            ),
          },
        ]),
  ];

  return (
    <>
      <PageHeading title={t('kafkaArea.groups.title')} maxBreadcrumbs={3} breadcrumbs={clusterCrumbs(t, clusterName)} />
      <Flex gap={8} wrap className="vorn-kafka-toolbar">
        <Input
          style={{ maxWidth: 360 }}
          placeholder={t('kafkaArea.groups.search')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          onPressEnter={() => setParams(searchParams(params, search, states))}
        />
        <Select
          mode="multiple"
          style={{ minWidth: 260 }}
          placeholder={t('kafkaArea.groups.states')}
          value={states}
          onChange={setStates}
          options={GROUP_STATES.map((s) => ({ value: s, label: s }))}
          aria-label={t('kafkaArea.groups.states')}
        />
        <Button type="primary" onClick={() => setParams(searchParams(params, search, states))}>
          {t('kafkaArea.groups.find')}
        </Button>
        <Button
          onClick={() => {
            setSearch('');
            setStates([]);
            setParams(clearedParams(params));
          }}
        >
          {t('kafkaArea.groups.clear')}
        </Button>
      </Flex>
      <DataTable<ConsumerGroup>
        rows={list.data?.consumerGroups ?? []}
        columns={columns}
        rowKey={(g) => g.groupId}
        pageCount={list.data?.pageCount ?? 1}
        serverSide
        sortable
        loading={list.isPending}
        emptyText={t('kafkaArea.groups.empty')}
      />
      <ResetOffsetsDialog clusterName={clusterName} groupId={resetting} onClose={() => setResetting(null)} />
    </>
  );
}
