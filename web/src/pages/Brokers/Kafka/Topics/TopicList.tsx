// The topic list of a cluster: search, the two stored switches, server-side paging and sorting,
// the favorite star and the row actions.
import { EllipsisOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Dropdown, Flex, Input, Switch, Tag, Typography, type MenuProps } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate, useParams, useSearchParams } from 'react-router';
import { SizeCell } from '../../../../components/common/cells';
import { DataTable, type DataColumn } from '../../../../components/common/DataTable';
import { PageHeading } from '../../../../components/common/PageHeading';
import { readTableQuery, withFilter } from '../../../../components/common/tableState';
import { hasPermission } from '../../../../components/permissions/permissions';
import { useKafkaCluster } from '../../../../contexts/kafkaCluster';
import { useSettings } from '../../../../contexts/settings';
import { kafkaPaths } from '../paths';
import { clusterCrumbs } from '../crumbs';
import { kafkaApi, type Topic, type TopicListQuery } from '../kafkaApi';
import { DeleteTopicDialog } from './DeleteTopicDialog';
import { FavoriteStar, useFavoriteToggle } from './FavoriteStar';
import { SendMessageSlot } from './SendMessageSlot';
import { usePurgeTopic } from './topicActions';
import { canPurge, messageCount } from './topicLogic';
import { TOPIC_QUERIES } from './topicQueries';

// The list request read from the address.
export function topicListQuery(params: URLSearchParams): TopicListQuery {
  const table = readTableQuery(params);
  const q = params.get('q');
  return {
    page: table.page,
    perPage: table.perPage,
    ...(q ? { search: q } : {}),
    ...(params.has('showInternal') ? { showInternal: true } : {}),
    ...(params.has('onlyFavorites') ? { onlyFavorites: true } : {}),
    ...(table.sortBy ? { orderBy: table.sortBy as TopicListQuery['orderBy'] } : {}),
    ...(table.sortDirection ? { sortOrder: table.sortDirection } : {}),
  };
}

export default function TopicList() {
  const { t } = useTranslation();
  const { clusterName = '' } = useParams();
  const [params, setParams] = useSearchParams();
  const navigate = useNavigate();
  const cluster = useKafkaCluster();
  const { searchSettings, updateSettings } = useSettings();
  const storedInternal = searchSettings.kafkaSearchSettings?.showInternal === true;
  const storedFavorites = searchSettings.onlyFavorites === true;
  const [sending, setSending] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Topic | null>(null);
  const purge = usePurgeTopic(clusterName);
  const favorite = useFavoriteToggle(clusterName);

  // On entry (an address without page and size): those, and the stored switches, go into the
  // address; a stored switch that arrives later is added too.
  const ready = params.has('page') && params.has('perPage');
  useEffect(() => {
    const next = new URLSearchParams(params);
    if (!next.has('perPage')) next.set('perPage', '20');
    if (!next.has('page')) next.set('page', '1');
    if (storedInternal) next.set('showInternal', 'true');
    if (storedFavorites) next.set('onlyFavorites', 'true');
    if (next.toString() !== params.toString()) setParams(next, { replace: true });
    // not on every change of the address: a switch turned off must stay off
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [storedInternal, storedFavorites, ready]);

  const request = topicListQuery(params);
  const list = useQuery({
    queryKey: [TOPIC_QUERIES.list, clusterName, request],
    queryFn: () => kafkaApi.topics(clusterName, request),
    enabled: ready,
    staleTime: 0,
    refetchOnMount: 'always',
    placeholderData: (prev) => prev,
  });

  const flip = (name: 'showInternal' | 'onlyFavorites', on: boolean) => {
    setParams(withFilter(params, name, on ? 'true' : null));
    if (name === 'showInternal') {
      void updateSettings({
        searchSettings: {
          ...searchSettings,
          kafkaSearchSettings: { ...searchSettings.kafkaSearchSettings, showInternal: on },
        },
      });
    } else {
      void updateSettings({ searchSettings: { ...searchSettings, onlyFavorites: on } });
    }
  };

  const menu = (topic: Topic): MenuProps => ({
    items: [
      ...(hasPermission('canProduceMessage') ? [{ key: 'send', label: t('kafkaArea.topics.sendMessage') }] : []),
      {
        key: 'favorite',
        label: t(topic.isFavorite ? 'kafkaArea.topics.removeFavorite' : 'kafkaArea.topics.addFavorite'),
      },
      ...(hasPermission('canCleaningUpTopicMessages')
        ? [{ key: 'purge', label: t('kafkaArea.topics.purge'), disabled: !canPurge(topic.cleanUpPolicy) }]
        : []),
      ...(hasPermission('canDeleteTopic')
        ? [
            {
              key: 'delete',
              danger: true,
              label: t('kafkaArea.topics.delete'),
              disabled: !cluster.topicDeletionAllowed,
            },
          ]
        : []),
    ],
    onClick: ({ key, domEvent }) => {
      domEvent.stopPropagation();
      if (key === 'send') setSending(topic.name);
      else if (key === 'favorite') favorite.mutate({ topicName: topic.name, on: !topic.isFavorite });
      else if (key === 'purge') purge.all(topic.name);
      else if (key === 'delete') setDeleting(topic);
    },
  });

  const columns: DataColumn<Topic>[] = [
    {
      id: 'favorite',
      header: '',
      width: 36,
      sortable: false,
      cell: (r) => <FavoriteStar clusterName={clusterName} topicName={r.name} favorite={r.isFavorite === true} />,
    },
    {
      id: 'NAME',
      header: t('kafkaArea.topics.name'),
      cell: (r) => (
        <Flex gap={6} align="center">
          {r.internal && <Tag>{t('kafkaArea.topics.internalTag')}</Tag>}
          <Link to={kafkaPaths.topicMessages(clusterName, r.name)}>{r.name}</Link>
        </Flex>
      ),
    },
    { id: 'TOTAL_PARTITIONS', header: t('kafkaArea.topics.partitions'), cell: (r) => r.partitionCount ?? 0 },
    {
      id: 'messages',
      header: t('kafkaArea.topics.messageCount'),
      sortable: false,
      cell: (r) => messageCount(r.partitions),
    },
    { id: 'SIZE', header: t('kafkaArea.topics.size'), cell: (r) => <SizeCell value={r.segmentSize ?? 0} /> },
    {
      id: 'actions',
      header: '',
      width: 48,
      sortable: false,
      cell: (r) => (
        <Dropdown menu={menu(r)} trigger={['click']} disabled={r.internal || cluster.readOnly}>
          <Button
            size="small"
            type="text"
            icon={<EllipsisOutlined />}
            aria-label={`${t('kafkaArea.topics.actions')} ${r.name}`}
            disabled={r.internal || cluster.readOnly}
            onClick={(e) => e.stopPropagation()}
          />
        </Dropdown>
      ),
    },
  ];

  return (
    <>
      <PageHeading
        title={t('kafkaArea.topics.title')}
        maxBreadcrumbs={3}
        breadcrumbs={clusterCrumbs(t, clusterName)}
        right={
          !cluster.readOnly &&
          hasPermission('canCreateTopic') && (
            <Button type="primary" onClick={() => navigate(`${kafkaPaths.topics(clusterName)}/create-new-topic`)}>
              {t('kafkaArea.topics.add')}
            </Button>
          )
        }
      />
      <div className="vorn-kafka-toolbar">
        <Input.Search
          allowClear
          style={{ maxWidth: 360 }}
          placeholder={t('kafkaArea.topics.search')}
          defaultValue={params.get('q') ?? ''}
          onChange={(e) => setParams(withFilter(params, 'q', e.target.value))}
          onSearch={(v) => setParams(withFilter(params, 'q', v))}
        />
        {(
          [
            ['showInternal', 'onlyInternal'],
            ['onlyFavorites', 'onlyFavorites'],
          ] as const
        ).map(([name, label]) => (
          <label key={name}>
            <Flex gap={6} align="center">
              <Switch size="small" checked={params.has(name)} onChange={(on) => flip(name, on)} />
              <Typography.Text>{t(`kafkaArea.topics.${label}`)}</Typography.Text>
            </Flex>
          </label>
        ))}
      </div>
      <DataTable<Topic>
        rows={list.data?.topics ?? []}
        columns={columns}
        rowKey={(r) => r.name}
        pageCount={list.data?.pageCount ?? 1}
        serverSide
        sortable
        loading={list.isPending && ready}
        emptyText={t('kafkaArea.topics.empty')}
      />
      <SendMessageSlot clusterName={clusterName} topicName={sending} onClose={() => setSending(null)} />
      <DeleteTopicDialog
        clusterName={clusterName}
        topicName={deleting?.name ?? null}
        hasMessages={messageCount(deleting?.partitions) > 0}
        onClose={() => setDeleting(null)}
        onDeleted={() => {}}
      />
    </>
  );
}
