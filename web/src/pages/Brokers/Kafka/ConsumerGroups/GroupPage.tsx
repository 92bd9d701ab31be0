// The page of one consumer group: its tiles and its topics, each expanding to its partitions.
import { Input, Spin } from 'antd';
import { useTranslation } from 'react-i18next';
import { Link, useParams, useSearchParams } from 'react-router';
import { StatusTag } from '../../../../components/common/cells';
import { DataTable, type DataColumn } from '../../../../components/common/DataTable';
import { PageHeading } from '../../../../components/common/PageHeading';
import { withFilter } from '../../../../components/common/tableState';
import { Tile, TileSection } from '../../../../components/common/Tiles';
import { kafkaPaths } from '../paths';
import { clusterCrumbs } from '../crumbs';
import { groupTopics, type GroupPartition, type GroupTopic } from './groupLogic';
import { useGroupDetails } from './useGroupDetails';

export default function GroupPage() {
  const { t } = useTranslation();
  const { clusterName = '', consumerGroupID = '' } = useParams();
  const [params, setParams] = useSearchParams();
  const { details } = useGroupDetails(clusterName, consumerGroupID);
  const filter = params.get('q') ?? '';
  const g = (k: string) => t(`kafkaArea.groups.${k}`);
  const partitionColumns: DataColumn<GroupPartition>[] = [
    { id: 'partition', header: g('partition') },
    { id: 'consumerId', header: g('consumerId') },
    { id: 'host', header: g('host') },
    { id: 'messagesBehind', header: g('behind'), cell: (p) => p.messagesBehind ?? 0 },
    { id: 'currentOffset', header: g('currentOffset'), cell: (p) => p.currentOffset ?? '' },
    { id: 'endOffset', header: g('endOffset'), cell: (p) => p.endOffset ?? '' },
  ];
  const columns: DataColumn<GroupTopic>[] = [
    {
      id: 'topic',
      header: g('topic'),
      cell: (r) => (
        <Link to={kafkaPaths.topicMessages(clusterName, r.topic)} onClick={(e) => e.stopPropagation()}>
          {r.topic}
        </Link>
      ),
    },
    { id: 'messagesBehind', header: g('behind') },
  ];
  return (
    <>
      <PageHeading
        title={`${g('groupTitle')}${consumerGroupID}`}
        maxBreadcrumbs={3}
        breadcrumbs={clusterCrumbs(t, clusterName, { label: g('title'), to: kafkaPaths.consumerGroups(clusterName) })}
      />
      {!details ? (
        <Spin />
      ) : (
        <>
          <TileSection>
            <Tile label={g('state')}>
              <StatusTag text={details.state} />
            </Tile>
            <Tile label={g('participants')}>{details.members ?? 0}</Tile>
            <Tile label={g('assignedTopics')}>{details.topics ?? 0}</Tile>
            <Tile label={g('assignedPartitions')}>{details.partitions?.length ?? 0}</Tile>
            <Tile label={g('coordinatorId')}>{details.coordinator?.id ?? ''}</Tile>
            <Tile label={g('totalLag')}>{details.messagesBehind ?? 0}</Tile>
          </TileSection>
          <Input
            style={{ maxWidth: 360, marginBottom: 12 }}
            placeholder={g('topicSearch')}
            defaultValue={filter}
            onChange={(e) => setParams(withFilter(params, 'q', e.target.value), { replace: true })}
          />
          <DataTable<GroupTopic>
            rows={groupTopics(details, filter)}
            columns={columns}
            rowKey={(r) => r.topic}
            emptyText={g('noTopics')}
            renderExpanded={(r) => (
              <DataTable<GroupPartition>
                rows={r.partitions}
                columns={partitionColumns}
                rowKey={(p) => `${p.topic}-${p.partition}`}
                emptyText={g('noTopics')}
              />
            )}
          />
        </>
      )}
    </>
  );
}
