// The Schema Registry screens of a Kafka cluster: the subject list with creation by naming
// strategy, and a subject's overview, structure and versions with updates checked for
// compatibility.
import { MoreOutlined, PlusOutlined } from '@ant-design/icons';
import {
  Badge,
  Button,
  Checkbox,
  Descriptions,
  Dropdown,
  Flex,
  Form,
  Input,
  Radio,
  Select,
  Table,
  Tabs,
  Tag,
  Typography,
} from 'antd';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Route, Routes, useLocation, useNavigate, useParams, useSearchParams } from 'react-router';
import { CodeEditor, CodeViewer } from '../../../../components/common/CodeEditor/CodeEditor';
import { DataTable } from '../../../../components/common/DataTable';
import { serverPage } from '../../../../components/common/tableState';
import { PageHeading } from '../../../../components/common/PageHeading';
import { RowMenu } from '../../../../components/common/RowMenu';
import { type PanelProps, ViewDrawer } from '../../../../components/common/SideDrawer';
import { useConfirm } from '../../../../contexts/confirm';
import { useKafkaCluster } from '../../../../contexts/kafkaCluster';
import { runOperation } from '../../../../lib/api/operation';
import { useEndpointQuery } from '../../../../lib/api/queryClient';
import { kafkaPaths } from '../paths';
import { clusterCrumbs } from '../crumbs';
import {
  canCreateSubject,
  COMPATIBILITY_LEVELS,
  highest,
  needsRecord,
  needsTopic,
  otherLevels,
  recordName,
  schemaDisplay,
  STRATEGIES,
  subjectName,
} from './ecoLogic';
import { EcoGate, EcoSearch, listQuery, Toolbar, useOp, useOpMutation, WritePanel } from './ecoShared';
import './eco.css';

interface Subject {
  subject?: string;
  schemaType?: string;
  compatibility?: string;
  latestVersion?: number;
  availableVersions?: number[];
}
interface SubjectConfig {
  versions?: number[];
  versionCount?: number;
  schemaType?: string;
  schema?: string;
  compatibility?: string;
  keySchemaId?: number | string;
}
interface SchemaVersion {
  schemaId?: number;
  version?: number;
  schema?: string;
  schemaType?: string;
}

const REFETCH = ['getAllSubjects', 'getSubjectConfig', 'getAllSchemasVersions'] as const;
const language = (type: string | undefined) => (type === 'PROTOBUF' ? 'protobuf' : 'json');

function useCluster() {
  const { clusterName = '' } = useParams();
  const settings = useKafkaCluster();
  return { cluster: clusterName, editable: !settings.readOnly, settings };
}

// Registers a schema as a new version of a subject.
function useCreateVersion(cluster: string, after: () => void) {
  const { t } = useTranslation();
  return useOpMutation(
    (v: { subject: string; body: Record<string, unknown> }) =>
      runOperation('createSubjectVersion', { brokerName: cluster, subjectName: v.subject, body: v.body }),
    [...REFETCH],
    t('kafkaEco.sr.versionCreated'),
    after,
  );
}

function CreateSubject({ open, onClose }: PanelProps) {
  const { t } = useTranslation();
  const { cluster } = useCluster();
  const empty = {
    type: 'JSON',
    strategy: undefined as string | undefined,
    part: 'value' as 'key' | 'value',
    custom: '',
    topic: undefined as string | undefined,
    normalize: true,
    schema: '',
  };
  const [f, setF] = useState(empty);
  const [revision, setRevision] = useState(0);
  const topics = useEndpointQuery('getTopics', [cluster], { enabled: open && needsTopic(f.strategy) });
  const record = recordName(f.schema, f.type);
  const name = subjectName({ strategy: f.strategy, topic: f.topic, record, custom: f.custom, part: f.part });
  const close = () => {
    setF(empty);
    setRevision((r) => r + 1);
    onClose();
  };
  const create = useCreateVersion(cluster, close);
  return (
    <WritePanel
      open={open}
      title={t('kafkaEco.sr.createTitle')}
      size={640}
      does="create"
      complete={canCreateSubject({ ...f, record })}
      write={create}
      value={() => ({ subject: name, body: { schemaType: f.type, schema: f.schema, normalize: f.normalize } })}
      onClose={close}
    >
      <Form layout="vertical" data-testid="sr-create">
        <Form.Item label={t('kafkaEco.sr.format')}>
          <Select
            aria-label={t('kafkaEco.sr.format')}
            value={f.type}
            options={['AVRO', 'JSON', 'PROTOBUF'].map((v) => ({ value: v, label: v }))}
            onChange={(type) => setF({ ...f, type })}
          />
        </Form.Item>
        <Form.Item label={t('kafkaEco.sr.strategy')} required>
          <Select
            aria-label={t('kafkaEco.sr.strategy')}
            value={f.strategy}
            options={STRATEGIES.map((v) => ({ value: v, label: v }))}
            onChange={(strategy) => setF({ ...f, strategy })}
          />
        </Form.Item>
        {f.strategy === 'Topic Name' && (
          <Form.Item>
            <Radio.Group value={f.part} onChange={(e) => setF({ ...f, part: e.target.value })}>
              <Radio value="key">{t('kafkaEco.sr.key')}</Radio>
              <Radio value="value">{t('kafkaEco.sr.value')}</Radio>
            </Radio.Group>
          </Form.Item>
        )}
        {f.strategy === 'Custom' && (
          <Form.Item label={t('kafkaEco.sr.customName')} required>
            <Input
              aria-label={t('kafkaEco.sr.customName')}
              value={f.custom}
              onChange={(e) => setF({ ...f, custom: e.target.value })}
            />
          </Form.Item>
        )}
        {needsTopic(f.strategy) && (
          <Form.Item label={t('kafkaEco.sr.topic')} required>
            <Select
              showSearch
              aria-label={t('kafkaEco.sr.topic')}
              value={f.topic}
              options={(topics.data?.topics ?? []).map((x) => ({ value: x.name, label: x.name }))}
              onChange={(topic) => setF({ ...f, topic })}
            />
          </Form.Item>
        )}
        {needsRecord(f.strategy) && (
          <Form.Item label={t('kafkaEco.sr.record')}>
            <Input readOnly value={record} aria-label={t('kafkaEco.sr.record')} />
          </Form.Item>
        )}
        {needsTopic(f.strategy) && (
          <Form.Item label={t('kafkaEco.sr.generated')}>
            <Input readOnly value={name} aria-label={t('kafkaEco.sr.generated')} />
          </Form.Item>
        )}
        <Form.Item>
          <Checkbox checked={f.normalize} onChange={(e) => setF({ ...f, normalize: e.target.checked })}>
            {t('kafkaEco.sr.normalize')}
          </Checkbox>
        </Form.Item>
        <Form.Item label={`${t('kafkaEco.sr.paste')} (${f.type})`}>
          <div data-testid="sr-create-schema">
            <CodeEditor
              key={revision}
              initialValue=""
              onChange={(schema) => setF((x) => ({ ...x, schema }))}
              language={language(f.type)}
              height={260}
              resizable
            />
          </div>
        </Form.Item>
      </Form>
    </WritePanel>
  );
}

function SubjectList() {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const navigate = useNavigate();
  const { cluster, editable } = useCluster();
  const [params] = useSearchParams();
  const [creating, setCreating] = useState(false);
  const list = useOp<{ subjects?: Subject[]; pageCount?: number }>('getAllSubjects', {
    brokerName: cluster,
    ...listQuery(params),
  });
  const compat = useOpMutation(
    (v: { subject: string; compatibility: string }) =>
      runOperation('customizeSubjectConfig', {
        brokerName: cluster,
        subjectName: v.subject,
        body: { compatibility: v.compatibility },
      }),
    [...REFETCH],
    t('kafkaEco.sr.compatibilityUpdated'),
  );
  const remove = useOpMutation(
    (subject: string) => runOperation('deleteSubject', { brokerName: cluster, subjectName: subject }),
    [...REFETCH],
    t('kafkaEco.sr.deleted'),
  );
  return (
    <>
      <PageHeading
        title={t('kafkaEco.sr.title')}
        breadcrumbs={clusterCrumbs(t, cluster)}
        maxBreadcrumbs={3}
        right={
          editable && (
            <Button type="primary" icon={<PlusOutlined />} onClick={() => setCreating(true)}>
              {t('kafkaEco.sr.add')}
            </Button>
          )
        }
      />
      <Toolbar>
        <EcoSearch />
      </Toolbar>
      <DataTable<Subject>
        {...serverPage(list, 'subjects')}
        rowKey={(s) => s.subject ?? ''}
        onRowClick={(s) => navigate(kafkaPaths.subject(cluster, s.subject))}
        columns={[
          { id: 'schemaType', header: '', width: 110, cell: (s) => <Tag color="purple">{s.schemaType ?? 'AVRO'}</Tag> },
          { id: 'subject', header: t('kafkaEco.sr.name') },
          { id: 'compatibility', header: t('kafkaEco.sr.compatibility') },
          { id: 'latestVersion', header: t('kafkaEco.sr.version') },
          { id: 'count', header: t('kafkaEco.sr.count'), cell: (s) => String(s.availableVersions?.length ?? 0) },
          {
            id: 'actions',
            header: '',
            width: 50,
            cell: (s) =>
              editable && (
                <div onClick={(e) => e.stopPropagation()}>
                  <Dropdown
                    trigger={['click']}
                    menu={{
                      items: [
                        {
                          key: 'compat',
                          label: t('kafkaEco.sr.changeCompatibility'),
                          children: otherLevels(s.compatibility).map((l) => ({ key: `level:${l}`, label: l })),
                        },
                        { key: 'delete', danger: true, label: t('kafkaEco.delete') },
                      ],
                      onClick: ({ key }) => {
                        const subject = s.subject ?? '';
                        if (key.startsWith('level:')) compat.mutate({ subject, compatibility: key.slice(6) });
                        else if (key === 'delete')
                          confirm(t('kafkaEco.sr.deleteConfirm', { schemaName: subject }), () =>
                            remove.mutateAsync(subject),
                          );
                      },
                    }}
                  >
                    <Button size="small" type="text" icon={<MoreOutlined />} aria-label={`actions ${s.subject}`} />
                  </Dropdown>
                </div>
              ),
          },
        ]}
      />
      <CreateSubject open={creating} onClose={() => setCreating(false)} />
    </>
  );
}

function UpdateSchema({ open, subject, current, onClose }: PanelProps<{ subject: string; current?: SchemaVersion }>) {
  const { t } = useTranslation();
  const { cluster, editable } = useCluster();
  const [schema, setSchema] = useState('');
  const [revision, setRevision] = useState(0);
  const [levels, setLevels] = useState<string[] | null>(null);
  const type = current?.schemaType ?? 'AVRO';
  const close = () => {
    setSchema('');
    setLevels(null);
    setRevision((r) => r + 1);
    onClose();
  };
  const create = useCreateVersion(cluster, close);
  const check = async () => {
    const answer = await runOperation<string[] | { compatibilities?: string[] }>('checkCompatibilityModesAgainst', {
      brokerName: cluster,
      subjectName: subject,
      version: current?.version ?? 'latest',
      body: { schema, schemaType: type },
    });
    setLevels(Array.isArray(answer) ? answer : (answer?.compatibilities ?? []));
  };
  return (
    <WritePanel
      open={open}
      title={t('kafkaEco.sr.updateTitle')}
      size="80%"
      does="create"
      complete={!!schema.trim()}
      write={create}
      value={() => ({ subject, body: { schema, schemaType: type } })}
      onClose={close}
    >
      <Flex gap={16}>
        <Flex vertical gap={6} style={{ flex: 1, minWidth: 0 }}>
          <Typography.Text strong>{`${t('kafkaEco.sr.currentSchema')} (${type})`}</Typography.Text>
          <CodeViewer value={schemaDisplay(current?.schema, type)} language={language(type)} height={420} />
        </Flex>
        <Flex vertical gap={6} style={{ flex: 1, minWidth: 0 }} data-testid="sr-new-schema">
          <Flex justify="space-between">
            <Typography.Text strong>{t('kafkaEco.sr.newSchema')}</Typography.Text>
            {editable && (
              <Typography.Link onClick={() => void check()}>{t('kafkaEco.sr.compatibility')}</Typography.Link>
            )}
          </Flex>
          <CodeEditor key={revision} initialValue="" onChange={setSchema} language={language(type)} height={420} />
        </Flex>
      </Flex>
      {levels && (
        <Flex gap={8} wrap style={{ marginTop: 12 }} data-testid="sr-levels">
          {COMPATIBILITY_LEVELS.map((l) => (
            <Badge key={l} status={levels.includes(l) ? 'success' : 'error'} text={l} />
          ))}
        </Flex>
      )}
    </WritePanel>
  );
}

function Review({ subject, config, onUpdate }: { subject: string; config?: SubjectConfig; onUpdate: () => void }) {
  const { t } = useTranslation();
  const { editable } = useCluster();
  void subject;
  return (
    <Flex vertical gap={12}>
      <Flex gap={12} wrap className="vorn-eco-tiles">
        <div className="vorn-eco-tile">
          <Typography.Text type="secondary">{t('kafkaEco.sr.currentVersion')}</Typography.Text>
          <Tag>{highest(config?.versions) ?? ''}</Tag>
        </div>
        <div className="vorn-eco-tile">
          <Typography.Text type="secondary">{t('kafkaEco.sr.totalVersions')}</Typography.Text>
          <Tag>{config?.versionCount ?? config?.versions?.length ?? 0}</Tag>
        </div>
        <div className="vorn-eco-tile">
          <Typography.Text type="secondary">{t('kafkaEco.sr.compatibility')}</Typography.Text>
          <Tag>{config?.compatibility ?? ''}</Tag>
        </div>
        <div className="vorn-eco-tile">
          <Typography.Text type="secondary">{t('kafkaEco.sr.type')}</Typography.Text>
          <Tag>{config?.schemaType ?? 'AVRO'}</Tag>
        </div>
        <span style={{ flex: 1 }} />
        {editable && <Button onClick={onUpdate}>{t('kafkaEco.sr.updateSchema')}</Button>}
      </Flex>
      <Descriptions
        size="small"
        column={1}
        items={[{ key: 'id', label: t('kafkaEco.sr.schemaId'), children: String(config?.keySchemaId ?? '') }]}
      />
      <div data-testid="sr-current-schema">
        <CodeViewer
          value={schemaDisplay(config?.schema, config?.schemaType)}
          language={language(config?.schemaType)}
          height={420}
        />
      </div>
    </Flex>
  );
}

function Structure({ subject, config }: { subject: string; config?: SubjectConfig }) {
  const { t } = useTranslation();
  const { cluster, editable } = useCluster();
  const [params] = useSearchParams();
  const top = highest(config?.versions);
  const [version, setVersion] = useState<number | undefined>();
  const chosen = version ?? top;
  const [updating, setUpdating] = useState(false);
  const structure = useOp<{
    objects?: { name?: string; type?: string; fields?: { name?: string; type?: string }[] }[];
  }>(
    'getStructureForSubjectVersion',
    { brokerName: cluster, subjectName: subject, version: chosen, ...listQuery(params) },
    chosen !== undefined,
  );
  const versions = useOp<{ versions?: SchemaVersion[] }>('getAllSchemasVersions', {
    brokerName: cluster,
    subjectName: subject,
    perPage: 1000,
  });
  const current = versions.data?.versions?.find((v) => v.version === chosen);
  return (
    <Flex vertical gap={8}>
      <Toolbar>
        <Select
          style={{ width: 220 }}
          aria-label={t('kafkaEco.sr.version')}
          value={chosen}
          options={[...(config?.versions ?? [])]
            .sort((a, b) => b - a)
            .map((v) => ({
              value: v,
              label:
                v === top
                  ? t('kafkaEco.sr.versionCurrent', { version: v })
                  : t('kafkaEco.sr.versionOption', { version: v }),
            }))}
          onChange={setVersion}
        />
        {editable && <Button onClick={() => setUpdating(true)}>{t('kafkaEco.sr.updateSchema')}</Button>}
        <EcoSearch />
      </Toolbar>
      <Table
        size="small"
        rowKey={(o) => o.name ?? ''}
        pagination={false}
        dataSource={structure.data?.objects ?? []}
        locale={{ emptyText: t('kafkaEco.noData') }}
        columns={[
          { key: 'name', dataIndex: 'name', title: t('kafkaEco.sr.objectName') },
          { key: 'type', dataIndex: 'type', title: t('kafkaEco.sr.type') },
        ]}
        expandable={{
          rowExpandable: (o) => (o.fields?.length ?? 0) > 0,
          expandedRowRender: (o) => (
            <Table
              size="small"
              rowKey={(f) => f.name ?? ''}
              pagination={false}
              dataSource={o.fields ?? []}
              columns={[
                { key: 'name', dataIndex: 'name', title: t('kafkaEco.sr.objectName') },
                { key: 'type', dataIndex: 'type', title: t('kafkaEco.sr.type') },
              ]}
            />
          ),
        }}
      />
      <UpdateSchema open={updating} subject={subject} current={current} onClose={() => setUpdating(false)} />
    </Flex>
  );
}

function Versions({ subject }: { subject: string }) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const { cluster, editable } = useCluster();
  const [params] = useSearchParams();
  const list = useOp<{ versions?: SchemaVersion[]; pageCount?: number }>('getAllSchemasVersions', {
    brokerName: cluster,
    subjectName: subject,
    ...listQuery(params),
  });
  const [viewed, setViewed] = useState<SchemaVersion | null>(null);
  const [updating, setUpdating] = useState<SchemaVersion | null>(null);
  const remove = useOpMutation(
    (version: number) => runOperation('deleteSubjectVersion', { brokerName: cluster, subjectName: subject, version }),
    [...REFETCH],
    t('kafkaEco.sr.versionDeleted'),
  );
  return (
    <>
      <Toolbar>
        <EcoSearch />
      </Toolbar>
      <DataTable<SchemaVersion>
        serverSide
        rows={list.data?.versions ?? []}
        pageCount={list.data?.pageCount ?? 1}
        rowKey={(v) => String(v.version)}
        columns={[
          { id: 'schemaId', header: t('kafkaEco.sr.id'), width: 80 },
          { id: 'version', header: t('kafkaEco.sr.version'), width: 90 },
          {
            id: 'schema',
            header: t('kafkaEco.sr.schema'),
            cell: (v) => <span className="vorn-eco-cut">{v.schema}</span>,
          },
          {
            id: 'actions',
            header: '',
            width: 50,
            cell: (v) => (
              <RowMenu
                label={`version ${v.version}`}
                items={[
                  { key: 'view', label: t('kafkaEco.sr.view'), onClick: () => setViewed(v) },
                  ...(editable
                    ? [
                        { key: 'update', label: t('kafkaEco.sr.updateSchema'), onClick: () => setUpdating(v) },
                        {
                          key: 'delete',
                          danger: true,
                          label: t('kafkaEco.delete'),
                          onClick: () =>
                            confirm(t('kafkaEco.sr.deleteVersionConfirm', { version: v.version }), () =>
                              remove.mutateAsync(v.version ?? 0),
                            ),
                        },
                      ]
                    : []),
                ]}
              />
            ),
          },
        ]}
      />
      <ViewDrawer
        open={viewed !== null}
        title={t('kafkaEco.sr.viewTitle')}
        size={640}
        closeText={t('kafkaEco.cancel')}
        onClose={() => setViewed(null)}
      >
        <Flex gap={16} style={{ marginBottom: 8 }}>
          <Typography.Text>
            {t('kafkaEco.sr.currentSchema')} <Tag>{viewed?.schemaType ?? 'AVRO'}</Tag>
          </Typography.Text>
          <Typography.Text>
            {t('kafkaEco.sr.version')} <Tag>{viewed?.version}</Tag>
          </Typography.Text>
        </Flex>
        <CodeViewer
          value={schemaDisplay(viewed?.schema, viewed?.schemaType)}
          language={language(viewed?.schemaType)}
          height={420}
        />
      </ViewDrawer>
      <UpdateSchema
        open={updating !== null}
        subject={subject}
        current={updating ?? undefined}
        onClose={() => setUpdating(null)}
      />
    </>
  );
}

function SubjectPage() {
  const { t } = useTranslation();
  const { cluster } = useCluster();
  const { subject = '' } = useParams();
  const navigate = useNavigate();
  const location = useLocation();
  const base = kafkaPaths.subject(cluster, subject);
  const tab = location.pathname.endsWith('/structure')
    ? 'structure'
    : location.pathname.endsWith('/all-versions')
      ? 'all-versions'
      : 'review';
  const config = useOp<SubjectConfig>('getSubjectConfig', { brokerName: cluster, subjectName: subject });
  const versions = useOp<{ versions?: SchemaVersion[] }>('getAllSchemasVersions', {
    brokerName: cluster,
    subjectName: subject,
    perPage: 1000,
  });
  const top = highest(config.data?.versions);
  const current = useMemo(
    () =>
      versions.data?.versions?.find((v) => v.version === top) ?? {
        schema: config.data?.schema,
        schemaType: config.data?.schemaType,
        version: top,
      },
    [versions.data, top, config.data],
  );
  const [updating, setUpdating] = useState(false);
  return (
    <>
      <PageHeading
        title={subject}
        breadcrumbs={clusterCrumbs(t, cluster, {
          label: t('kafkaEco.sr.title'),
          to: kafkaPaths.schemaRegistry(cluster),
        })}
        maxBreadcrumbs={3}
      />
      <Tabs
        activeKey={tab}
        onChange={(k) => navigate(k === 'review' ? base : `${base}/${k}`)}
        items={[
          { key: 'review', label: t('kafkaEco.sr.tabs.review') },
          { key: 'structure', label: t('kafkaEco.sr.tabs.structure') },
          { key: 'all-versions', label: t('kafkaEco.sr.tabs.versions') },
        ]}
      />
      <Routes>
        <Route index element={<Review subject={subject} config={config.data} onUpdate={() => setUpdating(true)} />} />
        <Route
          path="review"
          element={<Review subject={subject} config={config.data} onUpdate={() => setUpdating(true)} />}
        />
        <Route path="structure" element={<Structure subject={subject} config={config.data} />} />
        <Route path="all-versions" element={<Versions subject={subject} />} />
      </Routes>
      <UpdateSchema open={updating} subject={subject} current={current} onClose={() => setUpdating(false)} />
    </>
  );
}

export default function SchemaRegistry() {
  const { t } = useTranslation();
  const { cluster, settings } = useCluster();
  return (
    <EcoGate configured={settings.schemaRegistryConfigured} text={t('kafkaEco.notConfigured.sr')} cluster={cluster}>
      <Routes>
        <Route index element={<SubjectList />} />
        <Route path=":subject/*" element={<SubjectPage />} />
      </Routes>
    </EcoGate>
  );
}
