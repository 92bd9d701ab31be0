// The overview tab: the topic's tiles and its partition table.
import { ClearOutlined } from '@ant-design/icons';
import { Flex, Spin, Tag } from 'antd';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';
import { SizeCell } from '../../../../components/common/cells';
import { RowButton } from '../../../../components/common/RowButton';
import { DataTable, type DataColumn } from '../../../../components/common/DataTable';
import { Tile, TileSection } from '../../../../components/common/Tiles';
import { hasPermission } from '../../../../components/permissions/permissions';
import { useKafkaCluster } from '../../../../contexts/kafkaCluster';
import type { Partition } from '../kafkaApi';
import { usePurgeTopic } from './topicActions';
import { canPurge, messageCount, replicaCount } from './topicLogic';
import { useTopicDetails } from './topicQueries';

const POLICY_KEYS = ['DELETE', 'COMPACT', 'COMPACT_DELETE'];

export default function TopicOverview() {
  const { t } = useTranslation();
  const { clusterName = '', topicName = '' } = useParams();
  const cluster = useKafkaCluster();
  const details = useTopicDetails(clusterName, topicName);
  const purge = usePurgeTopic(clusterName);
  const topic = details.data;
  if (!topic) return details.isPending ? <Spin /> : null;
  const urp = topic.underReplicatedPartitions ?? 0;
  const policy = topic.cleanUpPolicy;
  const purgeDisabled =
    topic.internal || cluster.readOnly || !canPurge(policy) || !hasPermission('canCleaningUpTopicMessages');
  const columns: DataColumn<Partition>[] = [
    { id: 'partition', header: t('kafkaArea.overview.partitionId') },
    {
      id: 'replicas',
      header: t('kafkaArea.overview.replicas'),
      sortable: false,
      cell: (p) =>
        p.replicas && p.replicas.length > 0 ? (
          <Flex gap={4}>
            {p.replicas.map((r) => (
              <Tag
                key={r.broker}
                color={r.leader ? 'orange' : undefined}
                title={r.leader ? 'Leader' : undefined}
                data-leader={r.leader ? 'true' : undefined}
              >
                {r.broker}
              </Tag>
            ))}
          </Flex>
        ) : (
          0
        ),
    },
    { id: 'offsetMin', header: t('kafkaArea.overview.firstOffset') },
    { id: 'offsetMax', header: t('kafkaArea.overview.nextOffset') },
    {
      id: 'count',
      header: t('kafkaArea.overview.messageCount'),
      value: (p) => p.offsetMax - p.offsetMin,
      cell: (p) => p.offsetMax - p.offsetMin,
    },
    {
      id: 'purge',
      header: '',
      width: 48,
      sortable: false,
      cell: (p) => (
        <RowButton
          icon={<ClearOutlined />}
          action={t('kafkaArea.overview.purge')}
          name={p.partition}
          disabled={purgeDisabled}
          onClick={() => purge.partition(topic.name, p.partition)}
        />
      ),
    },
  ];
  return (
    <>
      <TileSection>
        <Tile label={t('kafkaArea.overview.partitions')}>{topic.partitionCount ?? 0}</Tile>
        <Tile label={t('kafkaArea.overview.replicationFactor')}>{topic.replicationFactor ?? 0}</Tile>
        <Tile
          label={t('kafkaArea.overview.urp')}
          title={t('kafkaArea.overview.urpTitle')}
          tone={urp === 0 ? 'success' : 'error'}
        >
          {urp}
        </Tile>
        <Tile
          label={t('kafkaArea.overview.inSync')}
          tone={(topic.inSyncReplicas ?? 0) === replicaCount(topic) ? 'success' : 'error'}
        >
          {`${topic.inSyncReplicas ?? 0}${t('kafkaArea.overview.of')}${replicaCount(topic)}`}
        </Tile>
        <Tile label={t('kafkaArea.overview.type')}>
          <Tag>{t(topic.internal ? 'kafkaArea.overview.internal' : 'kafkaArea.overview.external')}</Tag>
        </Tile>
        <Tile label={t('kafkaArea.overview.segmentSize')}>
          <SizeCell value={topic.segmentSize ?? 0} />
        </Tile>
        <Tile label={t('kafkaArea.overview.segmentCount')}>{topic.segmentCount ?? 0}</Tile>
        <Tile label={t('kafkaArea.overview.cleanupPolicy')}>
          <Tag>{t(`kafkaArea.overview.policy.${policy && POLICY_KEYS.includes(policy) ? policy : 'unknown'}`)}</Tag>
        </Tile>
        <Tile label={t('kafkaArea.overview.messageCount')}>{messageCount(topic.partitions)}</Tile>
      </TileSection>
      <DataTable<Partition>
        rows={topic.partitions ?? []}
        columns={columns}
        rowKey={(p) => p.partition}
        sortable
        emptyText={t('kafkaArea.overview.empty')}
      />
    </>
  );
}
