// The page of one node: its tiles and the tabs log directories, configuration and metrics.
import { InfoCircleOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Flex, Input, Space, Tooltip, Typography } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, NavLink, Route, Routes, useParams } from 'react-router';
import { CodeViewer } from '../../../../components/common/CodeEditor/CodeEditor';
import { DataTable, type DataColumn } from '../../../../components/common/DataTable';
import { PageHeading } from '../../../../components/common/PageHeading';
import { Tile, TileSection } from '../../../../components/common/Tiles';
import { hasPermission } from '../../../../components/permissions/permissions';
import { useConfirm } from '../../../../contexts/confirm';
import { useApiMutation } from '../../../../lib/api/queryClient';
import { formatSize } from '../../../../lib/utils/format';
import { paths } from '../../../../routes/paths';
import { kafkaPaths } from '../paths';
import { kafkaApi, type LogDir, type NodeConfig } from '../kafkaApi';
import { shownConfigs } from './clusterLogic';
import { useNodes } from './Nodes';

function LogDirs({ clusterName, id }: { clusterName: string; id: number }) {
  const { t } = useTranslation();
  const dirs = useQuery({
    queryKey: ['kafkaLogDirs', clusterName, id],
    queryFn: () => kafkaApi.logDirs(clusterName, id),
    staleTime: 0,
  });
  const n = (k: string) => t(`kafkaArea.nodes.${k}`);
  const columns: DataColumn<LogDir>[] = [
    { id: 'name', header: n('name') },
    { id: 'error', header: n('error') },
    { id: 'topics', header: n('topics'), value: (d) => d.topics?.length ?? 0, cell: (d) => d.topics?.length ?? 0 },
    {
      id: 'partitions',
      header: t('kafkaArea.nodes.partitions'),
      value: (d) => (d.topics ?? []).reduce((s, tp) => s + (tp.partitions?.length ?? 0), 0),
      cell: (d) => (d.topics ?? []).reduce((s, tp) => s + (tp.partitions?.length ?? 0), 0),
    },
  ];
  return (
    <DataTable<LogDir>
      rows={dirs.data ?? []}
      columns={columns}
      rowKey={(d) => d.name ?? ''}
      sortable
      loading={dirs.isPending}
      emptyText={n('noLogDirs')}
    />
  );
}

function ConfigValue({ entry, onSave }: { entry: NodeConfig; onSave(value: string): void }) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState<string | null>(null);
  const bold = entry.source === 'DYNAMIC_BROKER_CONFIG';
  if (editing === null) {
    return (
      <Flex gap={8} align="center" justify="space-between">
        <span style={{ fontWeight: bold ? 600 : undefined, wordBreak: 'break-all' }}>{entry.value}</span>
        {hasPermission('canUpdateBrokerConfig') && (
          <Button size="small" onClick={() => setEditing(entry.value ?? '')}>
            {t('kafkaArea.nodes.edit')}
          </Button>
        )}
      </Flex>
    );
  }
  return (
    <Space.Compact style={{ width: '100%' }}>
      <Input value={editing} onChange={(e) => setEditing(e.target.value)} aria-label={entry.name} />
      <Button
        type="primary"
        onClick={() => {
          if (editing !== entry.value) onSave(editing);
          setEditing(null);
        }}
      >
        {t('kafkaArea.nodes.save')}
      </Button>
      <Button onClick={() => setEditing(null)}>{t('kafkaArea.nodes.cancel')}</Button>
    </Space.Compact>
  );
}

function Configs({ clusterName, id }: { clusterName: string; id: number }) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const [search, setSearch] = useState('');
  const configs = useQuery({
    queryKey: ['kafkaNodeConfig', clusterName, id],
    queryFn: () => kafkaApi.nodeConfig(clusterName, id),
    staleTime: 0,
  });
  const save = useApiMutation(
    (v: { name: string; value: string }) => kafkaApi.setNodeConfig(clusterName, id, v.name, v.value),
    ['kafkaNodeConfig'],
  );
  const n = (k: string) => t(`kafkaArea.nodes.${k}`);
  const sources = t('kafkaArea.nodes.sources', { returnObjects: true }) as string[];
  const columns: DataColumn<NodeConfig>[] = [
    { id: 'name', header: t('kafkaArea.settings.key') },
    {
      id: 'value',
      header: t('kafkaArea.settings.value'),
      cell: (c) => (
        <ConfigValue
          entry={c}
          onSave={(value) => confirm(n('changeConfirm'), () => save.mutateAsync({ name: c.name, value }))}
        />
      ),
    },
    {
      id: 'source',
      header: (
        <Space size={4}>
          {n('source')}
          <Tooltip
            styles={{ root: { maxWidth: 560 } }}
            title={
              <div data-testid="sources-tooltip">
                {sources.map((line) => (
                  <div key={line}>{line}</div>
                ))}
              </div>
            }
          >
            <InfoCircleOutlined aria-label={n('source')} />
          </Tooltip>
        </Space>
      ),
    },
  ];
  return (
    <>
      <Input
        style={{ maxWidth: 360, marginBottom: 12 }}
        placeholder={n('configSearch')}
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <DataTable<NodeConfig>
        rows={shownConfigs(configs.data, search)}
        columns={columns}
        rowKey={(c) => c.name}
        loading={configs.isPending}
      />
    </>
  );
}

function Metrics({ clusterName, id }: { clusterName: string; id: number }) {
  const { t } = useTranslation();
  const metrics = useQuery({
    queryKey: ['kafkaNodeMetrics', clusterName, id],
    queryFn: () => kafkaApi.nodeMetrics(clusterName, id),
    staleTime: 0,
  });
  const list = metrics.data?.metrics;
  if (metrics.isPending) return null;
  if (!list || list.length === 0) return <Typography.Text>{t('kafkaArea.nodes.noMetrics')}</Typography.Text>;
  return <CodeViewer value={list} language="json" resizable height={400} />;
}

export default function NodePage() {
  const { t } = useTranslation();
  const { clusterName = '', brokerId = '' } = useParams();
  const id = Number(brokerId);
  const nodes = useNodes(clusterName);
  const metrics = useQuery({
    queryKey: ['kafkaNodeMetrics', clusterName, id],
    queryFn: () => kafkaApi.nodeMetrics(clusterName, id),
    staleTime: 0,
  });
  const node = nodes.data?.find((x) => x.id === id);
  const n = (k: string) => t(`kafkaArea.nodes.${k}`);
  const base = kafkaPaths.broker(clusterName, id);
  const tabs = [
    { to: base, label: n('logDirs'), permission: 'canViewBrokerDirectoryLog' },
    { to: `${base}/configs`, label: n('configs'), permission: 'canViewBrokerConfig' },
    { to: `${base}/metrics`, label: n('metrics'), permission: 'canViewBrokerMetrics' },
  ].filter((tab) => hasPermission(tab.permission));
  return (
    <>
      <PageHeading
        title={`${t('kafkaArea.brokerPrefix')}${brokerId}`}
        breadcrumbs={[
          { title: <Link to={paths.brokers()}>{t('kafkaArea.brokers')}</Link> },
          { title: <Link to={kafkaPaths.brokers(clusterName)}>{`${t('kafkaArea.brokers')} ${clusterName}`}</Link> },
        ]}
      />
      <TileSection>
        <Tile label={t('kafkaArea.overview.segmentSize')}>{formatSize(metrics.data?.segmentSize ?? 0, 2)}</Tile>
        <Tile label={t('kafkaArea.overview.segmentCount')}>{metrics.data?.segmentCount ?? 0}</Tile>
        <Tile label={n('port')}>{node?.port ?? ''}</Tile>
        <Tile label={n('host')}>{node?.host ?? ''}</Tile>
      </TileSection>
      <nav className="vorn-tabs" aria-label="Broker">
        {tabs.map((tab) => (
          <NavLink key={tab.to} to={tab.to} end className={({ isActive }) => `vorn-tab${isActive ? ' is-active' : ''}`}>
            {tab.label}
          </NavLink>
        ))}
      </nav>
      <Routes>
        {hasPermission('canViewBrokerDirectoryLog') && (
          <Route index element={<LogDirs clusterName={clusterName} id={id} />} />
        )}
        {hasPermission('canViewBrokerConfig') && (
          <Route path="configs" element={<Configs clusterName={clusterName} id={id} />} />
        )}
        {hasPermission('canViewBrokerMetrics') && (
          <Route path="metrics" element={<Metrics clusterName={clusterName} id={id} />} />
        )}
      </Routes>
    </>
  );
}
