// The page of one NATS stream: overview with its subjects, messages, consumers and templates.
import { Button, Flex, Form, Modal, Select, Table, Typography } from 'antd';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';
import { copyAndSaveItems } from '../../../components/BrokerScreens/Messages';
import { InfoSections, NameValueTable, useListDefaults } from '../../../components/BrokerScreens/Parts';
import { MessagesPane, ResourcePage, useMessagesRead } from '../../../components/BrokerScreens/ResourcePage';
import { messageRequest } from '../../../components/BrokerScreens/screenLogic';
import { DataTable } from '../../../components/common/DataTable';
import { useFeature } from '../../../lib/features';
import { toast } from '../../../lib/toast';
import { formatDateTime, formatSize, MISSING_VALUE } from '../../../lib/utils/format';
import { natsPaths } from './paths';
import { natsApi, type NatsConsumer, type NatsMessage } from './natsApi';
import { shareLink } from './natsLogic';
import { NatsSendPanel } from './NatsSend';
import { brokerCrumbs } from '../../../components/BrokerScreens/crumbs';

function Overview({ brokerName, streamName }: { brokerName: string; streamName: string }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const stream = useQuery({
    queryKey: ['useNatsStream', brokerName, streamName],
    queryFn: () => natsApi.stream(brokerName, streamName),
  });
  const [purging, setPurging] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const s = stream.data?.streamState ?? {};
  const subjects = stream.data?.config?.subjects ?? [];
  const time = (v?: string) => (v ? formatDateTime(v) : '');
  return (
    <Flex vertical gap={16}>
      <InfoSections
        sections={[
          [
            { label: t('natsArea.stream.msgs'), value: String(s.msgs ?? 0) },
            { label: t('natsArea.stream.bytes'), value: formatSize(s.bytesCount ?? 0) },
            { label: t('natsArea.stream.consumerCount'), value: String(s.consumerCount ?? 0) },
            { label: t('natsArea.stream.subjectCount'), value: String(s.subjectCount ?? 0) },
            { label: t('natsArea.stream.firstSeq'), value: String(s.firstSeq ?? MISSING_VALUE) },
            { label: t('natsArea.stream.lastSeq'), value: String(s.lastSeq ?? MISSING_VALUE) },
            { label: t('natsArea.stream.firstTime'), value: time(s.firstTime) },
            { label: t('natsArea.stream.lastTime'), value: time(s.lastTime) },
          ],
        ]}
      />
      <Table
        size="small"
        rowKey="name"
        pagination={false}
        dataSource={subjects.map((name) => ({ name }))}
        columns={[
          { key: 'name', dataIndex: 'name', title: t('natsArea.columns.name') },
          {
            key: 'action',
            width: 120,
            render: (_: unknown, row: { name: string }) => (
              <Button danger size="small" onClick={() => setPurging(row.name)}>
                {t('natsArea.stream.purgeSubject')}
              </Button>
            ),
          },
        ]}
      />
      <Modal
        open={purging !== undefined}
        title={t('natsArea.stream.purgeSubjectTitle')}
        onCancel={() => setPurging(undefined)}
        footer={
          <Flex justify="flex-end" gap={8}>
            <Button onClick={() => setPurging(undefined)}>{t('action.cancel')}</Button>
            <Button
              danger
              type="primary"
              disabled={!purging || busy}
              onClick={async () => {
                setBusy(true);
                try {
                  await natsApi.purgeStream(brokerName, streamName, purging);
                  toast.success(t('natsArea.toasts.purged'));
                  await client.invalidateQueries({ queryKey: ['useFavoriteBroker'] });
                  await client.invalidateQueries({ queryKey: ['useNatsStream'] });
                  setPurging(undefined);
                } finally {
                  setBusy(false);
                }
              }}
            >
              {t('natsArea.stream.remove')}
            </Button>
          </Flex>
        }
        destroyOnHidden
      >
        <Form layout="vertical">
          <Form.Item label={`${t('natsArea.stream.subjectName')}:`} required>
            <Select
              aria-label={t('natsArea.stream.subjectName')}
              value={purging || undefined}
              options={subjects.map((v) => ({ value: v, label: v }))}
              onChange={setPurging}
            />
          </Form.Item>
        </Form>
        <Typography.Paragraph>{t('natsArea.stream.purgeSubjectText')}</Typography.Paragraph>
        <Typography.Paragraph type="danger">{t('natsArea.stream.irreversible')}</Typography.Paragraph>
      </Modal>
    </Flex>
  );
}

function Messages({ brokerName, streamName }: { brokerName: string; streamName: string }) {
  const { t } = useTranslation();
  const params = useListDefaults();
  const sharing = useFeature('broker.shareMessage');
  const request = { brokerName, streamName, ...messageRequest(params) };
  const messages = useMessagesRead('useNatsStreams', params, request, natsApi.messages);
  const body = (m: NatsMessage) => ({ type: 'NATS', payload: m.payload, headers: m.headers });
  return (
    <MessagesPane<NatsMessage, { brokerName: string; streamName: string; seq: string }>
      tableKind="NATS_MESSAGE_TABLE"
      settingsKey="natsSearchSettings"
      sizes
      target={{ brokerType: 'NATS', brokerName, queueName: streamName }}
      shared={{
        cacheKey: 'useNatsMessageById',
        matches: (r): r is { brokerName: string; streamName: string; seq: string } =>
          r.brokerName === brokerName && r.streamName === streamName && !!r.seq,
        load: (r) => natsApi.message(brokerName, streamName, r.seq),
      }}
      list={messages}
      rowKey={(m) => `${m.id}-${m.streamSeq}`}
      columns={[
        { id: 'id', header: t('natsArea.columns.id'), width: 180, minWidth: 180 },
        { id: 'subject', header: t('natsArea.columns.subject'), width: 180, minWidth: 180 },
        {
          id: 'timestamp',
          header: t('natsArea.columns.date'),
          width: 180,
          minWidth: 180,
          cell: (m) => formatDateTime(m.timestamp),
        },
      ]}
      menu={{
        name: (m) => m.streamSeq,
        items: (m, addAsTemplate) => [
          ...(m.binary
            ? []
            : [{ key: 'template', label: t('brokerScreens.addAsTemplate'), onClick: () => addAsTemplate(body(m)) }]),
          ...(sharing && shareLink(brokerName, streamName, m.streamSeq)
            ? [{ key: 'share', label: t('natsArea.menu.share') }]
            : []),
          ...copyAndSaveItems(m, t, t('natsArea.menu.copy'), `${brokerName}_${streamName}`),
        ],
      }}
      view={(m) => ({
        payload: m.payload,
        headers: m.headers,
        template: m.binary ? undefined : body(m),
        side: [
          ...(m.binary
            ? [
                {
                  label: t('natsArea.message.binary'),
                  value: t('natsArea.message.binarySize', { size: m.payloadSize ?? 0 }),
                },
              ]
            : []),
          { label: t('natsArea.message.date'), value: formatDateTime(m.timestamp) },
          { label: t('natsArea.message.size'), value: m.size === undefined ? MISSING_VALUE : formatSize(m.size) },
          { label: t('natsArea.message.subscriptionSubject'), value: m.subscriptionSubject ?? MISSING_VALUE },
          { label: t('natsArea.message.streamSeq'), value: String(m.streamSeq ?? MISSING_VALUE) },
          { label: t('natsArea.message.consumerSeq'), value: String(m.consumerSeq ?? MISSING_VALUE) },
        ],
      })}
    />
  );
}

function Consumers({ brokerName, streamName }: { brokerName: string; streamName: string }) {
  const { t } = useTranslation();
  const consumers = useQuery({
    queryKey: ['useNatsGroupConsumers', brokerName, streamName],
    queryFn: () => natsApi.consumers(brokerName, streamName),
  });
  return (
    <DataTable<NatsConsumer>
      rows={consumers.data?.items ?? []}
      loading={consumers.isFetching && !consumers.data}
      rowKey={(c) => c.name ?? ''}
      renderExpanded={(c) => <NameValueTable object={c.config} />}
      columns={[
        { id: 'name', header: t('natsArea.columns.name') },
        { id: 'type', header: t('natsArea.columns.type') },
        { id: 'timestamp', header: t('natsArea.columns.date'), cell: (c) => formatDateTime(c.timestamp) },
        { id: 'created', header: t('natsArea.columns.createdShort'), cell: (c) => formatDateTime(c.created) },
      ]}
    />
  );
}

export default function StreamPage() {
  const { t } = useTranslation();
  const { natsBrokerName: brokerName = '', streamName = '' } = useParams();
  const stream = useQuery({
    queryKey: ['useNatsStream', brokerName, streamName],
    queryFn: () => natsApi.stream(brokerName, streamName),
  });
  return (
    <ResourcePage
      title={t('natsArea.stream.title', { name: streamName })}
      favorite={{ brokerName, brokerType: 'NATS', type: 'STREAM', resourceName: streamName }}
      texts={{ added: t('natsArea.favoriteAdded'), removed: t('natsArea.favoriteRemoved') }}
      breadcrumbs={brokerCrumbs(t, brokerName, natsPaths.broker(brokerName), [
        { title: t('natsArea.streams'), href: natsPaths.streams(brokerName) },
      ])}
      base={natsPaths.stream(brokerName, streamName)}
      tabs={[
        {
          key: 'overview',
          label: t('natsArea.stream.overview'),
          children: <Overview brokerName={brokerName} streamName={streamName} />,
        },
        {
          key: 'messages',
          label: t('natsArea.stream.messages'),
          children: <Messages brokerName={brokerName} streamName={streamName} />,
          guarded: true,
        },
        {
          key: 'consumers',
          label: t('natsArea.stream.consumers'),
          children: <Consumers brokerName={brokerName} streamName={streamName} />,
        },
      ]}
      templates={{
        label: t('natsArea.stream.templates'),
        kind: 'NATS',
        queueName: streamName,
        subjects: stream.data?.config?.subjects,
      }}
      sendPanel={(open, template, close) => (
        <NatsSendPanel
          brokerName={brokerName}
          streamName={open ? streamName : undefined}
          template={template}
          onClose={close}
        />
      )}
    />
  );
}
