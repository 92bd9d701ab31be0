// RabbitMQ queues: the list with its switches, the creation panel with the per-type arguments,
// and the queue page with its tabs.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Checkbox, Collapse, Drawer, Flex, Form, Input, InputNumber, Select } from 'antd';
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate, useParams } from 'react-router';
import { DataTable } from '../../../components/common/DataTable';
import { FormFooter } from '../../../components/common/FormFooter';
import { PageHeading } from '../../../components/common/PageHeading';
import { BooleanCell } from '../../../components/common/cells';
import { formatSize } from '../../../lib/utils/format';
import { rabbitPaths } from './paths';
import { run, useOp, useWrite } from '../../../components/BrokerScreens/queueApi';
import {
  ConfigTable,
  dash,
  dateText,
  ListToolbar,
  Gray,
  Question,
  EntityPage,
  Hint,
  RowMenu,
  SearchedPage,
  Sections,
  useRowDeleteWrite,
  useSwitchedList,
  useFavoriteToggle,
  useListParams,
  serverPage,
  SHARED_SWITCHES,
} from '../../../components/BrokerScreens/QueueParts';
import {
  afterPurge,
  flagsOfType,
  INITIAL_QUEUE_FORM,
  queueArguments,
  queueBody,
  type ArgumentRow,
  type QueueForm,
  type QueueType,
} from './rabbitLogic';
import { rabbitCrumbs, useRabbitBroker } from './RabbitOverview';
import { QueueSendPanel } from './RabbitSend';

type Rec = Record<string, unknown>;

const { notEmpty, durable, favorites } = SHARED_SWITCHES;

export default function RabbitQueueList() {
  const { t } = useTranslation();
  const broker = useRabbitBroker();
  const navigate = useNavigate();
  const { q, bar } = useSwitchedList<{ queues?: Rec[]; pageCount?: number }>(
    'rabbitSearchSettings',
    [notEmpty, durable, favorites],
    ['useFavoriteBroker', 'useRabbitMQBrokerQueues'],
    'getAllRabbitQueues',
    { brokerName: broker },
    { refetchOnMount: 'always' },
  );
  const [creating, setCreating] = useState(false);
  const [sendTo, setSendTo] = useState<string>();
  const fav = useFavoriteToggle(broker, 'RABBITMQ', 'QUEUE', t);
  const client = useQueryClient();
  const purge = useWrite(
    (name: string) => run<{ purged?: number }>('clearRabbitQueue', { brokerName: broker, queueName: name }),
    {
      success: t('rabbitScreens.queues.purged'),
      // The lists are read again, then the purge is taken off their counts, which the server's
      // statistics give only a few seconds later.
      invalidate: ['useRabbitMQBrokerQueues'],
      onSuccess: (answer, name) => {
        const purged = (answer as { purged?: number }).purged ?? 0;
        client.setQueriesData<{ queues?: Rec[] }>(
          { predicate: (q) => q.queryKey.includes('useRabbitMQBrokerQueues') },
          (list) => afterPurge(list, name, purged),
        );
      },
    },
  );
  const c = (k: string) => t(`rabbitScreens.queues.${k}`);
  const removal = useRowDeleteWrite(
    c,
    'messagesCount',
    (queue) => run('deleteRabbitQueue', { brokerName: broker, queueName: queue }),
    ['useRabbitMQBrokerQueues'],
    () => navigate(rabbitPaths.queues(broker)),
  );
  return (
    <Flex vertical gap={12}>
      <PageHeading title={t('rabbitScreens.queues.title')} breadcrumbs={rabbitCrumbs(t, broker)} />
      <ListToolbar {...bar}>
        <Button type="primary" icon={<PlusOutlined />} onClick={() => setCreating(true)}>
          {c('add')}
        </Button>
      </ListToolbar>
      <DataTable<Rec>
        {...serverPage(q, 'queues')}
        rowKey={(r) => String(r.name)}
        columns={[
          fav.column('favorite'),
          {
            id: 'name',
            header: c('name'),
            cell: (r) => <Link to={rabbitPaths.queueMessages(broker, String(r.name))}>{String(r.name)}</Link>,
          },
          { id: 'state', header: c('state'), cell: (r) => dash(r.state) },
          { id: 'type', header: c('type'), cell: (r) => dash(r.type) },
          { id: 'messagesCount', header: c('messagesCount'), cell: (r) => dash(r.messagesCount) },
          { id: 'durable', header: c('durable'), cell: (r) => <BooleanCell value={r.durable as boolean} /> },
          { id: 'consumersCount', header: c('consumersCount'), cell: (r) => dash(r.consumersCount) },
          { id: 'consumerCapacity', header: c('consumerCapacity'), cell: (r) => dash(r.consumerCapacity) },
          { id: 'consumerUtilization', header: c('consumerUtilization'), cell: (r) => dash(r.consumerUtilization) },
          {
            id: 'menu',
            header: '',
            width: 50,
            cell: (r) => {
              const name = String(r.name);
              return (
                <RowMenu
                  actions={[
                    { key: 'send', label: t('queueScreens.sendMessage'), onClick: () => setSendTo(name) },
                    fav.action(r, 'favorite'),
                    {
                      key: 'purge',
                      label: c('purge'),
                      confirm: <Question text={c('purgeQuestion')} name={name} />,
                      onClick: () => {
                        purge.mutate(name);
                        navigate(rabbitPaths.queues(broker));
                      },
                    },
                    removal.action(r),
                  ]}
                />
              );
            },
          },
        ]}
      />
      {removal.dialog}
      <QueueCreatePanel open={creating} onClose={() => setCreating(false)} />
      <QueueSendPanel queue={sendTo} onClose={() => setSendTo(undefined)} />
    </Flex>
  );
}

// The additional-arguments list: "Параметр" and "Значение" rows; the first row ever added keeps
// its place.
export function ArgumentRows({
  rows,
  onChange,
  required,
}: {
  rows: (ArgumentRow & { id: number })[];
  onChange: (rows: (ArgumentRow & { id: number })[]) => void;
  required?: boolean;
}) {
  const { t } = useTranslation();
  const [next, setNext] = useState(1000);
  return (
    <Flex vertical gap={6} data-testid="argument-rows">
      {rows.map((r, i) => (
        <Flex key={r.id} gap={6} align="flex-end">
          {(
            [
              ['key', 'queueScreens.parameter', true],
              ['value', 'queueScreens.value', !!required],
            ] as const
          ).map(([member, label, needed]) => (
            <Form.Item
              key={member}
              label={i === 0 ? t(label) : undefined}
              required={needed}
              style={{ margin: 0, flex: 1 }}
            >
              <Input
                aria-label={`${t(label)} ${i + 1}`}
                placeholder={t('queueScreens.enterValue')}
                value={r[member]}
                onChange={(e) => onChange(rows.map((x) => (x.id === r.id ? { ...x, [member]: e.target.value } : x)))}
              />
            </Form.Item>
          ))}
          {r.id !== 0 ? (
            <Button
              icon={<DeleteOutlined />}
              aria-label={t('action.remove')}
              onClick={() => onChange(rows.filter((x) => x.id !== r.id))}
            />
          ) : (
            <span style={{ width: 32 }} />
          )}
        </Flex>
      ))}
      <Button
        type="dashed"
        icon={<PlusOutlined />}
        onClick={() => {
          onChange([...rows, { id: rows.length === 0 && next === 1000 ? 0 : next, key: '', value: '' }]);
          setNext(next + 1);
        }}
      >
        {t('queueScreens.addParameter')}
      </Button>
    </Flex>
  );
}

export function QueueCreatePanel({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const broker = useRabbitBroker();
  const [form, setForm] = useState<QueueForm>(INITIAL_QUEUE_FORM);
  const [rows, setRows] = useState<(ArgumentRow & { id: number })[]>([]);
  const changed = JSON.stringify(form) !== JSON.stringify(INITIAL_QUEUE_FORM) || rows.length > 0;
  const valid = form.name.trim() !== '' && rows.every((r) => r.key.trim() !== '');
  const reset = () => {
    setForm(INITIAL_QUEUE_FORM);
    setRows([]);
  };
  const create = useWrite(
    (f: { name: string; body: Rec }) =>
      run('createRabbitQueue', { brokerName: broker, queueName: f.name, body: f.body }),
    {
      success: t('rabbitScreens.queues.created'),
      invalidate: ['useRabbitMQBrokerQueues'],
      onSuccess: () => {
        reset();
        onClose();
      },
    },
  );
  const set = (patch: Partial<QueueForm>) => setForm((f) => ({ ...f, ...patch }));
  const a = (k: string) => t(`rabbitScreens.queueCreate.${k}`);
  return (
    <Drawer open={open} title={a('title')} size={560} onClose={onClose} destroyOnHidden>
      <Form layout="vertical" data-testid="queue-create">
        <Form.Item label={a('type')}>
          <Select
            aria-label={a('type')}
            value={form.type}
            onChange={(type: QueueType) => set({ type, ...flagsOfType(type) })}
            options={[
              { value: 'CLASSIC', label: 'Classic' },
              { value: 'QUORUM', label: 'Quorum' },
              { value: 'STREAM', label: 'Stream' },
            ]}
          />
        </Form.Item>
        <Form.Item label={a('name')} required>
          <Input
            aria-label={a('name')}
            placeholder={t('queueScreens.enterValue')}
            value={form.name}
            onChange={(e) => set({ name: e.target.value })}
          />
        </Form.Item>
        {form.type === 'CLASSIC' && (
          <Flex gap={16}>
            <Checkbox
              checked={form.exclusive}
              disabled={form.durable}
              onChange={(e) => set({ exclusive: e.target.checked })}
            >
              <Hint label="Exclusive" hint={a('exclusiveHint')} />
            </Checkbox>
            <Checkbox
              checked={form.durable}
              disabled={form.exclusive}
              onChange={(e) => set({ durable: e.target.checked })}
            >
              <Hint label="Durable" hint={a('durableHint')} />
            </Checkbox>
            <Checkbox checked={form.autoDelete} onChange={(e) => set({ autoDelete: e.target.checked })}>
              <Hint label="Autodelete" hint={a('autoDeleteHint')} />
            </Checkbox>
          </Flex>
        )}
        <Collapse
          style={{ marginTop: 12 }}
          defaultActiveKey={['optional', 'extra']}
          items={[
            {
              key: 'optional',
              label: a('optional'),
              children: (
                <div data-testid="queue-arguments">
                  {queueArguments(form.type).map((arg) => {
                    const label = <Hint label={arg.label} hint={t(`rabbitScreens.queueArgs.${arg.field}`)} />;
                    const v = form[arg.field];
                    if (arg.control === 'checkbox')
                      return (
                        <Form.Item key={arg.field} data-field={arg.field} style={{ marginBottom: 8 }}>
                          <Checkbox checked={v !== false} onChange={(e) => set({ [arg.field]: e.target.checked })}>
                            {label}
                          </Checkbox>
                        </Form.Item>
                      );
                    return (
                      <Form.Item key={arg.field} label={label} data-field={arg.field} style={{ marginBottom: 8 }}>
                        {arg.control === 'select' ? (
                          <Select
                            aria-label={arg.label}
                            value={(v as string | undefined) ?? ''}
                            onChange={(x: string) => set({ [arg.field]: x === '' ? undefined : x })}
                            options={[
                              { value: '', label: a('unset') },
                              ...(arg.options ?? []).map((o) => ({ value: o, label: o })),
                            ]}
                          />
                        ) : arg.control === 'number' ? (
                          <InputNumber<string>
                            stringMode
                            min="0"
                            style={{ width: '100%' }}
                            aria-label={arg.label}
                            value={(v as string | undefined) ?? null}
                            onChange={(x) => set({ [arg.field]: x ?? undefined })}
                          />
                        ) : (
                          <Input
                            aria-label={arg.label}
                            value={(v as string | undefined) ?? ''}
                            onChange={(e) => set({ [arg.field]: e.target.value })}
                          />
                        )}
                      </Form.Item>
                    );
                  })}
                </div>
              ),
            },
            { key: 'extra', label: a('extra'), children: <ArgumentRows rows={rows} onChange={setRows} /> },
          ]}
        />
        <FormFooter
          end
          marginTop={16}
          cancelDisabled={!changed}
          onCancel={() => {
            reset();
            onClose();
          }}
          applyDisabled={!valid || !changed || create.isPending}
          onApply={() => create.mutate({ name: form.name.trim(), body: queueBody(form, rows) })}
        />
      </Form>
    </Drawer>
  );
}

export function RabbitQueuePage() {
  const { t } = useTranslation();
  const broker = useRabbitBroker();
  const { queueName = '' } = useParams();
  const c = (k: string) => t(`rabbitScreens.queuePage.${k}`);
  return (
    <EntityPage
      title={c('title')}
      favorite={{ brokerName: broker, brokerType: 'RABBITMQ', type: 'QUEUE', name: queueName }}
      crumbs={rabbitCrumbs(t, broker, [{ title: t('rabbitScreens.queues.title'), href: rabbitPaths.queues(broker) }])}
      base={`${rabbitPaths.queues(broker)}/${encodeURIComponent(queueName)}`}
      tabs={[
        { key: '', label: c('overview') },
        { key: 'messages', label: c('messages') },
        { key: 'bindings', label: c('bindings') },
        { key: 'consumers', label: c('consumers') },
        { key: 'settings', label: c('settings') },
        { key: 'templates', label: c('templates') },
      ]}
      panel={(open, close) => <QueueSendPanel queue={open ? queueName : undefined} onClose={close} />}
    />
  );
}

export function RabbitQueueOverview() {
  const { t } = useTranslation();
  const broker = useRabbitBroker();
  const { queueName = '' } = useParams();
  const q = useOp<Rec>(['useRabbitMQQueueReview'], 'getRabbitQueueOverview', { brokerName: broker, queueName });
  const r = q.data ?? {};
  const c = (k: string) => t(`rabbitScreens.queuePage.${k}`);
  return (
    <Sections
      loading={q.isLoading}
      sections={[
        [
          { label: c('name'), value: dash(r.name) },
          { label: c('type'), value: dash(r.type) },
          { label: c('memory'), value: formatSize(r.memory as number) },
          { label: c('consumersCount'), value: dash(r.consumersCount) },
          { label: c('exclusive'), value: <BooleanCell value={r.exclusive as boolean} /> },
          { label: c('durable'), value: <BooleanCell value={r.durable as boolean} /> },
        ],
        [
          { label: c('messagesCount'), value: dash(r.messagesCount) },
          { label: c('messagesReady'), value: dash(r.messagesReady) },
          { label: c('messagesUnacknowledged'), value: dash(r.messagesUnacknowledged) },
          ...(r.lastMessageSent
            ? [{ label: c('lastMessageSent'), value: <Gray>{dateText(r.lastMessageSent)}</Gray> }]
            : []),
          ...(r.deliveryLimit !== undefined ? [{ label: c('deliveryLimit'), value: dash(r.deliveryLimit) }] : []),
        ],
      ]}
    />
  );
}

export function RabbitQueueSettings() {
  const broker = useRabbitBroker();
  const { queueName = '' } = useParams();
  const q = useOp<Rec>(['useRabbitMQQueueConfig'], 'getRabbitQueueConfig', { brokerName: broker, queueName });
  return <ConfigTable data={q.data} loading={q.isLoading} />;
}

// The consumer columns of a queue's list and of the broker's list, each in its order.
const QUEUE_CONSUMER_COLUMNS = [
  'consumerTag',
  'consumerTimeout',
  'prefetchCount',
  'active',
  'ackRequired',
  'exclusive',
];
const BROKER_CONSUMER_COLUMNS = [
  'consumerTag',
  'consumerTimeout',
  'prefetchCount',
  'exclusive',
  'ackRequired',
  'active',
];

const consumerColumns = (t: (k: string) => string, order: string[]) => {
  const c = (k: string) => t(`rabbitScreens.consumers.${k}`);
  const all: Record<string, { id: string; header: string; cell: (r: Rec) => React.ReactNode }> = {
    consumerTag: { id: 'consumerTag', header: c('consumerTag'), cell: (r) => dash(r.consumerTag) },
    consumerTimeout: { id: 'consumerTimeout', header: c('consumerTimeout'), cell: (r) => dash(r.consumerTimeout) },
    prefetchCount: { id: 'prefetchCount', header: c('prefetchCount'), cell: (r) => dash(r.prefetchCount) },
    active: { id: 'active', header: c('active'), cell: (r) => <BooleanCell value={r.active as boolean} /> },
    ackRequired: {
      id: 'ackRequired',
      header: c('ackRequired'),
      cell: (r) => <BooleanCell value={r.ackRequired as boolean} />,
    },
    exclusive: { id: 'exclusive', header: c('exclusive'), cell: (r) => <BooleanCell value={r.exclusive as boolean} /> },
  };
  return order.map((k) => all[k]);
};

export function RabbitQueueConsumers() {
  const { t } = useTranslation();
  const broker = useRabbitBroker();
  const { queueName = '' } = useParams();
  const q = useOp<Rec[]>(['useRabbitMQQueueConsumers'], 'getAllRabbitConsumersByQueueName', {
    brokerName: broker,
    queueName,
    stub: true,
  });
  return (
    <DataTable<Rec>
      rows={Array.isArray(q.data) ? q.data : []}
      loading={q.isLoading}
      rowKey={(r) => String(r.consumerTag)}
      columns={consumerColumns(t, QUEUE_CONSUMER_COLUMNS)}
    />
  );
}

export function RabbitConsumers() {
  const { t } = useTranslation();
  const broker = useRabbitBroker();
  const { ready, list } = useListParams();
  const q = useOp<{ consumers?: Rec[]; pageCount?: number }>(
    ['useRabbitMQBrokerConsumers'],
    'getAllRabbitConsumers',
    { brokerName: broker, ...list },
    { enabled: ready },
  );
  return (
    <SearchedPage
      title={t('rabbitScreens.consumers.title')}
      crumbs={rabbitCrumbs(t, broker)}
      query={q}
      member="consumers"
      rowKey={(r) => String(r.consumerTag)}
      columns={consumerColumns(t, BROKER_CONSUMER_COLUMNS)}
    />
  );
}
