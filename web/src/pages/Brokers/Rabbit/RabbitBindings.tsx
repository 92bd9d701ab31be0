// RabbitMQ bindings: the binding table of a queue or exchange page with its column filters, the
// binding panels, and the selects that load exchange and queue names page by page.
import { FilterOutlined } from '@ant-design/icons';
import {
  Badge,
  Button,
  Checkbox,
  Drawer,
  Flex,
  Form,
  Input,
  Popover,
  Radio,
  Select,
  Tag,
  Tooltip,
  Typography,
} from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useSearchParams } from 'react-router';
import { DataTable } from '../../../components/common/DataTable';
import { FormFooter } from '../../../components/common/FormFooter';
import { BooleanCell } from '../../../components/common/cells';
import { useConfirm as useAskDelete } from '../../../contexts/confirm';
import { rabbitPaths } from './paths';
import { run, useOp, useWrite } from '../../../components/BrokerScreens/queueApi';
import { ArgumentRows } from './RabbitQueues';
import { useRabbitBroker } from './RabbitOverview';
import { filterBindings, filterOptions, readFilter, writeFilter, type ArgumentRow } from './rabbitLogic';

type Rec = Record<string, unknown>;
type Binding = {
  source?: string;
  destination?: string;
  destinationType?: string;
  routingKey?: string;
  boundToDefaultExchange?: boolean;
  arguments?: Record<string, unknown>;
};

function ColumnFilter({ urlKey, options, current }: { urlKey: string; options: string[]; current?: string }) {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const selected = readFilter(params.get(urlKey));
  const [checked, setChecked] = useState<string[]>(selected);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (open) setChecked(readFilter(params.get(urlKey)));
  }, [open, params, urlKey]);
  if (options.length < 2) return null;
  const write = (values: string[] | null) =>
    setParams((p) => {
      const next = new URLSearchParams(p);
      if (values === null || values.length === 0) next.delete(urlKey);
      else next.set(urlKey, writeFilter(values));
      next.set('page', '1');
      return next;
    });
  return (
    <Popover
      trigger="click"
      open={open}
      onOpenChange={setOpen}
      content={
        // clicks inside stay out of the column header (its sorter)
        <Flex vertical gap={6} data-testid={`filter-${urlKey}`} onClick={(e) => e.stopPropagation()}>
          {options.map((o) => (
            <Checkbox
              key={o}
              checked={checked.includes(o)}
              onChange={(e) => setChecked(e.target.checked ? [...checked, o] : checked.filter((x) => x !== o))}
            >
              {o === current ? <Tag color="success">{t('rabbitScreens.bindings.current')}</Tag> : o || '(AMQP default)'}
            </Checkbox>
          ))}
          <Flex gap={6} justify="flex-end">
            <Button
              size="small"
              onClick={() => {
                write(null);
                setOpen(false);
              }}
            >
              {t('rabbitScreens.bindings.clear')}
            </Button>
            <Button
              size="small"
              type="primary"
              onClick={() => {
                write(checked);
                setOpen(false);
              }}
            >
              {t('queueScreens.apply')}
            </Button>
          </Flex>
        </Flex>
      }
    >
      <Button
        size="small"
        type={selected.length > 0 ? 'link' : 'text'}
        aria-label={`filter ${urlKey}`}
        icon={<FilterOutlined />}
        onClick={(e) => e.stopPropagation()}
      />
    </Popover>
  );
}

export function BindingTable({ kind, name }: { kind: 'queue' | 'exchange'; name: string }) {
  const { t } = useTranslation();
  const broker = useRabbitBroker();
  const [params] = useSearchParams();
  const q = useOp<Binding[]>(
    [kind === 'queue' ? 'useRabbitMQQueueBindings' : 'useRabbitMQExchangeAllBindings'],
    kind === 'queue' ? 'getAllRabbitQueueBindings' : 'getRabbitExchangeAllBindings',
    kind === 'queue' ? { brokerName: broker, queueName: name } : { brokerName: broker, exchangeName: name },
  );
  const unbindQueue = useWrite(
    (b: Binding) =>
      run('unbindQueue', {
        brokerName: broker,
        queueName: b.destination,
        exchangeName: b.source,
        routingKey: b.routingKey,
      }),
    {
      success: t('rabbitScreens.bindings.queueUnbound'),
      invalidateAfter: ['useRabbitMQExchangeAllBindings', 'useRabbitMQQueueBindings'],
    },
  );
  const unbindExchange = useWrite(
    (b: Binding) =>
      run('unbindExchange', {
        brokerName: broker,
        destination: b.destination,
        source: b.source,
        routingKey: b.routingKey,
      }),
    { success: t('rabbitScreens.bindings.exchangeUnbound'), invalidateAfter: ['useRabbitMQExchangeAllBindings'] },
  );
  const rows = useMemo(() => (Array.isArray(q.data) ? q.data : []), [q.data]);
  const sources = readFilter(params.get('source'));
  const destinations = readFilter(params.get('destination'));
  const shown = filterBindings(rows, sources, destinations);
  const isCurrentSource = (b: Binding) => kind === 'exchange' && b.source === name;
  const isCurrentDestination = (b: Binding) =>
    b.destination === name && (kind === 'queue' ? b.destinationType === 'queue' : b.destinationType === 'exchange');
  const current = <Tag color="success">{t('rabbitScreens.bindings.current')}</Tag>;
  const c = (k: string) => t(`rabbitScreens.bindings.${k}`);
  const ask = useAskDelete();
  return (
    <DataTable<Binding & Rec>
      rows={shown as (Binding & Rec)[]}
      sortable
      loading={q.isLoading}
      rowKey={(r) => `${r.source}|${r.destination}|${r.destinationType}|${r.routingKey}`}
      columns={[
        {
          id: 'source',
          header: (
            <span>
              {kind === 'queue' ? c('source') : c('from')}{' '}
              <ColumnFilter
                urlKey="source"
                options={filterOptions(rows, 'source', destinations)}
                current={kind === 'exchange' ? name : undefined}
              />
            </span>
          ),
          width: 150,
          align: 'center',
          cell: (r) =>
            isCurrentSource(r) ? (
              current
            ) : (
              <Link to={rabbitPaths.exchangeBindings(broker, r.source ?? '')}>{r.source || '(AMQP default)'}</Link>
            ),
        },
        {
          id: 'destination',
          header: (
            <span>
              {c('to')}{' '}
              <ColumnFilter urlKey="destination" options={filterOptions(rows, 'destination', sources)} current={name} />
            </span>
          ),
          width: 150,
          align: 'center',
          cell: (r) => (
            <Flex vertical align="center">
              {isCurrentDestination(r) ? (
                current
              ) : r.destinationType === 'queue' ? (
                <Link to={rabbitPaths.queueMessages(broker, r.destination ?? '')}>{r.destination}</Link>
              ) : (
                <Link to={rabbitPaths.exchangeBindings(broker, r.destination ?? '')}>{r.destination}</Link>
              )}
              <Typography.Text type="secondary" style={{ fontSize: 11 }}>
                {r.destinationType === 'queue' ? c('queue') : c('exchange')}
              </Typography.Text>
            </Flex>
          ),
        },
        {
          id: 'routingKey',
          header: c('routingKey'),
          width: kind === 'exchange' ? 350 : undefined,
          cell: (r) => (
            <Typography.Text ellipsis title={r.routingKey} style={{ maxWidth: 340 }}>
              {r.routingKey}
            </Typography.Text>
          ),
        },
        ...(kind === 'queue'
          ? [
              {
                id: 'boundToDefaultExchange',
                header: c('boundToDefault'),
                cell: (r: Binding) => <BooleanCell value={r.boundToDefaultExchange} />,
              },
            ]
          : []),
        {
          id: 'arguments',
          header: c('arguments'),
          width: 50,
          sortable: false,
          cell: (r) => {
            const entries = Object.entries(r.arguments ?? {});
            return (
              <Tooltip
                title={
                  entries.map(([k, v]) => `${k}: ${typeof v === 'string' ? v : JSON.stringify(v)}`).join('\n') ||
                  undefined
                }
              >
                <Badge count={entries.length} showZero color="gray" />
              </Tooltip>
            );
          },
        },
        {
          id: 'actions',
          header: '',
          sortable: false,
          cell: (r) =>
            r.source === '' ? null : (
              <Button
                size="small"
                danger
                onClick={() =>
                  ask(
                    c('deleteQuestion')
                      .replace('{{source}}', r.source ?? '')
                      .replace('{{destination}}', r.destination ?? ''),
                    () =>
                      r.destinationType === 'exchange' ? unbindExchange.mutateAsync(r) : unbindQueue.mutateAsync(r),
                  )
                }
              >
                {c('delete')}
              </Button>
            ),
        },
      ]}
    />
  );
}

// A select whose names load page by page (10 a page), the typed text sent as "search" once
// typing settles, the next page read when the list is scrolled to its bottom.
export function PagedNameSelect({
  kind,
  value,
  onChange,
  label,
}: {
  kind: 'exchange' | 'queue';
  value?: string;
  onChange: (v: string) => void;
  label: string;
}) {
  const { t } = useTranslation();
  const broker = useRabbitBroker();
  const [search, setSearch] = useState('');
  const [typed, setTyped] = useState('');
  const [pages, setPages] = useState<{ names: string[]; pageCount: number }[]>([]);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const loading = useRef(false);
  const load = async (page: number, text: string) => {
    loading.current = true;
    try {
      const r = await run<Rec>(kind === 'exchange' ? 'getAllRabbitExchanges' : 'getAllRabbitQueues', {
        brokerName: broker,
        page,
        perPage: 10,
        search: text,
      });
      const items = ((kind === 'exchange' ? r.exchanges : r.queues) as Rec[] | undefined) ?? [];
      const names = items.map((i) => String(i.name ?? '')).filter((n) => n !== '');
      setPages((p) => [...(page === 1 ? [] : p), { names, pageCount: Number(r.pageCount ?? 1) }]);
    } finally {
      loading.current = false;
    }
  };
  useEffect(() => {
    void load(1, search);
    // reloaded when the search changes
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [search, broker, kind]);
  const names = pages.flatMap((p) => p.names);
  const all = value && !names.includes(value) ? [value, ...names] : names;
  return (
    <Select
      showSearch
      aria-label={label}
      placeholder={t('rabbitScreens.bindings.choose')}
      value={value}
      filterOption={false}
      searchValue={typed}
      notFoundContent={t('common.nothingFound')}
      onSearch={(text) => {
        setTyped(text);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setSearch(text), 500);
      }}
      onChange={onChange}
      onPopupScroll={(e) => {
        const el = e.currentTarget as HTMLElement;
        const last = pages[pages.length - 1];
        if (
          !loading.current &&
          last &&
          el.scrollTop + el.clientHeight >= el.scrollHeight - 4 &&
          last.pageCount > pages.length
        )
          void load(pages.length + 1, search);
      }}
      options={all.map((n) => ({ value: n, label: n }))}
    />
  );
}

interface BindingForm {
  destinationType: 'queue' | 'exchange';
  queue?: string;
  exchange?: string;
  source?: string;
  destination?: string;
  routingKey: string;
}

type NameField = ['queue' | 'exchange' | 'source' | 'destination', 'queue' | 'exchange', string];
// The selects of the panel, in the order it shows them.
const QUEUE_FIRST: NameField[] = [
  ['queue', 'queue', 'queue'],
  ['exchange', 'exchange', 'exchange'],
];
const EXCHANGE_FIRST: NameField[] = [QUEUE_FIRST[1], QUEUE_FIRST[0]];
const EXCHANGE_TO_EXCHANGE: NameField[] = [
  ['source', 'exchange', 'sourceExchange'],
  ['destination', 'exchange', 'destinationExchange'],
];

// "Создание привязки": from a queue page (the queue preset) or from the exchange list and page.
export function BindingPanel({
  open,
  onClose,
  queue,
  exchange,
}: {
  open: boolean;
  onClose: () => void;
  queue?: string;
  exchange?: string;
}) {
  const { t } = useTranslation();
  const broker = useRabbitBroker();
  const initial: BindingForm = { destinationType: 'queue', queue, exchange, routingKey: '' };
  const [form, setForm] = useState<BindingForm>(initial);
  const [rows, setRows] = useState<(ArgumentRow & { id: number })[]>([]);
  useEffect(() => {
    if (open) {
      setForm({ destinationType: 'queue', queue, exchange, routingKey: '' });
      setRows([]);
    }
  }, [open, queue, exchange]);
  const args =
    rows.length > 0 ? { arguments: Object.fromEntries(rows.map((r) => [r.key.trim(), r.value])) } : undefined;
  const bindQueue = useWrite(
    (f: BindingForm) =>
      run(
        'bindQueue',
        { brokerName: broker, queueName: f.queue, exchangeName: f.exchange, routingKey: f.routingKey, body: args },
        args ? 'json' : undefined,
      ),
    {
      success: t('rabbitScreens.bindings.created'),
      reset: ['useRabbitMQBrokerQueues', 'useRabbitMQQueueBindings', 'useRabbitMQExchangeAllBindings'],
      onSuccess: onClose,
    },
  );
  const bindExchange = useWrite(
    (f: BindingForm) =>
      run(
        'bindExchange',
        { brokerName: broker, source: f.source, destination: f.destination, routingKey: f.routingKey, body: args },
        args ? 'json' : undefined,
      ),
    { success: t('rabbitScreens.bindings.created'), reset: ['useRabbitMQExchangeAllBindings'], onSuccess: onClose },
  );
  const valid =
    (form.destinationType === 'queue' ? !!form.queue && !!form.exchange : !!form.source && !!form.destination) &&
    rows.every((r) => r.key.trim() !== '' && r.value.trim() !== '');
  const pending = bindQueue.isPending || bindExchange.isPending;
  const c = (k: string) => t(`rabbitScreens.bindings.${k}`);
  const fromQueue = queue !== undefined;
  return (
    <Drawer open={open} title={c('createTitle')} size={520} onClose={onClose} destroyOnHidden>
      <Form layout="vertical" data-testid="binding-panel">
        {!fromQueue && (
          <Form.Item>
            <Radio.Group
              value={form.destinationType}
              onChange={(e) =>
                setForm({
                  ...form,
                  destinationType: e.target.value,
                  queue: undefined,
                  source: undefined,
                  destination: undefined,
                  exchange: e.target.value === 'queue' ? exchange : form.exchange,
                })
              }
              options={[
                { value: 'queue', label: c('queue') },
                { value: 'exchange', label: c('exchange') },
              ]}
            />
          </Form.Item>
        )}
        {(form.destinationType === 'queue' ? (fromQueue ? QUEUE_FIRST : EXCHANGE_FIRST) : EXCHANGE_TO_EXCHANGE).map(
          ([member, kind, label]) => (
            <Form.Item key={member} label={c(label)} required>
              <PagedNameSelect
                kind={kind}
                label={c(label)}
                value={form[member]}
                onChange={(v) => setForm({ ...form, [member]: v })}
              />
            </Form.Item>
          ),
        )}
        <Form.Item label={c('routingKey')}>
          <Input
            aria-label={c('routingKey')}
            placeholder={t('queueScreens.enterValue')}
            value={form.routingKey}
            onChange={(e) => setForm({ ...form, routingKey: e.target.value })}
          />
        </Form.Item>
        <ArgumentRows rows={rows} onChange={setRows} required />
        <FormFooter
          end
          marginTop={16}
          onCancel={onClose}
          applyDisabled={!valid || pending}
          onApply={() => (form.destinationType === 'queue' ? bindQueue.mutate(form) : bindExchange.mutate(form))}
          applyLabel={c('add')}
        />
      </Form>
    </Drawer>
  );
}
