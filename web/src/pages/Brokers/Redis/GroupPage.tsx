// The page of one Redis group (messages with their pager, consumers, templates) and the consumer
// list of the whole broker.
import { DeleteOutlined } from '@ant-design/icons';
import { Button, Flex, Input, Modal, Select, Tooltip, Typography } from 'antd';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { useParams, useSearchParams } from 'react-router';
import { copyAndSaveItems } from '../../../components/BrokerScreens/Messages';
import { AddressSearch, pagedRows, useListDefaults } from '../../../components/BrokerScreens/Parts';
import { MessagesPane, ResourcePage, useMessagesRead } from '../../../components/BrokerScreens/ResourcePage';
import { messageRequest } from '../../../components/BrokerScreens/screenLogic';
import { ListScreen, usePagedList } from '../../../components/BrokerScreens/ListScreen';
import { BooleanCell } from '../../../components/common/cells';
import { DataTable, type DataColumn } from '../../../components/common/DataTable';
import { withFilter } from '../../../components/common/tableState';
import { RowButton } from '../../../components/common/RowButton';
import { hasPermission } from '../../../components/permissions/permissions';
import { useConfirm } from '../../../contexts/confirm';
import { toast } from '../../../lib/toast';
import { formatDateTime } from '../../../lib/utils/format';
import { redisPaths } from './paths';
import { redisApi, type RedisConsumer, type RedisMessage } from './redisApi';
import { idleText } from './redisLogic';
import { RedisSendPanel } from './RedisSend';
import { groupsTitle } from './StreamsAndGroups';
import { brokerCrumbs } from '../../../components/BrokerScreens/crumbs';

const PAGE_SIZES = [5, 10, 15, 20, 25];

function MessagePager({ hasNext, loading }: { hasNext: boolean; loading: boolean }) {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const page = Number(params.get('page') ?? 1);
  const perPage = Number(params.get('perPage') ?? 20);
  const go = (p: number, size = perPage) =>
    setParams((q) => {
      const n = new URLSearchParams(q);
      n.set('page', String(p));
      n.set('perPage', String(size));
      return n;
    });
  return (
    <Flex gap={8} align="center" className="vorn-pager" data-testid="redis-pager">
      <Button size="small" disabled={loading || page <= 1} onClick={() => go(1)} aria-label="first">
        {t('redisArea.messages.first')}
      </Button>
      <Button size="small" disabled={loading || page <= 1} onClick={() => go(page - 1)}>
        ← {t('redisArea.messages.back')}
      </Button>
      <Button size="small" disabled={loading || !hasNext} onClick={() => go(page + 1)}>
        {t('redisArea.messages.forward')} →
      </Button>
      <Select
        size="small"
        aria-label={t('redisArea.messages.show')}
        value={perPage}
        style={{ width: 130 }}
        options={PAGE_SIZES.map((s) => ({ value: s, label: `${t('redisArea.messages.show')} ${s}` }))}
        onChange={(s: number) => go(1, s)}
      />
    </Flex>
  );
}

function Messages({
  brokerName,
  streamName,
  groupName,
}: {
  brokerName: string;
  streamName: string;
  groupName: string;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const params = useListDefaults();
  // A group's messages are filtered by dates only.
  const { fromSize: _fromSize, toSize: _toSize, ...read } = messageRequest(params);
  const request = { brokerName, streamName, groupName, ...read, readonly: params.has('readonly') ? true : undefined };
  const messages = useMessagesRead('useRedisGroups', params, request, redisApi.messages);
  const body = (m: RedisMessage) => ({ type: 'REDIS', payload: m.payload, headers: m.headers });
  return (
    <MessagesPane<RedisMessage, { consumerName: string; id: string }>
      tableKind="REDIS_MESSAGE_TABLE"
      settingsKey="redisSearchSettings"
      sizes={false}
      target={{ brokerType: 'REDIS', brokerName, queueName: groupName, parent: streamName }}
      shared={{
        cacheKey: 'useRedisMessageById',
        matches: (r): r is { consumerName: string; id: string } =>
          r.brokerName === brokerName && r.streamName === streamName && r.groupName === groupName && !!r.id,
        load: (r) => redisApi.message(brokerName, streamName, groupName, r.consumerName ?? '', r.id),
      }}
      list={messages}
      pageCount={1}
      rowKey={(m) => m.id ?? ''}
      columns={[
        { id: 'id', header: t('redisArea.messages.id'), width: 180 },
        {
          id: 'timestamp',
          header: t('redisArea.messages.date'),
          width: 180,
          cell: (m) => formatDateTime(m.timestamp),
        },
        {
          id: 'read',
          header: t('redisArea.messages.read'),
          width: 180,
          cell: (m) => <BooleanCell value={m.read} />,
        },
      ]}
      menu={{
        name: (m) => m.id,
        items: (m, addAsTemplate) => [
          ...(hasPermission('canReadRedisBrokerMessage')
            ? [
                {
                  key: 'read',
                  label: t('redisArea.menu.read'),
                  onClick: async () => {
                    await redisApi.readMessage(brokerName, streamName, groupName, m.id ?? '');
                    toast.success(t('redisArea.toasts.read'));
                    await client.invalidateQueries({ queryKey: ['useFavoriteBroker'] });
                  },
                },
              ]
            : []),
          { key: 'template', label: t('brokerScreens.addAsTemplate'), onClick: () => addAsTemplate(body(m)) },
          ...copyAndSaveItems(m, t, t('redisArea.menu.copy'), `${brokerName}_${groupName}`),
        ],
      }}
      view={(m) => ({
        payload: m.payload,
        headers: m.headers,
        template: body(m),
        side: [{ label: t('redisArea.messages.date'), value: formatDateTime(m.timestamp) }],
      })}
      footer={<MessagePager hasNext={messages.data?.hasNext === true} loading={messages.isFetching} />}
    />
  );
}

function refreshConsumers(client: ReturnType<typeof useQueryClient>) {
  return Promise.all([
    client.invalidateQueries({ queryKey: ['useRedisBrokerConsumers'] }),
    client.invalidateQueries({ queryKey: ['useRedisGroupConsumers'] }),
  ]);
}

// A consumer's columns: its name (of the width given), whether it has messages pending and how long
// it has been idle.
const consumerColumns = (t: TFunction, nameWidth?: number): DataColumn<RedisConsumer>[] => [
  { id: 'name', header: t('redisArea.consumers.name'), width: nameWidth },
  {
    id: 'pending',
    header: t('redisArea.consumers.pending'),
    cell: (c) => <BooleanCell value={(c.pending ?? 0) > 0} />,
  },
  { id: 'idle', header: t('redisArea.consumers.idle'), cell: (c) => idleText(c.idleTime) },
];

function Consumers({
  brokerName,
  streamName,
  groupName,
}: {
  brokerName: string;
  streamName: string;
  groupName: string;
}) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const client = useQueryClient();
  const params = useListDefaults();
  const [, setParams] = useSearchParams();
  const [text, setText] = useState(params.get('search') ?? '');
  const [creating, setCreating] = useState(false);
  const [name, setName] = useState('');
  const search = params.get('search') || undefined;
  const consumers = useQuery({
    queryKey: ['useRedisGroupConsumers', search],
    refetchOnMount: 'always',
    queryFn: () =>
      redisApi.consumers({
        brokerName,
        streamName,
        groupName,
        search,
        page: Number(params.get('page') ?? 1),
        perPage: Number(params.get('perPage') ?? 20),
      }),
  });
  const writeSearch = (v: string) => setParams((p) => withFilter(p, 'search', v.trim()));
  return (
    <Flex vertical gap={12}>
      <Flex gap={8} align="center" wrap>
        <Input
          aria-label={t('redisArea.consumers.search')}
          placeholder={t('redisArea.consumers.search')}
          style={{ maxWidth: 200 }}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <Button onClick={() => writeSearch(text)}>{t('redisArea.consumers.search')}</Button>
        <Button
          onClick={() => {
            setText('');
            writeSearch('');
          }}
        >
          {t('redisArea.consumers.clear')}
        </Button>
        <span style={{ flex: 1 }} />
        <Button
          type="primary"
          onClick={() => {
            setName('');
            setCreating(true);
          }}
        >
          {t('redisArea.consumers.create')}
        </Button>
      </Flex>
      <DataTable<RedisConsumer>
        {...pagedRows(consumers)}
        rowKey={(c) => c.name ?? ''}
        columns={[
          ...consumerColumns(t),
          {
            id: 'delete',
            header: '',
            width: 50,
            cell: (c) => (
              <Tooltip title={t('redisArea.consumers.delete')}>
                <Button
                  size="small"
                  type="text"
                  danger
                  aria-label={`${t('redisArea.consumers.delete')} ${c.name}`}
                  icon={<DeleteOutlined />}
                  onClick={() =>
                    confirm(t('redisArea.consumers.deleteConfirm'), async () => {
                      await redisApi.deleteConsumer(brokerName, streamName, groupName, c.name ?? '');
                      toast.success(t('redisArea.toasts.consumerDeleted'));
                      await refreshConsumers(client);
                    })
                  }
                />
              </Tooltip>
            ),
          },
        ]}
      />
      <Modal
        open={creating}
        title={t('redisArea.consumers.create')}
        okText={t('redisArea.keys.confirm')}
        cancelText={t('redisArea.keys.cancel')}
        okButtonProps={{ disabled: name.trim() === '' }}
        onCancel={() => setCreating(false)}
        onOk={() => {
          setCreating(false);
          void redisApi.createConsumer(brokerName, streamName, groupName, name.trim()).then(async () => {
            toast.success(t('redisArea.toasts.consumerCreated'));
            await refreshConsumers(client);
          });
        }}
        destroyOnHidden
      >
        <Typography.Paragraph>{t('redisArea.consumers.consumerName')}:</Typography.Paragraph>
        <Input
          autoFocus
          maxLength={128}
          aria-label={t('redisArea.consumers.consumerName')}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
      </Modal>
    </Flex>
  );
}

export function RedisGroupPage() {
  const { t } = useTranslation();
  const { redisBrokerName: brokerName = '', streamName = '', groupName = '' } = useParams();
  return (
    <ResourcePage
      title={t('redisArea.groups.page', { name: groupName })}
      favorite={{ brokerName, brokerType: 'REDIS', type: 'GROUP', resourceName: groupName, resourcePath: streamName }}
      texts={{ added: t('redisArea.groups.favoriteAdded'), removed: t('redisArea.groups.favoriteRemoved') }}
      breadcrumbs={brokerCrumbs(t, brokerName, redisPaths.broker(brokerName), [
        { title: t('redisArea.streams.title'), href: redisPaths.streams(brokerName) },
        { title: groupsTitle(t, streamName), href: redisPaths.groups(brokerName, streamName) },
      ])}
      base={`${redisPaths.groups(brokerName, streamName)}/${encodeURIComponent(groupName)}`}
      tabs={[
        {
          key: 'messages',
          label: t('redisArea.groups.messages'),
          children: <Messages brokerName={brokerName} streamName={streamName} groupName={groupName} />,
          guarded: true,
        },
        {
          key: 'consumers',
          label: t('redisArea.groups.consumers'),
          children: <Consumers brokerName={brokerName} streamName={streamName} groupName={groupName} />,
        },
      ]}
      templates={{ label: t('redisArea.groups.templates'), kind: 'REDIS', queueName: groupName, parent: streamName }}
      sendPanel={(open, template, close) => (
        <RedisSendPanel
          brokerName={brokerName}
          streamName={streamName}
          groupName={open ? groupName : undefined}
          template={template}
          onClose={close}
        />
      )}
    />
  );
}

export function RedisConsumerList() {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const client = useQueryClient();
  const { redisBrokerName: brokerName = '' } = useParams();
  const consumers = usePagedList(['useRedisBrokerConsumers'], { brokerName }, redisApi.brokerConsumers, {
    waitForPage: true,
  });
  return (
    <ListScreen<RedisConsumer>
      title={t('redisArea.consumers.title')}
      breadcrumbs={brokerCrumbs(t, brokerName, redisPaths.broker(brokerName))}
      toolbar={
        <Flex className="vorn-list-toolbar">
          <AddressSearch />
        </Flex>
      }
      list={consumers}
      rowKey={(c) => `${c.streamName}/${c.groupName}/${c.name}`}
      columns={[
        ...consumerColumns(t, 500),
        {
          id: 'delete',
          header: '',
          width: '5%',
          cell: (c) => (
            <RowButton
              danger
              action={t('redisArea.consumers.delete')}
              name={c.name}
              icon={<DeleteOutlined />}
              onClick={() =>
                confirm(t('redisArea.consumers.deleteConfirm'), async () => {
                  await redisApi.deleteConsumer(brokerName, c.streamName ?? '', c.groupName ?? '', c.name ?? '');
                  toast.success(t('redisArea.toasts.consumerDeleted'));
                  await refreshConsumers(client);
                })
              }
            />
          ),
        },
      ]}
    />
  );
}
