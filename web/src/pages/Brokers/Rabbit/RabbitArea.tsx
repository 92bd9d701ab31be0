// The RabbitMQ area below /ui/brokers/rabbitmq/:rabbitMQBrokerName: its routes, the queue's
// messages tab and its templates tab.
import { Alert, Button } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, Navigate, Route, Routes, useParams, useSearchParams } from 'react-router';
import { BooleanCell, SizeCell } from '../../../components/common/cells';
import { bounded } from '../../../components/BrokerScreens/AreaFrame';
import { BrokerAreaRoutes } from '../../../components/BrokerScreens/AreaRoutes';
import { rabbitPaths } from './paths';
import { run, useOp } from '../../../components/BrokerScreens/queueApi';
import { dateText } from '../../../components/BrokerScreens/QueueParts';
import { MessagesTab } from '../../../components/BrokerScreens/QueueMessagesTab';
import {
  BindingsTab,
  RabbitExchangeCreate,
  RabbitExchangeOverview,
  RabbitExchangePage,
  RabbitExchangeSettings,
} from './RabbitExchanges';
import RabbitExchangeList from './RabbitExchanges';
import RabbitOverview, {
  RabbitBrokerSettings,
  RabbitChannels,
  RabbitConnections,
  useRabbitBroker,
} from './RabbitOverview';
import RabbitQueueList, {
  RabbitConsumers,
  RabbitQueueConsumers,
  RabbitQueueOverview,
  RabbitQueuePage,
  RabbitQueueSettings,
} from './RabbitQueues';
import {
  QueueSendPanel,
  RabbitMessageFields,
  rabbitValues,
  renameRabbitValues,
  type RabbitMessageValues,
} from './RabbitSend';
import {
  hasMessagesPage,
  parseJsonObject,
  queueMessageParams,
  sendErrors,
} from '../../../components/BrokerScreens/queueLogic';
import { QueueTemplatesTab } from '../../../components/BrokerScreens/TemplatesTab';

type Msg = {
  id?: number;
  createDateTime?: string;
  routingKey?: string;
  payloadBytes?: string | number;
  // The payload, a header or a property is not UTF-8: shown with replacement characters.
  binary?: boolean;
  exchangeName?: string;
  redelivered?: boolean;
  payload?: string;
  properties?: Record<string, unknown>;
  headers?: Record<string, unknown>;
  deliveryMode?: string;
  payloadEncoding?: string;
};

function RabbitMessages() {
  const { t } = useTranslation();
  const broker = useRabbitBroker();
  const { queueName = '' } = useParams();
  const c = (k: string, v?: Record<string, unknown>) => t(`rabbitScreens.messages.${k}`, v);
  const [p] = useSearchParams();
  // A quorum queue with a delivery limit counts every read as a delivery: asked first.
  const review = useOp<{ type?: string; deliveryLimit?: number }>(
    ['useRabbitMQQueueReview'],
    'getRabbitQueueOverview',
    { brokerName: broker, queueName },
  );
  const limit = review.data?.type === 'quorum' ? review.data.deliveryLimit : undefined;
  const [confirmed, setConfirmed] = useState(false);
  const mayRead = review.isSuccess && (limit === undefined || confirmed);
  const q = useOp<{
    messages?: Msg[];
    pageCount?: number;
    cut?: { limit?: string; value?: number };
    warnings?: string[];
  }>(
    ['useRabbitMQMessages'],
    'getRabbitMessages',
    {
      brokerName: broker,
      queueName,
      maxCount: p.get('maxCount') ?? undefined,
      ...queueMessageParams(p),
    },
    { enabled: mayRead && hasMessagesPage(p) },
  );
  const cut = q.data?.cut;
  const notes = [
    ...(cut
      ? [t(`rabbitScreens.messages.${cut.limit === 'BYTES' ? 'cutBytes' : 'cutCount'}`, { value: cut.value })]
      : []),
    ...(q.data?.warnings ?? []),
  ];
  const notices = (
    <>
      {limit !== undefined && !confirmed && (
        <Alert
          type="warning"
          showIcon
          message={t('rabbitScreens.messages.deliveryLimit', { limit })}
          action={
            <Button size="small" onClick={() => setConfirmed(true)}>
              {c('readAnyway')}
            </Button>
          }
        />
      )}
      {notes.length > 0 && (
        <Alert
          type="warning"
          showIcon
          role="status"
          message={notes.map((n) => (
            <div key={n}>{n}</div>
          ))}
        />
      )}
    </>
  );
  return (
    <MessagesTab<Msg>
      notices={notices}
      tableKind="RABBITMQ_MESSAGE_TABLE"
      orderSettings="rabbitSearchSettings"
      data={{
        rows: q.data?.messages ?? [],
        pageCount: q.data?.pageCount,
        loading: q.isLoading,
        fetching: q.isFetching,
      }}
      rowKey={(m) => String(m.id)}
      columns={[
        { id: 'id', header: 'ID', cell: (m) => m.id },
        { id: 'creationDate', header: c('date'), cell: (m) => dateText(m.createDateTime) },
        { id: 'routingKey', header: c('routingKey'), cell: (m) => m.routingKey },
        { id: 'size', header: c('size'), cell: (m) => <SizeCell value={m.payloadBytes} /> },
        {
          id: 'exchange',
          header: c('exchange'),
          cell: (m) => <Link to={rabbitPaths.exchangeBindings(broker, m.exchangeName ?? '')}>{m.exchangeName}</Link>,
        },
        { id: 'redelivered', header: c('redelivered'), cell: (m) => <BooleanCell value={m.redelivered} /> },
      ]}
      shape={{
        tabs: (m) => [
          { key: 'payload', label: c('body'), text: m.payload ?? '', convertible: true },
          {
            key: 'properties',
            label: c('properties'),
            text: JSON.stringify(m.properties ?? {}, null, 2),
            convertible: false,
          },
          { key: 'headers', label: c('headers'), text: JSON.stringify(m.headers ?? {}, null, 2), convertible: true },
        ],
        side: (m) => [
          ...(m.binary ? [{ label: c('binary'), value: c('binarySize', { size: Number(m.payloadBytes ?? 0) }) }] : []),
          { label: c('date'), value: dateText(m.createDateTime) },
          { label: c('size'), value: <SizeCell value={m.payloadBytes} /> },
        ],
        template: (m) =>
          m.binary
            ? undefined
            : {
                type: 'RABBITMQ',
                payload: m.payload,
                headers: m.headers,
                properties: m.properties,
                deliveryMode: m.deliveryMode,
                payloadEncoding: m.payloadEncoding?.toUpperCase(),
              },
        shareQuery: (m) => ({ brokerName: broker, queueName, id: String(m.id) }),
      }}
      target={{ brokerType: 'RABBITMQ', brokerName: broker, queueName }}
      fileName={`${broker}_${queueName}`}
      sharedKind="RABBITMQ"
      sharedMatches={(s) => s.brokerName === broker && s.queueName === queueName && !s.addressName}
      loadShared={(id) => run<Msg>('getRabbitMessage', { brokerName: broker, queueName, id })}
    />
  );
}

export const rabbitTemplateFields = {
  fromTemplate: (body: Record<string, unknown>) => rabbitValues(body),
  rename: renameRabbitValues,
  errors: (v: RabbitMessageValues, name: string) => sendErrors({ headers: v.headers, properties: v.properties, name }),
  toTemplate: (v: RabbitMessageValues, params: unknown[]) => ({
    payload: v.payload,
    headers: parseJsonObject(v.headers),
    properties: parseJsonObject(v.properties),
    type: 'RABBITMQ',
    paramsV1: params,
    deliveryMode: v.deliveryMode,
    payloadEncoding: v.payloadEncoding.toUpperCase(),
  }),
};

function RabbitTemplates() {
  const broker = useRabbitBroker();
  const { queueName = '' } = useParams();
  return (
    <QueueTemplatesTab<RabbitMessageValues>
      brokerType="RABBITMQ"
      brokerName={broker}
      queueName={queueName}
      fields={{ ...rabbitTemplateFields, render: (p) => <RabbitMessageFields variant="template" {...p} /> }}
      sendPanel={(template, close) => (
        <QueueSendPanel queue={template ? queueName : undefined} template={template} onClose={close} />
      )}
    />
  );
}

function QueueRoutes() {
  return (
    <Routes>
      <Route path="all-queues" element={bounded(<RabbitQueueList />)} />
      <Route path="all-queues/:queueName" element={bounded(<RabbitQueuePage />)}>
        <Route index element={<RabbitQueueOverview />} />
        <Route path="messages" element={<RabbitMessages />} />
        <Route path="bindings" element={<BindingsTab kind="queue" />} />
        <Route path="consumers" element={<RabbitQueueConsumers />} />
        <Route path="settings" element={<RabbitQueueSettings />} />
        <Route path="templates" element={<RabbitTemplates />} />
      </Route>
      <Route path="*" element={<Navigate to="all-queues" replace />} />
    </Routes>
  );
}

export default function RabbitArea() {
  return (
    <BrokerAreaRoutes>
      <Route path="broker/info" element={<RabbitOverview />}>
        <Route index element={bounded(<RabbitConnections />, 'canViewRabbitMQBroker')} />
        <Route path="channels" element={bounded(<RabbitChannels />, 'canViewRabbitMQBroker')} />
        <Route path="settings" element={bounded(<RabbitBrokerSettings />, 'canViewRabbitMQBroker')} />
      </Route>
      <Route path="all-exchanges" element={bounded(<RabbitExchangeList />)} />
      <Route path="all-exchanges/create-exchange" element={<RabbitExchangeCreate />} />
      <Route path="all-exchanges/:exchangeName" element={bounded(<RabbitExchangePage />)}>
        <Route index element={<RabbitExchangeOverview />} />
        <Route path="bindings" element={<BindingsTab kind="exchange" />} />
        <Route path="settings" element={<RabbitExchangeSettings />} />
      </Route>
      <Route path="consumers" element={bounded(<RabbitConsumers />)} />
      <Route path="*" element={<QueueRoutes />} />
    </BrokerAreaRoutes>
  );
}
