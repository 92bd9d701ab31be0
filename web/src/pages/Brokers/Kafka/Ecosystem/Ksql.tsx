// The ksqlDB screens of a Kafka cluster: streams, tables and queries with their detail pages, the
// query run through the backend and the statement script.
import { CopyOutlined, DeleteOutlined, MoreOutlined, QuestionCircleOutlined, WarningOutlined } from '@ant-design/icons';
import { Alert, Button, Drawer, Dropdown, Flex, Input, List, Popover, Spin, Table, Tabs, Tag, Typography } from 'antd';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, Route, Routes, useLocation, useNavigate, useParams, useSearchParams } from 'react-router';
import { CodeEditor, CodeViewer } from '../../../../components/common/CodeEditor/CodeEditor';
import { DataTable } from '../../../../components/common/DataTable';
import { serverPage } from '../../../../components/common/tableState';
import { PageHeading } from '../../../../components/common/PageHeading';
import { type PanelProps, ViewDrawer } from '../../../../components/common/SideDrawer';
import { useConfirm } from '../../../../contexts/confirm';
import { useDrawerZIndex } from '../../../../contexts/drawers';
import { useKafkaCluster } from '../../../../contexts/kafkaCluster';
import { runOperation } from '../../../../lib/api/operation';
import { describeError } from '../../../../lib/api/errors';
import { toast } from '../../../../lib/toast';
import { formatDateTime } from '../../../../lib/utils/format';
import { kafkaPaths } from '../paths';
import { copyText } from '../Messages/MessageDetails';
import { clusterCrumbs } from '../crumbs';
import {
  firstLine,
  queryError,
  queryTable,
  rowsMatching,
  stateKey,
  type KsqlQueryAnswer,
  type QueryTable,
} from './ecoLogic';
import { EcoGate, StateTag, Toolbar, useOp, useOpMutation } from './ecoShared';
import './eco.css';

type Kind = 'streams' | 'tables' | 'queries';
interface Source {
  name?: string;
  topic?: string;
  valueFormat?: string;
  reads?: number | unknown[];
  writes?: number | unknown[];
}
interface Query {
  id?: string;
  type?: string;
  state?: string;
}
interface Page<T> {
  items?: T[];
  pageCount?: number;
  warnings?: string[];
}

const LIST_OP = { streams: 'getStreams', tables: 'getTables', queries: 'getQueries' } as const;
const REFETCH = ['getStreams', 'getTables', 'getQueries'] as const;
const count = (v: number | unknown[] | undefined) => (Array.isArray(v) ? v.length : (v ?? 0));

function useCluster() {
  const { clusterName = '' } = useParams();
  const settings = useKafkaCluster();
  return { cluster: clusterName, editable: !settings.readOnly, settings };
}

function Help() {
  const { t } = useTranslation();
  return (
    <Popover
      content={
        <ul style={{ margin: 0, paddingLeft: 18, maxWidth: 420 }}>
          <li>{t('kafkaEco.ksql.help1')}</li>
          <li>{t('kafkaEco.ksql.help2')}</li>
        </ul>
      }
    >
      <QuestionCircleOutlined style={{ marginLeft: 8 }} />
    </Popover>
  );
}

function Warnings({ warnings }: { warnings?: string[] }) {
  const { t } = useTranslation();
  const [hidden, setHidden] = useState(false);
  const [open, setOpen] = useState(false);
  if (!warnings?.length || hidden) return null;
  return (
    <>
      <Alert
        type="warning"
        showIcon
        icon={<WarningOutlined />}
        className="vorn-eco-warning"
        message={warnings[0]}
        closable={{ onClose: () => setHidden(true) }}
        onClick={() => setOpen(true)}
        style={{ marginBottom: 8 }}
      />
      <ViewDrawer
        open={open}
        title={t('kafkaEco.ksql.errors')}
        size={520}
        closeText={t('kafkaEco.back')}
        onClose={() => setOpen(false)}
      >
        <List
          dataSource={warnings}
          renderItem={(w) => (
            <List.Item
              actions={[
                <Button
                  key="copy"
                  size="small"
                  icon={<CopyOutlined />}
                  onClick={() => void copyText(w, t('kafkaMessages.copied'))}
                />,
              ]}
            >
              {w}
            </List.Item>
          )}
        />
      </ViewDrawer>
    </>
  );
}

function KsqlList({ kind }: { kind: Kind }) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const navigate = useNavigate();
  const { cluster, editable } = useCluster();
  const [params] = useSearchParams();
  const search = params.get('search');
  const dir = params.get('sortDirection');
  const query = {
    brokerName: cluster,
    page: Number(params.get('page') ?? '1') || 1,
    perPage: Number(params.get('perPage') ?? '20') || 20,
    ...(search ? { search } : {}),
    ...(dir ? { sortOrder: dir.toUpperCase() } : {}),
  };
  const list = useOp<Page<Source & Query>>(LIST_OP[kind], query);
  const dropSource = useOpMutation(
    (name: string) =>
      runOperation(kind === 'streams' ? 'deleteStream' : 'deleteTable', {
        brokerName: cluster,
        [kind === 'streams' ? 'streamName' : 'tableName']: name,
      }),
    [...REFETCH],
    kind === 'streams' ? t('kafkaEco.ksql.streamDeleted') : t('kafkaEco.ksql.tableDeleted'),
  );
  const queryAction = useOpMutation(
    (v: { id: string; action: 'pause' | 'resume' | 'delete' }) =>
      runOperation(v.action === 'pause' ? 'pauseQuery' : v.action === 'resume' ? 'resumeQuery' : 'deleteQuery', {
        brokerName: cluster,
        queryId: v.id,
      }),
    [...REFETCH],
    (v) =>
      v.action === 'pause'
        ? t('kafkaEco.ksql.queryStopped')
        : v.action === 'resume'
          ? t('kafkaEco.ksql.queryStarted')
          : t('kafkaEco.ksql.queryDeleted'),
  );
  const detail = (row: Source & Query) =>
    kind === 'queries'
      ? kafkaPaths.ksqlQuery(cluster, row.id)
      : kind === 'streams'
        ? kafkaPaths.ksqlStream(cluster, row.name)
        : kafkaPaths.ksqlTable(cluster, row.name);
  const sourceColumns = [
    {
      id: 'name',
      header: t('kafkaEco.ksql.name'),
      sortable: true,
      cell: (r: Source) => (
        <span className="vorn-eco-cut" title={r.name}>
          {r.name}
        </span>
      ),
    },
    { id: 'topic', header: t('kafkaEco.ksql.topic'), sortable: false },
    { id: 'valueFormat', header: t('kafkaEco.ksql.format'), sortable: false },
    { id: 'reads', header: t('kafkaEco.ksql.reads'), sortable: false, cell: (r: Source) => String(count(r.reads)) },
    { id: 'writes', header: t('kafkaEco.ksql.writes'), sortable: false, cell: (r: Source) => String(count(r.writes)) },
    {
      id: 'actions',
      header: '',
      width: 50,
      sortable: false,
      cell: (r: Source) =>
        editable && (
          <Button
            size="small"
            type="text"
            danger
            icon={<DeleteOutlined />}
            aria-label={`delete ${r.name}`}
            onClick={(e) => {
              e.stopPropagation();
              const name = r.name ?? '';
              confirm(
                kind === 'streams'
                  ? t('kafkaEco.ksql.deleteStream', { streamName: name })
                  : t('kafkaEco.ksql.deleteTable', { tableName: name }),
                () => dropSource.mutateAsync(name),
              );
            }}
          />
        ),
    },
  ];
  const queryColumns = [
    { id: 'id', header: t('kafkaEco.ksql.name'), sortable: true },
    { id: 'type', header: t('kafkaEco.ksql.type'), sortable: false },
    {
      id: 'state',
      header: t('kafkaEco.ksql.state'),
      sortable: false,
      cell: (q: Query) => <StateTag state={q.state} label={t(`kafkaEco.ksql.states.${stateKey(q.state)}`)} />,
    },
    {
      id: 'actions',
      header: '',
      width: 50,
      sortable: false,
      cell: (q: Query) =>
        editable &&
        q.type === 'PERSISTENT' && (
          <div onClick={(e) => e.stopPropagation()}>
            <Dropdown
              trigger={['click']}
              menu={{
                items: [
                  q.state === 'RUNNING'
                    ? { key: 'pause', label: t('kafkaEco.ksql.stop') }
                    : { key: 'resume', label: t('kafkaEco.ksql.start') },
                  { key: 'delete', danger: true, label: t('kafkaEco.delete') },
                ],
                onClick: ({ key }) => {
                  const id = q.id ?? '';
                  if (key === 'delete')
                    confirm(t('kafkaEco.ksql.deleteQuery', { queryName: id }), () =>
                      queryAction.mutateAsync({ id, action: 'delete' }),
                    );
                  else queryAction.mutate({ id, action: key as 'pause' | 'resume' });
                },
              }}
            >
              <Button size="small" type="text" icon={<MoreOutlined />} aria-label={`actions ${q.id}`} />
            </Dropdown>
          </div>
        ),
    },
  ];
  return (
    <>
      <Warnings warnings={list.data?.warnings} />
      <DataTable<Source & Query>
        {...serverPage(list, 'items')}
        sortable
        rowKey={(r) => r.id ?? r.name ?? ''}
        onRowClick={(r) => navigate(detail(r))}
        columns={(kind === 'queries' ? queryColumns : sourceColumns) as never}
      />
    </>
  );
}

// The longest wait for a query's answer; the backend ends a push query well before it.
const QUERY_LIMIT_MS = 30000;

// A query run through the backend's query operation: its rows, or the error that ended it.
// "Остановить" leaves a running query's answer unread.
function useKsqlQuery(cluster: string) {
  const { t } = useTranslation();
  const [state, setState] = useState<'idle' | 'running'>('idle');
  const [error, setError] = useState<string | null>(null);
  const [table, setTable] = useState<QueryTable>({ columns: [], rows: [] });
  const run = useRef(0);
  const stop = useCallback(() => {
    run.current++;
    setState('idle');
  }, []);
  const start = async (ksql: string) => {
    const mine = ++run.current;
    setError(null);
    setTable({ columns: [], rows: [] });
    setState('running');
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<never>((_ok, fail) => {
      timer = setTimeout(
        () => fail(new Error(t('kafkaEco.ksql.noAnswer', { seconds: QUERY_LIMIT_MS / 1000 }))),
        QUERY_LIMIT_MS,
      );
    });
    try {
      const answer = await Promise.race([
        runOperation<KsqlQueryAnswer>('executeQuery', { brokerName: cluster, body: { ksql } }),
        limit,
      ]);
      if (run.current !== mine) return;
      const failed = queryError(answer?.error);
      if (failed !== undefined) setError(failed);
      else setTable(queryTable(answer));
    } catch (e) {
      if (run.current !== mine) return;
      const described = await describeError(e);
      setError(described === 'forbidden' ? t('kafkaEco.ksql.forbidden') : described.text || described.title);
    } finally {
      clearTimeout(timer);
      if (run.current === mine) setState('idle');
    }
  };
  useEffect(() => () => void run.current++, []);
  return { state, error, table, start, stop };
}

// The frame of the request and script sidebars: the title with its help, one "Назад" button.
function KsqlSidebar({
  open,
  title,
  backDisabled,
  onClose,
  children,
}: {
  open: boolean;
  title: string;
  backDisabled?: boolean;
  onClose: () => void;
  children: React.ReactNode;
}) {
  const { t } = useTranslation();
  const z = useDrawerZIndex(open);
  return (
    <Drawer
      open={open}
      zIndex={z}
      size={800}
      onClose={onClose}
      title={
        <span>
          {title}
          <Help />
        </span>
      }
      footer={
        <Flex justify="flex-end">
          <Button disabled={backDisabled} onClick={onClose}>
            {t('kafkaEco.back')}
          </Button>
        </Flex>
      }
    >
      {children}
    </Drawer>
  );
}

function RequestSidebar({ open, onClose }: PanelProps) {
  const { t } = useTranslation();
  const { cluster } = useCluster();
  const [text, setText] = useState('');
  const live = useKsqlQuery(cluster);
  const close = () => {
    live.stop();
    onClose();
  };
  const running = live.state !== 'idle';
  return (
    <KsqlSidebar open={open} title={t('kafkaEco.ksql.query')} onClose={close}>
      <Flex vertical gap={12} data-testid="ksql-request">
        <CodeEditor initialValue="" onChange={setText} language="sql" beautify readOnly={running} height={200} />
        <Button
          type="primary"
          style={{ alignSelf: 'flex-start' }}
          disabled={!running && !text.trim()}
          onClick={() => (running ? live.stop() : void live.start(text))}
        >
          {running ? t('kafkaEco.ksql.stop') : t('kafkaEco.ksql.send')}
        </Button>
        <Typography.Text strong>{`${t('kafkaEco.ksql.result')}:`}</Typography.Text>
        {running ? (
          <Spin style={{ height: 100 }} />
        ) : live.error ? (
          <Typography.Text type="danger" data-testid="ksql-request-error">
            <WarningOutlined /> {live.error}
          </Typography.Text>
        ) : (
          <Table
            size="small"
            pagination={false}
            rowKey={(_r, i) => String(i)}
            dataSource={live.table.rows}
            columns={live.table.columns.map((c) => ({
              key: c,
              dataIndex: c,
              title: c,
              render: (v: unknown) => (typeof v === 'object' ? JSON.stringify(v) : String(v ?? '')),
            }))}
          />
        )}
      </Flex>
    </KsqlSidebar>
  );
}

function ScriptSidebar({ open, onClose }: PanelProps) {
  const { t } = useTranslation();
  const { cluster } = useCluster();
  const [text, setText] = useState('');
  const [results, setResults] = useState<{ error?: string; queryId?: string }[]>([]);
  const run = useOpMutation(
    () =>
      runOperation<{ error?: string; queryId?: string }[]>('executeStatement', {
        brokerName: cluster,
        body: { ksql: text },
      }),
    [...REFETCH],
  );
  const close = () => {
    setResults([]);
    onClose();
  };
  const errors = results.filter((r) => r.error);
  return (
    <KsqlSidebar open={open} title={t('kafkaEco.ksql.script')} onClose={close}>
      <Flex vertical gap={12} data-testid="ksql-script">
        <CodeEditor initialValue="" onChange={setText} language="sql" beautify height={240} />
        <Button
          type="primary"
          style={{ alignSelf: 'flex-start' }}
          disabled={run.isPending || !text.trim()}
          onClick={async () => {
            const answer = (await run.mutateAsync(undefined)) as { error?: string; queryId?: string }[] | undefined;
            toast.success(t('kafkaEco.ksql.scriptStarted'));
            setResults(Array.isArray(answer) ? answer : []);
          }}
        >
          {t('kafkaEco.ksql.run')}
        </Button>
        {errors.length > 0 && (
          <div data-testid="ksql-script-errors">
            <Typography.Text strong>{`${t('kafkaEco.ksql.errors')}:`}</Typography.Text>
            {errors.map((r, i) => (
              <div key={i}>
                <Typography.Text type="danger">{r.error}</Typography.Text>
                {r.queryId && <div>{`QueryId: ${r.queryId}`}</div>}
              </div>
            ))}
          </div>
        )}
      </Flex>
    </KsqlSidebar>
  );
}

function KsqlArea() {
  const { t } = useTranslation();
  const { cluster } = useCluster();
  const navigate = useNavigate();
  const location = useLocation();
  const kind: Kind = location.pathname.endsWith('/tables')
    ? 'tables'
    : location.pathname.endsWith('/queries')
      ? 'queries'
      : 'streams';
  const [request, setRequest] = useState(false);
  const [script, setScript] = useState(false);
  const [params, setParams] = useSearchParams();
  const [search, setSearch] = useState(params.get('search') ?? '');
  return (
    <>
      <PageHeading
        title={t('kafkaEco.ksql.title')}
        breadcrumbs={clusterCrumbs(t, cluster)}
        maxBreadcrumbs={3}
        right={
          <Flex gap={8}>
            <Button onClick={() => setRequest(true)}>{t('kafkaEco.ksql.query')}</Button>
            <Button onClick={() => setScript(true)}>{t('kafkaEco.ksql.script')}</Button>
          </Flex>
        }
      />
      <Tabs
        activeKey={kind}
        onChange={(k) => navigate(`${kafkaPaths.ksqldb(cluster)}/${k}`)}
        items={(['streams', 'tables', 'queries'] as Kind[]).map((k) => ({
          key: k,
          label: t(`kafkaEco.ksql.tabs.${k}`),
        }))}
      />
      <Toolbar>
        <Input.Search
          allowClear
          style={{ maxWidth: 320 }}
          placeholder={t('kafkaEco.search')}
          aria-label={t('kafkaEco.search')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          onSearch={(v) =>
            setParams((p) => {
              const n = new URLSearchParams(p);
              if (v) n.set('search', v);
              else n.delete('search');
              n.set('page', '1');
              return n;
            })
          }
        />
      </Toolbar>
      <KsqlList key={kind} kind={kind} />
      <RequestSidebar open={request} onClose={() => setRequest(false)} />
      <ScriptSidebar open={script} onClose={() => setScript(false)} />
    </>
  );
}

interface Detail {
  type?: string;
  state?: string;
  topic?: { name?: string; partitions?: number; replication?: number };
  reads?: { id?: string; state?: string }[];
  writes?: { id?: string; state?: string }[];
  constrains?: string[];
  fields?: { name?: string; type?: string }[];
  metrics?: { name?: string; value?: string }[];
  ksql?: string;
  topology?: string;
  plan?: string;
  sources?: string[];
  sinks?: string[];
  windowedType?: string;
  consumerGroup?: string;
  errors?: { name?: string; value?: string; error?: string; type?: string; timestamp?: string }[];
}

function SearchTable<T extends Record<string, unknown>>({
  rows,
  columns,
}: {
  rows: T[];
  columns: { key: string; title: string }[];
}) {
  const { t } = useTranslation();
  const [search, setSearch] = useState('');
  const shown = rowsMatching(rows, search, columns.map((c) => c.key) as (keyof T)[]);
  return (
    <Flex vertical gap={8}>
      {(rows.length > 0 || search) && (
        <Input.Search
          allowClear
          style={{ maxWidth: 320 }}
          placeholder={t('kafkaEco.search')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      )}
      <Table
        size="small"
        pagination={false}
        rowKey={(r) => String(r[columns[0].key])}
        dataSource={shown}
        locale={{ emptyText: t('kafkaEco.noData') }}
        columns={columns.map((c) => ({
          key: c.key,
          dataIndex: c.key,
          title: c.title,
          sorter: (a: T, b: T) => String(a[c.key] ?? '').localeCompare(String(b[c.key] ?? '')),
        }))}
      />
    </Flex>
  );
}

function QueryLines({
  title,
  items,
  cluster,
}: {
  title: string;
  items?: { id?: string; state?: string }[];
  cluster: string;
}) {
  const { t } = useTranslation();
  return (
    <div>
      <Typography.Text strong>{title}</Typography.Text> <Tag>{items?.length ?? 0}</Tag>
      {(items ?? []).map((q) => (
        <div key={q.id}>
          <span
            className="vorn-eco-light"
            title={t(`kafkaEco.ksql.states.${stateKey(q.state)}`)}
            style={{ background: q.state === 'RUNNING' ? '#52c41a' : q.state === 'ERROR' ? '#ff4d4f' : '#d9d9d9' }}
          />
          <Link to={kafkaPaths.ksqlQuery(cluster, q.id)}>{q.id}</Link>
        </div>
      ))}
    </div>
  );
}

function KsqlDetail({ kind }: { kind: Kind }) {
  const { t } = useTranslation();
  const { cluster } = useCluster();
  const { name = '' } = useParams();
  const navigate = useNavigate();
  const location = useLocation();
  const [error, setError] = useState<string | null>(null);
  const op = kind === 'streams' ? 'getStream' : kind === 'tables' ? 'getTable' : 'getQuery';
  const key = kind === 'streams' ? 'streamName' : kind === 'tables' ? 'tableName' : 'queryName';
  const detail = useOp<Detail>(op, { brokerName: cluster, [key]: name });
  const d = detail.data ?? {};
  const base = `${kafkaPaths.ksqldb(cluster)}/${kind}/${encodeURIComponent(name)}`;
  const tabs = [
    'overview',
    'data',
    'ksql',
    ...(kind === 'queries' ? ['topology', 'executionPlan'] : ['metrics']),
    'errors',
  ];
  const tab = tabs.find((k) => location.pathname.endsWith(`/${k}`)) ?? 'overview';
  const overview =
    kind === 'queries' ? (
      <Flex vertical gap={12}>
        <div>
          <Typography.Text strong>{t('kafkaEco.ksql.type')}</Typography.Text> {d.type}
        </div>
        <div>
          <Typography.Text strong>{t('kafkaEco.ksql.status')}</Typography.Text>{' '}
          <StateTag state={d.state} label={t(`kafkaEco.ksql.states.${stateKey(d.state)}`)} />
        </div>
        {(['sources', 'sinks'] as const).map((k) => (
          <div key={k}>
            <Typography.Text strong>{t(`kafkaEco.ksql.${k}`)}</Typography.Text> <Tag>{d[k]?.length ?? 0}</Tag>
            {(d[k] ?? []).map((s) => (
              <div key={s}>{s}</div>
            ))}
          </div>
        ))}
        <div>
          <Typography.Text strong>{t('kafkaEco.ksql.windowType')}</Typography.Text> {d.windowedType}
        </div>
        <div>
          <Typography.Text strong>{t('kafkaEco.ksql.consumerGroup')}</Typography.Text> {d.consumerGroup}
        </div>
      </Flex>
    ) : (
      <Flex vertical gap={12}>
        <div>
          <Typography.Text strong>{t('kafkaEco.ksql.type')}</Typography.Text> {d.type}
        </div>
        <div>
          <Typography.Text strong>{t('kafkaEco.ksql.topic')}</Typography.Text> {d.topic?.name}
          <div>{`${t('kafkaEco.ksql.partitions')}: ${d.topic?.partitions ?? ''}`}</div>
          <div>{`${t('kafkaEco.ksql.replication')}: ${d.topic?.replication ?? ''}`}</div>
        </div>
        <QueryLines title={t('kafkaEco.ksql.readQueries')} items={d.reads} cluster={cluster} />
        <QueryLines title={t('kafkaEco.ksql.writeQueries')} items={d.writes} cluster={cluster} />
        <div>
          <Typography.Text strong>{t('kafkaEco.ksql.constraints')}</Typography.Text>{' '}
          <Tag color={(d.constrains?.length ?? 0) > 0 ? 'red' : undefined}>{d.constrains?.length ?? 0}</Tag>
          {(d.constrains ?? []).map((c) => (
            <div key={c}>{c}</div>
          ))}
        </div>
      </Flex>
    );
  const errorRows = (d.errors ?? []).map((e, i) => ({
    key: i,
    first: kind === 'queries' ? e.error : e.name,
    second: kind === 'queries' ? e.type : e.value,
    date: formatDateTime(e.timestamp),
  }));
  const content: Record<string, React.ReactNode> = {
    overview,
    data: (
      <SearchTable
        rows={(d.fields ?? []) as Record<string, unknown>[]}
        columns={[
          { key: 'name', title: t('kafkaEco.ksql.name') },
          { key: 'type', title: t('kafkaEco.ksql.type') },
        ]}
      />
    ),
    metrics: (
      <SearchTable
        rows={(d.metrics ?? []) as Record<string, unknown>[]}
        columns={[
          { key: 'name', title: t('kafkaEco.ksql.key') },
          { key: 'value', title: t('kafkaEco.ksql.value') },
        ]}
      />
    ),
    ksql: <CodeViewer value={d.ksql ?? ''} language="sql" height={360} />,
    topology: <CodeViewer value={d.topology ?? ''} language="plaintext" height={360} />,
    executionPlan: <CodeViewer value={d.plan ?? ''} language="plaintext" height={360} />,
    errors: (
      <Table
        size="small"
        pagination={false}
        dataSource={errorRows}
        locale={{ emptyText: t('kafkaEco.noData') }}
        columns={[
          {
            key: 'first',
            dataIndex: 'first',
            title: kind === 'queries' ? t('kafkaEco.ksql.error') : t('kafkaEco.ksql.name'),
            sorter: (a, b) => String(a.first).localeCompare(String(b.first)),
            render: (v: string) => <Typography.Link onClick={() => setError(v ?? '')}>{firstLine(v)}</Typography.Link>,
          },
          {
            key: 'second',
            dataIndex: 'second',
            title: kind === 'queries' ? t('kafkaEco.ksql.type') : t('kafkaEco.ksql.value'),
          },
          { key: 'date', dataIndex: 'date', title: t('kafkaEco.ksql.date') },
        ]}
      />
    ),
  };
  return (
    <>
      <PageHeading
        title={name}
        breadcrumbs={clusterCrumbs(t, cluster, {
          label: t(`kafkaEco.ksql.tabs.${kind}`),
          to: `${kafkaPaths.ksqldb(cluster)}/${kind}`,
        })}
        maxBreadcrumbs={3}
      />
      <Tabs
        activeKey={tab}
        onChange={(k) => navigate(k === 'overview' ? base : `${base}/${k}`)}
        items={tabs.map((k) => ({ key: k, label: t(`kafkaEco.ksql.detailTabs.${k}`) }))}
      />
      <div data-testid="ksql-detail">{content[tab]}</div>
      <ViewDrawer
        open={error !== null}
        title={t('kafkaEco.ksql.error')}
        size={560}
        closeText={t('kafkaEco.back')}
        onClose={() => setError(null)}
      >
        <Button
          size="small"
          icon={<CopyOutlined />}
          onClick={() => void copyText(error ?? '', t('kafkaMessages.copied'))}
        />
        <pre style={{ whiteSpace: 'pre-wrap' }}>{error}</pre>
      </ViewDrawer>
    </>
  );
}

export default function Ksql() {
  const { t } = useTranslation();
  const { cluster, settings } = useCluster();
  return (
    <EcoGate configured={settings.ksqlDbConfigured} text={t('kafkaEco.notConfigured.ksql')} cluster={cluster}>
      <Routes>
        <Route index element={<KsqlArea />} />
        <Route path="streams" element={<KsqlArea />} />
        <Route path="tables" element={<KsqlArea />} />
        <Route path="queries" element={<KsqlArea />} />
        <Route path="streams/:name/*" element={<KsqlDetail kind="streams" />} />
        <Route path="tables/:name/*" element={<KsqlDetail kind="tables" />} />
        <Route path="queries/:name/*" element={<KsqlDetail kind="queries" />} />
      </Routes>
    </EcoGate>
  );
}
