// The Kafka Connect screens of a Kafka cluster: the connector list with its actions, the two-step
// creation from a plugin's configuration definition, and a connector's tasks and configuration.
import { InfoCircleOutlined, LeftOutlined, MoreOutlined, PlusOutlined, RedoOutlined } from '@ant-design/icons';
import {
  Button,
  Drawer,
  Dropdown,
  Empty,
  Flex,
  Form,
  Input,
  Radio,
  Segmented,
  Tabs,
  Tag,
  Tooltip,
  Typography,
} from 'antd';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, Route, Routes, useLocation, useNavigate, useParams, useSearchParams } from 'react-router';
import { CodeEditor, CodeViewer } from '../../../../components/common/CodeEditor/CodeEditor';
import { DataTable } from '../../../../components/common/DataTable';
import type { PanelProps } from '../../../../components/common/SideDrawer';
import { serverPage } from '../../../../components/common/tableState';
import { PageHeading } from '../../../../components/common/PageHeading';
import { useDrawerZIndex } from '../../../../contexts/drawers';
import { useKafkaCluster } from '../../../../contexts/kafkaCluster';
import { runOperation } from '../../../../lib/api/operation';
import { kafkaPaths } from '../paths';
import { clusterCrumbs } from '../crumbs';
import {
  fieldDefault,
  fieldLabel,
  parseConfig,
  pluginsOfType,
  shownGroups,
  withoutEmpty,
  withPluginClass,
  type ConfigGroup,
} from './ecoLogic';
import { EcoGate, EcoSearch, listQuery, StateTag, Toolbar, useOp, useOpMutation, WritePanel } from './ecoShared';
import './eco.css';

interface Connector {
  type?: string;
  name?: string;
  className?: string;
  topics?: string[];
  status?: string;
  tasksCount?: number;
}
interface Task {
  id?: number;
  worker_id?: string; // as the API names it
  workerId?: string;
  state?: string;
}

const REFETCH = [
  'getActiveConnectors',
  'getActiveConnector',
  'getActiveConnectorTasks',
  'getActiveConnectorConfig',
] as const;

function useCluster() {
  const { clusterName = '' } = useParams();
  const settings = useKafkaCluster();
  return { cluster: clusterName, editable: !settings.readOnly, settings };
}

function useConnectorActions(cluster: string, onDeleted?: () => void) {
  const { t } = useTranslation();
  const reset = useOpMutation(
    (name: string) => runOperation('resetActiveConnectorOffsets', { brokerName: cluster, connectorName: name }),
    [...REFETCH],
    t('kafkaEco.connect.offsetsReset'),
  );
  const state = useOpMutation(
    (v: { name: string; state: string }) =>
      runOperation('setActiveConnectorState', { brokerName: cluster, connectorName: v.name, body: { state: v.state } }),
    [...REFETCH],
    t('kafkaEco.connect.stateChanged'),
  );
  const remove = useOpMutation(
    (name: string) => runOperation('deleteActiveConnector', { brokerName: cluster, connectorName: name }),
    ['getActiveConnectors'],
    t('kafkaEco.connect.deleted'),
  );
  const items = (c: Connector) => [
    { key: 'reset', label: t('kafkaEco.connect.resetOffsets') },
    c.status === 'RUNNING'
      ? { key: 'PAUSE', label: t('kafkaEco.connect.pause') }
      : { key: 'RESUME', label: t('kafkaEco.connect.resume') },
    { key: 'RESTART', label: t('kafkaEco.connect.restart') },
    { key: 'delete', danger: true, label: t('kafkaEco.delete') },
  ];
  const run = (c: Connector, key: string) => {
    const name = c.name ?? '';
    if (key === 'reset') reset.mutate(name);
    else if (key === 'delete') {
      onDeleted?.();
      remove.mutate(name);
    } else state.mutate({ name, state: key });
  };
  return { items, run };
}

function CreateConnector({ open, onClose }: PanelProps) {
  const { t } = useTranslation();
  const { cluster } = useCluster();
  const [step, setStep] = useState<1 | 2>(1);
  const [type, setType] = useState<'SOURCE' | 'SINK'>('SOURCE');
  const [search, setSearch] = useState('');
  const [plugin, setPlugin] = useState<string | undefined>();
  const [mode, setMode] = useState<'FORM' | 'JSON'>('FORM');
  const [name, setName] = useState('');
  const [config, setConfig] = useState<Record<string, string>>({});
  const [revision, setRevision] = useState(0);
  const plugins = useOp<{ className?: string; type?: string }[]>(
    'getPossibleConnectors',
    { brokerName: cluster },
    open,
  );
  const definition = useOp<ConfigGroup[]>(
    'getConnectorConfigDefinition',
    { brokerName: cluster, pluginName: plugin ?? '' },
    open && step === 2 && !!plugin,
  );
  const shown = pluginsOfType(plugins.data, type, search);
  const close = () => {
    setStep(1);
    setPlugin(undefined);
    setConfig({});
    setName('');
    setSearch('');
    onClose();
  };
  const create = useOpMutation(
    () =>
      runOperation('createActiveConnector', {
        brokerName: cluster,
        connectorName: name,
        body: withoutEmpty({ ...config, name }),
      }),
    ['getActiveConnectors'],
    t('kafkaEco.connect.created'),
    close,
  );
  const edit = (next: Record<string, string>) => setConfig(withPluginClass(next, plugin ?? ''));
  const groups = shownGroups(definition.data);
  const z = useDrawerZIndex(open);
  const footer =
    step === 1 ? (
      <Flex justify="flex-end" gap={8}>
        <Button onClick={close}>{t('kafkaEco.back')}</Button>
        <Button
          type="primary"
          disabled={!plugins.data || !plugin}
          onClick={() => {
            edit({});
            setStep(2);
          }}
        >
          {t('kafkaEco.connect.next')}
        </Button>
      </Flex>
    ) : (
      <Flex justify="flex-end" gap={8}>
        <Button
          onClick={() => {
            setConfig({});
            setStep(1);
          }}
        >
          {t('kafkaEco.back')}
        </Button>
        <Button
          type="primary"
          disabled={!plugin || !name.trim() || create.isPending}
          onClick={() => create.mutate(undefined)}
        >
          {t('kafkaEco.create')}
        </Button>
      </Flex>
    );
  return (
    <Drawer open={open} zIndex={z} title={t('kafkaEco.connect.createTitle')} size={720} onClose={close} footer={footer}>
      <div data-testid="connect-create">
        {step === 1 ? (
          <Flex vertical gap={12}>
            <Segmented options={['SOURCE', 'SINK']} value={type} onChange={(v) => setType(v as 'SOURCE' | 'SINK')} />
            <Input.Search
              allowClear
              placeholder={t('kafkaEco.search')}
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            {shown.length === 0 ? (
              <Empty description={t('kafkaEco.noData')} />
            ) : (
              <Radio.Group value={plugin} onChange={(e) => setPlugin(e.target.value)}>
                <Flex vertical gap={6}>
                  {shown.map((p) => (
                    <Radio key={p.className} value={p.className}>
                      {p.className}
                    </Radio>
                  ))}
                </Flex>
              </Radio.Group>
            )}
          </Flex>
        ) : (
          <Flex vertical gap={12}>
            <Segmented
              options={['FORM', 'JSON']}
              value={mode}
              onChange={(v) => {
                setMode(v as 'FORM' | 'JSON');
                setRevision((r) => r + 1);
              }}
            />
            <Form layout="vertical">
              <Form.Item label={t('kafkaEco.connect.connectorName')} required>
                <Input
                  aria-label={t('kafkaEco.connect.connectorName')}
                  value={name}
                  onChange={(e) => setName(e.target.value)}
                />
              </Form.Item>
              <Form.Item label={t('kafkaEco.connect.className')}>
                <Input readOnly value={plugin} aria-label={t('kafkaEco.connect.className')} />
              </Form.Item>
              {mode === 'FORM' ? (
                <Tabs
                  items={groups.map((g) => ({
                    key: g.group ?? '',
                    label: g.group,
                    children: (g.fields ?? []).map((f) => (
                      <Form.Item
                        key={f.name}
                        required={f.required}
                        label={
                          <span>
                            {fieldLabel(f)}{' '}
                            <Tooltip title={f.documentation || t('kafkaEco.connect.noDocs')}>
                              <InfoCircleOutlined />
                            </Tooltip>
                          </span>
                        }
                        extra={f.name}
                      >
                        <Input
                          aria-label={f.name}
                          readOnly={f.name === 'connector.class'}
                          placeholder={fieldDefault(f)}
                          value={config[f.name ?? ''] ?? ''}
                          onChange={(e) => edit({ ...config, [f.name ?? '']: e.target.value })}
                        />
                      </Form.Item>
                    )),
                  }))}
                />
              ) : (
                <CodeEditor
                  key={revision}
                  initialValue={JSON.stringify(config, null, 2)}
                  onChange={(text) => {
                    const parsed = parseConfig(text);
                    if (parsed) edit(parsed);
                  }}
                  language="json"
                  height={320}
                />
              )}
            </Form>
          </Flex>
        )}
      </div>
    </Drawer>
  );
}

function ConnectorList() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { cluster, editable } = useCluster();
  const [params] = useSearchParams();
  const [creating, setCreating] = useState(false);
  const list = useOp<{ connectors?: Connector[]; pageCount?: number }>('getActiveConnectors', {
    brokerName: cluster,
    ...listQuery(params),
  });
  const actions = useConnectorActions(cluster);
  return (
    <>
      <PageHeading
        title={t('kafkaEco.connect.title')}
        breadcrumbs={clusterCrumbs(t, cluster)}
        maxBreadcrumbs={3}
        right={
          editable && (
            <Button type="primary" icon={<PlusOutlined />} onClick={() => setCreating(true)}>
              {t('kafkaEco.connect.create')}
            </Button>
          )
        }
      />
      <Toolbar>
        <EcoSearch />
      </Toolbar>
      <DataTable<Connector>
        {...serverPage(list, 'connectors')}
        rowKey={(c) => c.name ?? ''}
        onRowClick={(c) => navigate(kafkaPaths.connector(cluster, c.name))}
        columns={[
          { id: 'type', header: '', width: 100, cell: (c) => <Tag color="purple">{c.type ?? ''}</Tag> },
          { id: 'name', header: t('kafkaEco.connect.name') },
          { id: 'className', header: t('kafkaEco.connect.className') },
          { id: 'topics', header: t('kafkaEco.connect.topics'), cell: (c) => (c.topics ?? []).join(', ') },
          { id: 'status', header: t('kafkaEco.connect.status'), cell: (c) => <StateTag state={c.status} /> },
          { id: 'tasksCount', header: t('kafkaEco.connect.tasks') },
          {
            id: 'actions',
            header: '',
            width: 50,
            cell: (c) =>
              editable && (
                <div onClick={(e) => e.stopPropagation()}>
                  <Dropdown
                    trigger={['click']}
                    menu={{ items: actions.items(c), onClick: ({ key }) => actions.run(c, key) }}
                  >
                    <Button size="small" type="text" icon={<MoreOutlined />} aria-label={`actions ${c.name}`} />
                  </Dropdown>
                </div>
              ),
          },
        ]}
      />
      <CreateConnector open={creating} onClose={() => setCreating(false)} />
    </>
  );
}

function EditConnector({ open, name, config, onClose }: PanelProps<{ name: string; config?: Record<string, string> }>) {
  const { t } = useTranslation();
  const { cluster } = useCluster();
  const [connector, setConnector] = useState(name);
  const [text, setText] = useState('');
  const [revision, setRevision] = useState(0);
  useEffect(() => {
    if (open) {
      setConnector(name);
      setText(JSON.stringify(config ?? {}, null, 2));
      setRevision((r) => r + 1);
    }
  }, [open, name, config]);
  const apply = useOpMutation(
    (body: Record<string, string>) =>
      runOperation('setActiveConnectorConfig', { brokerName: cluster, connectorName: connector, body }),
    [...REFETCH],
    t('kafkaEco.connect.stateChanged'),
    onClose,
  );
  return (
    <WritePanel
      open={open}
      title={t('kafkaEco.connect.editTitle')}
      size={720}
      does="apply"
      complete={!!connector.trim() && !!text.trim()}
      write={apply}
      value={() => parseConfig(text)}
      onClose={onClose}
    >
      <Form layout="vertical">
        <Form.Item label={t('kafkaEco.connect.connectorName')} required>
          <Input
            value={connector}
            onChange={(e) => setConnector(e.target.value)}
            aria-label={t('kafkaEco.connect.connectorName')}
          />
        </Form.Item>
        <Form.Item label={t('kafkaEco.connect.className')}>
          <Input readOnly value={config?.['connector.class'] ?? ''} />
        </Form.Item>
        <CodeEditor key={revision} initialValue={text} onChange={setText} language="json" height={360} />
      </Form>
    </WritePanel>
  );
}

function ConnectorPage() {
  const { t } = useTranslation();
  const { cluster, editable } = useCluster();
  const { connectorName = '' } = useParams();
  const navigate = useNavigate();
  const location = useLocation();
  const [params] = useSearchParams();
  const base = kafkaPaths.connector(cluster, connectorName);
  const tab = location.pathname.endsWith('/config') ? 'config' : 'tasks';
  const summary = useOp<Connector>('getActiveConnector', { brokerName: cluster, connectorName });
  const tasks = useOp<{ tasks?: Task[]; pageCount?: number }>('getActiveConnectorTasks', {
    brokerName: cluster,
    connectorName,
    ...listQuery(params),
  });
  const config = useOp<Record<string, string>>('getActiveConnectorConfig', { brokerName: cluster, connectorName });
  const [editing, setEditing] = useState(false);
  const actions = useConnectorActions(cluster, () => navigate(kafkaPaths.kafkaConnect(cluster)));
  const restart = useOpMutation(
    (id: number) => runOperation('restartActiveConnectorTask', { brokerName: cluster, connectorName, taskId: id }),
    ['getActiveConnectorTasks'],
    t('kafkaEco.connect.taskRestarted'),
  );
  const configText = useMemo(() => JSON.stringify(config.data ?? {}, null, 2), [config.data]);
  return (
    <>
      <PageHeading
        title={connectorName}
        breadcrumbs={clusterCrumbs(t, cluster, {
          label: t('kafkaEco.connect.title'),
          to: kafkaPaths.kafkaConnect(cluster),
        })}
        maxBreadcrumbs={3}
        right={
          editable && (
            <Flex gap={8}>
              <Button onClick={() => setEditing(true)}>{t('kafkaEco.connect.edit')}</Button>
              <Dropdown
                trigger={['click']}
                menu={{
                  items: actions.items(summary.data ?? {}),
                  onClick: ({ key }) => actions.run({ ...summary.data, name: connectorName }, key),
                }}
              >
                <Button>{t('kafkaEco.connect.actions')}</Button>
              </Dropdown>
            </Flex>
          )
        }
      />
      <Flex gap={12} align="center" style={{ marginBottom: 8 }}>
        <Link to={kafkaPaths.kafkaConnect(cluster)}>
          <LeftOutlined /> {t('kafkaEco.back')}
        </Link>
        <Typography.Text type="secondary">{summary.data?.className}</Typography.Text>
        <StateTag state={summary.data?.status} />
      </Flex>
      <Tabs
        activeKey={tab}
        onChange={(k) => navigate(k === 'tasks' ? base : `${base}/${k}`)}
        items={[
          { key: 'tasks', label: t('kafkaEco.connect.tasks') },
          { key: 'config', label: t('kafkaEco.connect.config') },
        ]}
      />
      {tab === 'tasks' ? (
        <>
          <Typography.Title level={5}>{connectorName}</Typography.Title>
          <DataTable<Task>
            serverSide
            rows={tasks.data?.tasks ?? []}
            pageCount={tasks.data?.pageCount ?? 1}
            rowKey={(x) => String(x.id)}
            columns={[
              { id: 'id', header: t('kafkaEco.connect.id'), width: 80 },
              { id: 'workerId', header: t('kafkaEco.connect.workers'), cell: (x) => x.worker_id ?? x.workerId ?? '' },
              { id: 'state', header: t('kafkaEco.connect.status'), cell: (x) => <StateTag state={x.state} /> },
              {
                id: 'restart',
                header: '',
                width: 60,
                cell: (x) =>
                  editable && (
                    <Button
                      size="small"
                      icon={<RedoOutlined />}
                      aria-label={`${t('kafkaEco.connect.restart')} ${x.id}`}
                      title={t('kafkaEco.connect.restart')}
                      onClick={() => restart.mutate(x.id ?? 0)}
                    />
                  ),
              },
            ]}
          />
        </>
      ) : (
        <div data-testid="connect-config">
          <CodeViewer value={configText} language="json" height={420} />
        </div>
      )}
      <EditConnector open={editing} name={connectorName} config={config.data} onClose={() => setEditing(false)} />
    </>
  );
}

export default function KafkaConnect() {
  const { t } = useTranslation();
  const { cluster, settings } = useCluster();
  return (
    <EcoGate configured={settings.kafkaConnectConfigured} text={t('kafkaEco.notConfigured.connect')} cluster={cluster}>
      <Routes>
        <Route index element={<ConnectorList />} />
        <Route path=":connectorName/*" element={<ConnectorPage />} />
      </Routes>
    </EcoGate>
  );
}
