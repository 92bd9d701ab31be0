// The page of one queue: its statistics ("overview") and its tasks ("tasks") with the creation
// panel, burying and deletion.
import { ArrowLeftOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Flex, Form, Select, Tag, Typography } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, Navigate, NavLink, Route, Routes, useParams, useSearchParams } from 'react-router';
import { AddressSearch } from '../../../components/common/AddressSearch';
import { CodeEditor, CodeViewer } from '../../../components/common/CodeEditor/CodeEditor';
import { DataTable } from '../../../components/common/DataTable';
import { PageHeading } from '../../../components/common/PageHeading';
import { RowMenu, type RowMenuItem } from '../../../components/common/RowMenu';
import { SideDrawer } from '../../../components/common/SideDrawer';
import { withFilter } from '../../../components/common/tableState';
import { requiredRule } from '../../../components/common/validation';
import { hasPermission } from '../../../components/permissions/permissions';
import { useConfirm } from '../../../contexts/confirm';
import { tarantoolPaths } from './paths';
import { PageLoading } from '../../../components/common/PageLoading';
import { useBrokerName, useChange, useCrumbs, useListState } from './common';
import { useOptionSection } from './OptionFields';
import { TASK_ORDERS, tarantoolApi, type Task } from './tarantoolApi';
import {
  createdText,
  hasTaskDetails,
  hasUtube,
  microsText,
  priText,
  taskOptionFields,
  taskState,
} from './tarantoolLogic';
import { MISSING_VALUE } from '../../../lib/utils/format';

const TASK_SECTIONS = [
  { title: 'tasks', path: 'tasks', keys: ['total', 'ready', 'taken', 'delayed', 'buried', 'done'] },
  { title: 'calls', path: 'calls', keys: ['put', 'ack', 'take', 'kick', 'bury', 'dlt'] },
] as const;

function Overview() {
  const { t } = useTranslation();
  const brokerName = useBrokerName();
  const { queueName = '' } = useParams();
  const review = useQuery({
    queryKey: ['useTarantoolGetQueueReview', brokerName, queueName],
    queryFn: () => tarantoolApi.getQueueReview(brokerName, queueName),
  });
  if (review.isLoading) return <PageLoading />;
  return (
    <Flex wrap gap={32}>
      {TASK_SECTIONS.map((s) => (
        <div key={s.title} style={{ minWidth: 280 }} data-testid={`review-${s.title}`}>
          <Typography.Title level={5} style={{ fontWeight: 500 }}>
            {t(`tarantoolArea.queue.${s.title}`)}
          </Typography.Title>
          {s.keys.map((k) => (
            <Flex key={k} justify="space-between" gap={16} style={{ padding: '4px 0' }}>
              <Typography.Text type="secondary">{t(`tarantoolArea.queue.${k}`)}</Typography.Text>
              <span>{String((review.data?.[s.path] as Record<string, number> | undefined)?.[k] ?? 0)}</span>
            </Flex>
          ))}
        </div>
      ))}
    </Flex>
  );
}

function TaskCreatePanel({ open, queueType, onClose }: { open: boolean; queueType?: string; onClose: () => void }) {
  const { t } = useTranslation();
  const brokerName = useBrokerName();
  const { queueName = '' } = useParams();
  const [form] = Form.useForm();
  const [changed, setChanged] = useState(false);
  const section = useOptionSection(form, () => setChanged(true));
  const [generation, setGeneration] = useState(0);
  const data: string = Form.useWatch('data', form) ?? '';
  const fields = taskOptionFields(queueType);
  const reset = () => {
    form.resetFields();
    setChanged(false);
    section.reset();
    setGeneration((g) => g + 1);
  };
  const create = useChange(
    (body: { data: string; options: Record<string, unknown> }) => tarantoolApi.createTask(brokerName, queueName, body),
    'useTarantoolGetQueueTasks',
    t('tarantoolArea.tasks.taskCreated'),
    () => {
      reset();
      onClose();
    },
  );
  return (
    <SideDrawer
      open={open}
      size={560}
      title={t('tarantoolArea.tasks.createTitle')}
      closeText={t('tarantoolArea.cancel')}
      okText={t('tarantoolArea.create')}
      okDisabled={data.trim() === '' || !changed || create.isPending}
      onOk={() => {
        const v = form.getFieldsValue(true) as { data: string; options?: Record<string, unknown> };
        create.mutate({ data: v.data, options: section.options(v.options) });
      }}
      onClose={() => {
        reset();
        onClose();
      }}
    >
      <Form
        form={form}
        layout="vertical"
        initialValues={{ data: '', options: {} }}
        onValuesChange={() => setChanged(true)}
      >
        <Form.Item name="data" label={t('tarantoolArea.tasks.data')} rules={[requiredRule()]}>
          <TaskDataEditor key={generation} />
        </Form.Item>
        {section.render(fields)}
      </Form>
    </SideDrawer>
  );
}

function TaskDataEditor({ value, onChange }: { value?: string; onChange?: (v: string) => void }) {
  return <CodeEditor initialValue={value ?? ''} onChange={onChange} height={200} resizable language="json" />;
}

function Tasks({ queueType, loadingQueue }: { queueType?: string; loadingQueue: boolean }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language.startsWith('ru') ? 'ru' : 'en';
  const confirm = useConfirm();
  const brokerName = useBrokerName();
  const { queueName = '' } = useParams();
  const [, setParams] = useSearchParams();
  const { params, page, perPage, search } = useListState();
  const orderBy = params.get('orderBy') || 'NEWEST_FIRST';
  const [creating, setCreating] = useState(false);
  const tasks = useQuery({
    queryKey: ['useTarantoolGetQueueTasks', brokerName, queueName, page, perPage, search, orderBy],
    queryFn: () => tarantoolApi.getTasks({ brokerName, queueName, page, perPage, orderBy, search }),
  });
  const bury = useChange(
    (id: number) => tarantoolApi.buryTask(brokerName, queueName, id),
    'useTarantoolGetQueueTasks',
    t('tarantoolArea.tasks.buried'),
  );
  const remove = useChange(
    (id: number) => tarantoolApi.deleteTask(brokerName, queueName, id),
    'useTarantoolGetQueueTasks',
    t('tarantoolArea.tasks.deleted'),
  );
  const canEdit = hasPermission('canEditTarantoolQueueTask');
  const menu = (task: Task): RowMenuItem[] => {
    if (!canEdit || task.taskId === undefined || task.taskId === null) return [];
    const id = task.taskId;
    const items: RowMenuItem[] = [
      { key: 'bury', label: t('tarantoolArea.tasks.bury'), onClick: () => bury.mutate(id) },
    ];
    if (task.state !== 'TAKEN') {
      items.push({
        key: 'delete',
        label: t('tarantoolArea.remove'),
        danger: true,
        onClick: () =>
          confirm(t('tarantoolArea.tasks.deleteConfirm', { taskId: id }), () =>
            remove.mutateAsync(id).catch(() => undefined),
          ),
      });
    }
    return items;
  };
  return (
    <>
      <Flex justify="space-between" gap={8} className="vorn-list-toolbar">
        <Flex gap={8} align="center">
          <AddressSearch placeholder={t('tarantoolArea.search')} />
          <span>{t('tarantoolArea.tasks.order')}</span>
          <Select
            style={{ width: 200 }}
            aria-label={t('tarantoolArea.tasks.order')}
            value={orderBy}
            options={TASK_ORDERS.map((o) => ({ value: o, label: t(`tarantoolArea.tasks.${o}`) }))}
            onChange={(v: string) => setParams((p) => withFilter(p, 'orderBy', v))}
          />
        </Flex>
        {canEdit && (
          <Button type="primary" onClick={() => setCreating(true)}>
            {t('tarantoolArea.tasks.add')}
          </Button>
        )}
      </Flex>
      <DataTable<Task>
        serverSide
        rows={tasks.data?.tasks ?? []}
        pageCount={tasks.data?.pageCount ?? 1}
        loading={tasks.isFetching || loadingQueue}
        rowKey={(r) => String(r.taskId)}
        renderExpanded={(r) => (
          <Flex vertical gap={8}>
            <Typography.Text strong>{t('tarantoolArea.tasks.data')}</Typography.Text>
            <CodeViewer value={r.data ?? ''} height={200} resizable />
            {hasTaskDetails(queueType) && (
              <Flex vertical gap={4} data-testid="task-details">
                <span>
                  {t('tarantoolArea.tasks.pri')}: {priText(r.pri)}
                </span>
                <span>
                  {t('tarantoolArea.tasks.created')}: {createdText(r.created)}
                </span>
                {hasUtube(queueType) && (
                  <span>
                    {t('tarantoolArea.tasks.utube')}: {r.utube ? r.utube : MISSING_VALUE}
                  </span>
                )}
              </Flex>
            )}
          </Flex>
        )}
        columns={[
          { id: 'taskId', header: t('tarantoolArea.tasks.id') },
          {
            id: 'state',
            header: t('tarantoolArea.tasks.status'),
            cell: (r) => {
              const s = taskState(r.state);
              return <Tag color={s.color}>{t(`tarantoolArea.tasks.states.${s.key}`)}</Tag>;
            },
          },
          { id: 'ttl', header: t('tarantoolArea.tasks.ttl'), cell: (r) => microsText(r.ttl, lang) },
          { id: 'ttr', header: t('tarantoolArea.tasks.ttr'), cell: (r) => microsText(r.ttr, lang) },
          { id: 'actions', header: '', width: '10%', cell: (r) => <RowMenu items={menu(r)} /> },
        ]}
      />
      <TaskCreatePanel open={creating} queueType={queueType} onClose={() => setCreating(false)} />
    </>
  );
}

export function QueuePage() {
  const { t } = useTranslation();
  const brokerName = useBrokerName();
  const { queueName = '' } = useParams();
  const crumbs = useCrumbs([{ title: t('tarantoolArea.queues.title'), href: tarantoolPaths.queues(brokerName) }]);
  const queue = useQuery({
    queryKey: ['useTarantoolGetQueue', brokerName, queueName],
    queryFn: () => tarantoolApi.getQueue(brokerName, queueName),
  });
  const tab = (to: string, label: string) => (
    <NavLink to={to} className={({ isActive }) => `vorn-tab${isActive ? ' is-active' : ''}`}>
      {label}
    </NavLink>
  );
  return (
    <div className="vorn-screen">
      <PageHeading title={`${t('tarantoolArea.queue.title')} ${queueName}`} breadcrumbs={crumbs} maxBreadcrumbs={3} />
      <Link to={tarantoolPaths.queues(brokerName)}>
        <Button type="link" icon={<ArrowLeftOutlined />} style={{ paddingLeft: 0 }}>
          {t('tarantoolArea.back')}
        </Button>
      </Link>
      <nav className="vorn-tabs">
        {tab(`${tarantoolPaths.queue(brokerName, queueName)}/overview`, t('tarantoolArea.queue.overview'))}
        {tab(`${tarantoolPaths.queue(brokerName, queueName)}/tasks`, t('tarantoolArea.queue.tasks'))}
      </nav>
      <Routes>
        <Route index element={<Navigate to="tasks" replace />} />
        <Route path="overview" element={<Overview />} />
        <Route path="tasks" element={<Tasks queueType={queue.data?.type} loadingQueue={queue.isFetching} />} />
      </Routes>
    </div>
  );
}
