// The node list of a cluster: the statistics tiles, polled every 5 s while shown, and one
// row per node's disk use.
import { CrownOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Alert, Flex, Tooltip } from 'antd';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate, useParams } from 'react-router';
import { DataTable, type DataColumn } from '../../../../components/common/DataTable';
import { PageHeading } from '../../../../components/common/PageHeading';
import { Tile, TileSection } from '../../../../components/common/Tiles';
import { formatSize } from '../../../../lib/utils/format';
import { kafkaPaths } from '../paths';
import { clusterCrumbs } from '../crumbs';
import { kafkaApi } from '../kafkaApi';
import { nodeRows, partitionTiles, type NodeRow } from './clusterLogic';

export const STATS_POLL_MS = 5000;

export function useNodes(clusterName: string) {
  return useQuery({
    queryKey: ['kafkaNodes', clusterName],
    queryFn: () => kafkaApi.nodes(clusterName),
    staleTime: 0,
  });
}

export default function Nodes() {
  const { t } = useTranslation();
  const { clusterName = '' } = useParams();
  const navigate = useNavigate();
  const stats = useQuery({
    queryKey: ['kafkaStats', clusterName],
    queryFn: () => kafkaApi.stats(clusterName),
    staleTime: 0,
    refetchOnMount: 'always',
    refetchInterval: STATS_POLL_MS,
  });
  const nodes = useNodes(clusterName);
  const n = (k: string) => t(`kafkaArea.nodes.${k}`);
  const s = stats.data;
  const tiles = s && partitionTiles(s);
  const na = 'N/A';
  const columns: DataColumn<NodeRow>[] = [
    {
      id: 'brokerId',
      header: n('brokerId'),
      cell: (r) => (
        <Flex gap={6} align="center">
          <Link to={kafkaPaths.broker(clusterName, r.brokerId)} onClick={(e) => e.stopPropagation()}>
            {r.brokerId}
          </Link>
          {s?.activeControllers !== undefined && r.brokerId === s.activeControllers && (
            <Tooltip title={n('activeController')}>
              <CrownOutlined aria-label={n('activeController')} style={{ color: '#faad14' }} />
            </Tooltip>
          )}
        </Flex>
      ),
    },
    {
      id: 'segmentSize',
      header: t('kafkaArea.overview.segmentSize'),
      cell: (r) => (r.segmentSize === undefined ? na : formatSize(r.segmentSize, 2)),
    },
    {
      id: 'segmentCount',
      header: t('kafkaArea.overview.segmentCount'),
      cell: (r) => (r.segmentCount === undefined ? na : r.segmentCount),
    },
    { id: 'port', header: n('port'), cell: (r) => r.port ?? '' },
    { id: 'host', header: n('host'), cell: (r) => r.host ?? '' },
  ];
  return (
    <>
      <PageHeading
        title={`${t('kafkaArea.brokers')} ${clusterName}`}
        maxBreadcrumbs={3}
        breadcrumbs={clusterCrumbs(t, clusterName)}
      />
      {s && tiles && (
        <>
          <TileSection title={n('uptime')}>
            <Tile label={n('brokerCount')}>{s.brokerCount ?? 0}</Tile>
            <Tile label={n('activeController')}>
              {s.activeControllers === undefined ? (
                <Alert type="error" showIcon title={n('noController')} />
              ) : (
                s.activeControllers
              )}
            </Tile>
            <Tile label={n('version')}>{s.version ?? ''}</Tile>
          </TileSection>
          <TileSection title={n('partitions')}>
            <Tile label={n('online')}>
              <span className={`vorn-tone-${tiles.online.tone}`} data-testid="online-count">
                {tiles.online.value}
              </span>
              {`${t('kafkaArea.overview.of')}${tiles.online.total}`}
            </Tile>
            <Tile label={t('kafkaArea.overview.urp')} title={t('kafkaArea.overview.urpTitle')} tone={tiles.urp.tone}>
              {tiles.urp.value}
            </Tile>
            <Tile label={t('kafkaArea.overview.inSync')}>
              <span className={`vorn-tone-${tiles.inSync.tone}`}>{tiles.inSync.value}</span>
              {`${t('kafkaArea.overview.of')}${tiles.inSync.total}`}
            </Tile>
            <Tile label={n('outOfSync')}>{tiles.outOfSync}</Tile>
          </TileSection>
        </>
      )}
      <DataTable<NodeRow>
        rows={nodeRows(s, nodes.data)}
        columns={columns}
        rowKey={(r) => r.brokerId}
        sortable
        loading={stats.isPending || nodes.isPending}
        emptyText={n('noDiskUsage')}
        onRowClick={(r) => navigate(kafkaPaths.broker(clusterName, r.brokerId))}
      />
    </>
  );
}
