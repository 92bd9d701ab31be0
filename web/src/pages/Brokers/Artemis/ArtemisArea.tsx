// The Artemis area below /ui/brokers/artemis/:artemisBrokerName: its routes, the queue's
// messages tab (with the search depth and the durable flag) and its templates tab.
import { ReloadOutlined } from '@ant-design/icons';
import { Button, Checkbox, Flex, Form, InputNumber, Typography } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate, Route, Routes, useParams, useSearchParams } from 'react-router';
import { BooleanCell, SizeCell } from '../../../components/common/cells';
import { useSettings } from '../../../contexts/settings';
import { DEFAULT_SEARCH_DEPTH } from '../../../lib/utils/format';
import { bounded } from '../../../components/BrokerScreens/AreaFrame';
import { BrokerAreaRoutes } from '../../../components/BrokerScreens/AreaRoutes';
import { run, useOp } from '../../../components/BrokerScreens/queueApi';
import { dash, dateText } from '../../../components/BrokerScreens/QueueParts';
import { MessagesTab } from '../../../components/BrokerScreens/QueueMessagesTab';
import {
  hasMessagesPage,
  parseJsonObject,
  queueMessageParams,
  sendErrors,
} from '../../../components/BrokerScreens/queueLogic';
import { useSettledSearchDepth } from '../../../components/BrokerScreens/searchDepth';
import { QueueTemplatesTab } from '../../../components/BrokerScreens/TemplatesTab';
import ArtemisAddressList, {
  ArtemisAddressCreate,
  ArtemisConsumers,
  ArtemisQueueConsumers,
  ArtemisQueueCreate,
  ArtemisQueueList,
  ArtemisQueueOverview,
  ArtemisQueuePage,
  ArtemisQueueSettings,
} from './ArtemisAddresses';
import ArtemisOverview, {
  ArtemisBrokerSettings,
  ArtemisConnections,
  ArtemisProducers,
  ArtemisSessions,
  useArtemisBroker,
} from './ArtemisOverview';
import {
  ArtemisMessageFields,
  ArtemisSendPanel,
  artemisValues,
  renameArtemisValues,
  type ArtemisMessageValues,
} from './ArtemisSend';

type Msg = {
  id?: string | number;
  timestamp?: string | number;
  size?: number;
  weight?: number;
  userId?: string;
  durable?: boolean;
  priority?: number;
  expiration?: string | number;
  body?: string;
  headers?: Record<string, unknown>;
};

// "Глубина": the depth of the browse, written to "searchDepth" and saved once typing settles.
function SearchDepthInput() {
  const { t } = useTranslation();
  const { searchSettings } = useSettings();
  const [params] = useSearchParams();
  const [text, setText] = useState<string | null>(params.get('searchDepth'));
  const writeDepth = useSettledSearchDepth();
  const saved = searchSettings.searchDepth ? String(searchSettings.searchDepth) : DEFAULT_SEARCH_DEPTH;
  return (
    <Flex align="center" gap={6}>
      <Typography.Text>{t('artemisScreens.messages.depth')}</Typography.Text>
      <InputNumber<string>
        stringMode
        min="0"
        aria-label={t('artemisScreens.messages.depth')}
        placeholder={saved}
        value={text}
        onChange={(v) => {
          setText(v);
          writeDepth(v === null || v === '' || Number(v) <= 0 ? DEFAULT_SEARCH_DEPTH : String(Math.floor(Number(v))));
        }}
      />
    </Flex>
  );
}

function ArtemisMessages() {
  const { t } = useTranslation();
  const broker = useArtemisBroker();
  const { addressName = '', queueName = '' } = useParams();
  const { searchSettings } = useSettings();
  const [p] = useSearchParams();
  const [durable, setDurable] = useState(p.get('durable') !== 'false');
  const ready = hasMessagesPage(p) && !!p.get('durable');
  const q = useOp<{ messages?: Msg[]; pageCount?: number }>(
    ['useAllMessages'],
    'getMessages',
    {
      brokerName: broker,
      addressName,
      queueName,
      searchDepth: p.get('searchDepth') ?? undefined,
      durable: p.get('durable') === 'true',
      ...queueMessageParams(p),
    },
    { enabled: ready },
  );
  const rows = (q.data?.messages ?? []).map((m) => ({ ...m, weight: m.size }));
  const c = (k: string) => t(`artemisScreens.messages.${k}`);
  return (
    <MessagesTab<Msg>
      tableKind="ARTEMIS_MESSAGE_TABLE"
      orderSettings="artemisSearchSettings"
      extraDefaults={{
        durable: 'true',
        searchDepth: searchSettings.searchDepth ? String(searchSettings.searchDepth) : undefined,
      }}
      data={{ rows, pageCount: q.data?.pageCount, loading: q.isLoading, fetching: q.isFetching }}
      barExtra={
        <>
          <SearchDepthInput />
          <Button
            aria-label={t('messageScreens.reload')}
            title={t('messageScreens.reload')}
            icon={<ReloadOutlined spin={q.isFetching} />}
            disabled={q.isFetching}
            onClick={() => void q.refetch()}
          />
        </>
      }
      activeFilters={p.get('durable') === 'true' ? [c('durableOnly')] : []}
      filterExtra={
        <Form.Item label=" ">
          <Checkbox checked={durable} onChange={(e) => setDurable(e.target.checked)}>
            {c('durableFilter')}
          </Checkbox>
        </Form.Item>
      }
      onApply={(next) => {
        next.set('durable', String(durable));
        return next;
      }}
      onClear={(next) => {
        setDurable(true);
        next.set('durable', 'true');
        return next;
      }}
      rowKey={(m) => String(m.id)}
      columns={[
        { id: 'id', header: 'ID', cell: (m) => dash(m.id) },
        { id: 'timestamp', header: c('date'), width: 160, minWidth: 160, cell: (m) => dateText(m.timestamp) },
        { id: 'weight', header: c('size'), cell: (m) => <SizeCell value={m.weight} /> },
        { id: 'userId', header: c('userId'), width: 300, minWidth: 300, cell: (m) => dash(m.userId) },
        { id: 'durable', header: c('durable'), cell: (m) => <BooleanCell value={m.durable} /> },
        { id: 'priority', header: c('priority'), cell: (m) => dash(m.priority) },
        {
          id: 'expiration',
          header: c('expiration'),
          cell: (m) =>
            m.expiration && Number(m.expiration) !== 0 ? dateText(m.expiration) || String(m.expiration) : c('never'),
        },
      ]}
      shape={{
        tabs: (m) => [
          { key: 'body', label: c('body'), text: m.body ?? '', convertible: true },
          { key: 'headers', label: c('headers'), text: JSON.stringify(m.headers ?? {}, null, 2), convertible: true },
        ],
        side: (m) => [
          { label: c('date'), value: dateText(m.timestamp) },
          { label: c('size'), value: <SizeCell value={m.weight ?? m.size} /> },
        ],
        template: (m) => ({
          type: 'ARTEMIS',
          body: m.body,
          headers: m.headers,
          durable: m.durable,
          createMessageId: !!m.userId,
        }),
        shareQuery: (m) => ({ brokerName: broker, addressName, queueName, id: String(m.id) }),
      }}
      target={{ brokerType: 'ARTEMIS', brokerName: broker, queueName, parent: addressName }}
      fileName={`${broker}_${queueName}`}
      sharedKind="ARTEMIS"
      sharedMatches={(s) => s.brokerName === broker && s.addressName === addressName && s.queueName === queueName}
      loadShared={(id) => run<Msg>('getMessage', { brokerName: broker, addressName, queueName, id })}
    />
  );
}

export const artemisTemplateFields = {
  fromTemplate: (body: Record<string, unknown>) => artemisValues(body),
  rename: renameArtemisValues,
  errors: (v: ArtemisMessageValues, name: string) => sendErrors({ headers: v.headers, name }),
  toTemplate: (v: ArtemisMessageValues, params: unknown[]) => ({
    body: v.body,
    headers: parseJsonObject(v.headers),
    type: 'ARTEMIS',
    paramsV1: params,
    createMessageId: v.createMessageId,
    durable: v.durable,
  }),
};

function ArtemisTemplates() {
  const broker = useArtemisBroker();
  const { addressName = '', queueName = '' } = useParams();
  return (
    <QueueTemplatesTab<ArtemisMessageValues>
      brokerType="ARTEMIS"
      brokerName={broker}
      queueName={queueName}
      parent={addressName}
      fields={{ ...artemisTemplateFields, render: (p) => <ArtemisMessageFields {...p} /> }}
      sendPanel={(template, close) => (
        <ArtemisSendPanel open={template !== undefined} template={template} onClose={close} />
      )}
    />
  );
}

function AddressRoutes() {
  return (
    <Routes>
      <Route path="all-addresses" element={bounded(<ArtemisAddressList />)} />
      <Route path="all-addresses/create-address" element={<ArtemisAddressCreate />} />
      <Route path="all-addresses/:addressName/all-queues" element={bounded(<ArtemisQueueList />)} />
      <Route path="all-addresses/:addressName/all-queues/create-queue" element={<ArtemisQueueCreate />} />
      <Route path="all-addresses/:addressName/all-queues/:queueName" element={bounded(<ArtemisQueuePage />)}>
        <Route index element={<ArtemisQueueOverview />} />
        <Route path="messages" element={<ArtemisMessages />} />
        <Route path="consumers" element={<ArtemisQueueConsumers />} />
        <Route path="settings" element={<ArtemisQueueSettings />} />
        <Route path="templates" element={<ArtemisTemplates />} />
      </Route>
      <Route path="*" element={<Navigate to="all-addresses" replace />} />
    </Routes>
  );
}

const guarded = (screen: React.ReactNode) => bounded(screen, 'canViewArtemisBroker');

export default function ArtemisArea() {
  return (
    <BrokerAreaRoutes>
      <Route path="broker/info" element={<ArtemisOverview />}>
        <Route index element={guarded(<ArtemisConnections />)} />
        <Route path="sessions" element={guarded(<ArtemisSessions />)} />
        <Route path="produsers" element={guarded(<ArtemisProducers />)} />
        <Route path="settings" element={guarded(<ArtemisBrokerSettings />)} />
      </Route>
      <Route path="consumers" element={bounded(<ArtemisConsumers />)} />
      <Route path="*" element={<AddressRoutes />} />
    </BrokerAreaRoutes>
  );
}
