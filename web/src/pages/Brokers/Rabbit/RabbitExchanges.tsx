// RabbitMQ exchanges: the list, the creation form and the exchange page with its tabs.
import { Button, Checkbox, Flex, Form, Input, Select } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate, useParams } from 'react-router';
import { DataTable } from '../../../components/common/DataTable';
import { CreatePage } from '../../../components/common/CreatePage';
import { FormFooter } from '../../../components/common/FormFooter';
import { PageHeading } from '../../../components/common/PageHeading';
import { BooleanCell } from '../../../components/common/cells';
import { rabbitPaths } from './paths';
import { run, useOp, useWrite } from '../../../components/BrokerScreens/queueApi';
import {
  AskingButton,
  ConfigTable,
  dash,
  EntityPage,
  Question,
  SearchBox,
  Sections,
  useListParams,
  serverPage,
} from '../../../components/BrokerScreens/QueueParts';
import { BindingPanel, BindingTable } from './RabbitBindings';
import { rabbitCrumbs, useRabbitBroker } from './RabbitOverview';
import { ExchangeSendPanel } from './RabbitSend';

type Rec = Record<string, unknown>;

export default function RabbitExchangeList() {
  const { t } = useTranslation();
  const broker = useRabbitBroker();
  const navigate = useNavigate();
  const { ready, list } = useListParams();
  const [binding, setBinding] = useState(false);
  const q = useOp<{ exchanges?: Rec[]; pageCount?: number }>(
    ['useRabbitMQBrokerExchanges'],
    'getAllRabbitExchanges',
    { brokerName: broker, ...list },
    { enabled: ready },
  );
  const remove = useWrite((name: string) => run('deleteRabbitExchange', { brokerName: broker, exchangeName: name }), {
    success: t('rabbitScreens.exchanges.deleted'),
    invalidate: ['useRabbitMQBrokerExchanges', 'useRabbitMQQueueBindings'],
  });
  const c = (k: string) => t(`rabbitScreens.exchanges.${k}`);
  return (
    <Flex vertical gap={12}>
      <PageHeading title={c('title')} breadcrumbs={rabbitCrumbs(t, broker)} />
      <Flex gap={12} align="center">
        <SearchBox />
        <span style={{ flex: 1 }} />
        <Button onClick={() => setBinding(true)}>{t('rabbitScreens.bindings.add')}</Button>
        <Link to={`${rabbitPaths.exchanges(broker)}/create-exchange`}>
          <Button type="primary">{c('add')}</Button>
        </Link>
      </Flex>
      <DataTable<Rec>
        {...serverPage(q, 'exchanges')}
        rowKey={(r) => String(r.name)}
        columns={[
          {
            id: 'name',
            header: c('name'),
            cell: (r) => (
              <Link to={rabbitPaths.exchangeBindings(broker, String(r.name ?? ''))}>
                {String(r.name) || '(AMQP default)'}
              </Link>
            ),
          },
          { id: 'user', header: c('user'), cell: (r) => dash(r.user) },
          { id: 'type', header: c('type'), cell: (r) => dash(r.type) },
          { id: 'internal', header: c('internal'), cell: (r) => <BooleanCell value={r.internal as boolean} /> },
          { id: 'durable', header: c('durable'), cell: (r) => <BooleanCell value={r.durable as boolean} /> },
          { id: 'autoDelete', header: c('autoDelete'), cell: (r) => <BooleanCell value={r.autoDelete as boolean} /> },
          {
            id: 'actions',
            header: '',
            cell: (r) => (
              <AskingButton
                label={c('delete')}
                // the backend leaves the flag out: the default exchange is the nameless one; the
                // server refuses to delete the exchanges it reserves ("amq." names)
                disabled={!!r.defaultExchange || !r.name || String(r.name).startsWith('amq.')}
                title={String(r.name ?? '').startsWith('amq.') ? c('reservedExchange') : undefined}
                question={<Question text={c('deleteQuestion')} name={String(r.name)} />}
                onConfirm={() => {
                  remove.mutate(String(r.name));
                  navigate(rabbitPaths.exchanges(broker));
                }}
              />
            ),
          },
        ]}
      />
      <BindingPanel open={binding} onClose={() => setBinding(false)} />
    </Flex>
  );
}

const EXCHANGE_TYPES = [
  ['DIRECT', 'Direct'],
  ['FANOUT', 'Fanout'],
  ['HEADERS', 'Headers'],
  ['TOPIC', 'Topic'],
];

const INITIAL = { name: '', type: 'DIRECT', autoDelete: false, internal: false, durable: false };

export function RabbitExchangeCreate() {
  const { t } = useTranslation();
  const broker = useRabbitBroker();
  const navigate = useNavigate();
  const [form, setForm] = useState(INITIAL);
  const changed = JSON.stringify(form) !== JSON.stringify(INITIAL);
  const list = rabbitPaths.exchanges(broker);
  const create = useWrite(
    (f: typeof INITIAL) =>
      run('createRabbitExchange', {
        brokerName: broker,
        exchangeName: f.name.trim(),
        exchangeType: f.type,
        durable: f.durable,
        autoDelete: f.autoDelete,
        internal: f.internal,
      }),
    {
      success: t('rabbitScreens.exchanges.created'),
      invalidate: ['useRabbitMQBrokerExchanges'],
      onSuccess: () => navigate(list),
    },
  );
  const c = (k: string) => t(`rabbitScreens.exchanges.${k}`);
  return (
    <CreatePage
      title={c('createTitle')}
      crumbs={rabbitCrumbs(t, broker, [{ title: c('title'), href: list }])}
      maxWidth={560}
      testId="exchange-create"
    >
      <Form.Item label={c('name')} required>
        <Input
          aria-label={c('name')}
          placeholder={t('queueScreens.enterValue')}
          value={form.name}
          onChange={(e) => setForm({ ...form, name: e.target.value })}
        />
      </Form.Item>
      <Form.Item label={c('type')}>
        <Select
          aria-label={c('type')}
          value={form.type}
          onChange={(type: string) => setForm({ ...form, type })}
          options={EXCHANGE_TYPES.map(([value, label]) => ({ value, label }))}
        />
      </Form.Item>
      <Flex gap={16}>
        <Checkbox checked={form.autoDelete} onChange={(e) => setForm({ ...form, autoDelete: e.target.checked })}>
          {c('autoDelete')}
        </Checkbox>
        <Checkbox checked={form.internal} onChange={(e) => setForm({ ...form, internal: e.target.checked })}>
          {c('internal')}
        </Checkbox>
        <Checkbox checked={form.durable} onChange={(e) => setForm({ ...form, durable: e.target.checked })}>
          {c('durable')}
        </Checkbox>
      </Flex>
      <FormFooter
        marginTop={16}
        onCancel={() => {
          setForm(INITIAL);
          navigate(list);
        }}
        applyDisabled={form.name.trim() === '' || !changed || create.isPending}
        onApply={() => create.mutate(form)}
      />
    </CreatePage>
  );
}

export function RabbitExchangePage() {
  const { t } = useTranslation();
  const broker = useRabbitBroker();
  const { exchangeName = '' } = useParams();
  const c = (k: string) => t(`rabbitScreens.exchangePage.${k}`);
  return (
    <EntityPage
      title={`${c('title')} ${exchangeName}`}
      crumbs={rabbitCrumbs(t, broker, [
        { title: t('rabbitScreens.exchanges.title'), href: rabbitPaths.exchanges(broker) },
      ])}
      base={`${rabbitPaths.exchanges(broker)}/${encodeURIComponent(exchangeName)}`}
      tabs={[
        { key: '', label: c('overview') },
        { key: 'bindings', label: c('bindings') },
        { key: 'settings', label: c('settings') },
      ]}
      panel={(open, close) => <ExchangeSendPanel exchange={open ? exchangeName : undefined} onClose={close} />}
    />
  );
}

export function RabbitExchangeOverview() {
  const { t } = useTranslation();
  const broker = useRabbitBroker();
  const { exchangeName = '' } = useParams();
  const q = useOp<Rec>(['useRabbitMQExchangeReview'], 'getRabbitExchangeReview', { brokerName: broker, exchangeName });
  const r = q.data ?? {};
  const c = (k: string) => t(`rabbitScreens.exchangePage.${k}`);
  return (
    <Sections
      loading={q.isLoading}
      sections={[
        [
          { label: c('name'), value: dash(r.name) },
          { label: c('type'), value: dash(r.type) },
          { label: c('user'), value: dash(r.user) },
          { label: c('autoDelete'), value: <BooleanCell value={r.autoDelete as boolean} /> },
          { label: c('defaultExchange'), value: <BooleanCell value={r.defaultExchange as boolean} /> },
          { label: c('durable'), value: <BooleanCell value={r.durable as boolean} /> },
          { label: c('internal'), value: <BooleanCell value={r.internal as boolean} /> },
        ],
      ]}
    />
  );
}

// The bindings tab of an exchange or a queue, with "Добавить привязку".
export function BindingsTab({ kind }: { kind: 'queue' | 'exchange' }) {
  const { t } = useTranslation();
  const { exchangeName = '', queueName = '' } = useParams();
  const [binding, setBinding] = useState(false);
  const name = kind === 'queue' ? queueName : exchangeName;
  return (
    <Flex vertical gap={8}>
      <Flex justify="flex-end">
        <Button onClick={() => setBinding(true)}>{t('rabbitScreens.bindings.add')}</Button>
      </Flex>
      <BindingTable kind={kind} name={name} />
      <BindingPanel
        open={binding}
        onClose={() => setBinding(false)}
        queue={kind === 'queue' ? queueName : undefined}
        exchange={kind === 'exchange' ? exchangeName : undefined}
      />
    </Flex>
  );
}

export function RabbitExchangeSettings() {
  const broker = useRabbitBroker();
  const { exchangeName = '' } = useParams();
  const q = useOp<Rec>(['useRabbitMQExchangeConfig'], 'getRabbitExchangeConfig', { brokerName: broker, exchangeName });
  return <ConfigTable data={q.data} loading={q.isLoading} />;
}
