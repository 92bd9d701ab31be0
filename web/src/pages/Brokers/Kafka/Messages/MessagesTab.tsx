// The messages tab of a Kafka topic: the toolbar, the extended filter, the status line, the
// message table with paging, and the live tail.
import { MoreOutlined, ReloadOutlined } from '@ant-design/icons';
import { Button, Flex, Input, InputNumber, Select, Spin, Typography } from 'antd';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams, useSearchParams } from 'react-router';
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { useSettledSearchDepth } from '../../../../components/BrokerScreens/searchDepth';
import { MenuOnFirstClick } from '../../../../components/common/OnFirstClick';
import { AddTemplateModal, ShareWithUsersModal } from '../../../../components/Templates/TemplatesList';
import { DEFAULT_SEARCH_SETTINGS, useSettings } from '../../../../contexts/settings';
import type { SearchSettings } from '../../../../lib/api/endpoints';
import { endpoints } from '../../../../lib/api/endpoints';
import { reportError } from '../../../../lib/api/errors';
import { isOffered } from '../../../../lib/api/operation';
import { useFeature } from '../../../../lib/features';
import { saveOrDownload } from '../../../../lib/shell/bridge';
import { toast } from '../../../../lib/toast';
import { DEFAULT_SEARCH_DEPTH, formatDateTime, formatSize } from '../../../../lib/utils/format';
import { PORTAL_IDS } from '../../../../routes/paths';
import { ExtendedFilter } from './ExtendedFilter';
import { copyText, MessageDetails } from './MessageDetails';
import {
  clearFilter,
  EMPTY_META,
  keepMessage,
  LIVE,
  liveRequest,
  matchesSearch,
  messageFileName,
  messagesRequest,
  messageText,
  sharedMessageLink,
  shownWhole,
  pageOf,
  PAGE_SIZES,
  ruPluralIndex,
  SORT_DIRECTIONS,
  withDefaults,
  type MessagesMeta,
  type TopicMessage,
} from './messageLogic';
import { messagesApi, partitionsOf, type MessagesPage } from './messagesApi';
import { MessageTable, type MessageColumn } from './MessageTable';
import { KAFKA_MESSAGE_COLUMNS } from './tableSettings';
import { useLiveTail } from './useLiveTail';
import { topicDetailsQuery, useTopicDetails } from '../Topics/topicQueries';
import './messages.css';

export const KAFKA_MESSAGE_TABLE = 'KAFKA_MESSAGE_TABLE';

const keyOf = (m: TopicMessage) => `${m.partition}:${m.offset}`;
const NO_MESSAGES: TopicMessage[] = [];

const serdesQuery = (clusterName: string, topicName: string) => ({
  queryKey: ['getSerdes', clusterName, topicName, 'DESERIALIZE'],
  queryFn: () => messagesApi.serdes(clusterName, topicName, 'DESERIALIZE'),
});
// The page of a first entry, asked for at start (routes/preload.ts); the screen takes it once, and
// asks for every later page itself.
const firstPageKey = (clusterName: string, topicName: string, request: string) => [
  'kafkaMessagesFirstPage',
  clusterName,
  topicName,
  request,
];
const entryOf = (params: URLSearchParams, settings: SearchSettings) =>
  withDefaults(params, {
    seekDirection: settings.kafkaSearchSettings?.seekDirection,
    seekType: settings.kafkaSearchSettings?.seekType,
    searchDepth: settings.searchDepth,
  }) ?? params;

// The reads a cold start on a topic's messages tab asks for at once: the topic, its deserializers
// and the first page, as the screen asks for them with the search settings it starts with.
export function messagesReads(pathname: string, params: URLSearchParams) {
  const m = /^\/ui\/brokers\/kafka\/([^/]+)\/all-topics\/([^/]+)\/messages/.exec(pathname);
  if (!m) return [];
  const [clusterName, topicName] = [decodeURIComponent(m[1]), decodeURIComponent(m[2])];
  const reads = [topicDetailsQuery(clusterName, topicName), serdesQuery(clusterName, topicName)];
  const entry = entryOf(params, DEFAULT_SEARCH_SETTINGS);
  if (entry.get('seekDirection') === LIVE) return reads;
  const request = messagesRequest(entry, false);
  return [
    ...reads,
    {
      queryKey: firstPageKey(clusterName, topicName, JSON.stringify(request)),
      queryFn: () => messagesApi.page(clusterName, topicName, request),
    },
  ];
}

// A page of messages as the server answered it, and the records of a running live tail.
export const MESSAGES_QUERY = 'getTopicMessages';
export const LIVE_MESSAGES_QUERY = 'liveTopicMessages';

function readPage(page: MessagesPage): { messages: TopicMessage[]; meta: MessagesMeta } {
  let messages: TopicMessage[] = [];
  for (const item of page.items ?? []) {
    messages = keepMessage(messages, {
      ...item,
      timestamp: item.timestamp ? new Date(item.timestamp).toISOString() : item.timestamp,
    });
  }
  return { messages, meta: { ...EMPTY_META, ...(page.metadata ?? {}) } as MessagesMeta };
}

export default function MessagesTab() {
  const { t } = useTranslation();
  const { clusterName = '', topicName = '' } = useParams();
  const [params, setParams] = useSearchParams();
  const { searchSettings, updateSettings } = useSettings();
  const client = useQueryClient();
  const [filterShown, setFilterShown] = useState(false);
  const [templateOf, setTemplateOf] = useState<TopicMessage | null>(null);
  const [sharedOf, setSharedOf] = useState<TopicMessage | null>(null);
  // Sharing a message is offered only where the backend serves it.
  const sharing = useFeature('broker.shareMessage') && isOffered('shareMessage');
  const direction = params.get('seekDirection') ?? 'FORWARD';
  const live = direction === LIVE;
  const q = params.get('q') ?? '';
  const [search, setSearch] = useState(q);
  const [depth, setDepth] = useState<string>(params.get('searchDepth') ?? '5000');

  const topic = useTopicDetails(clusterName, topicName);
  const partitions = useMemo(() => partitionsOf(topic.data), [topic.data]);
  const serdes = useQuery({ ...serdesQuery(clusterName, topicName), enabled: !!clusterName && !!topicName });

  // Missing page, size, direction, seek type and depth are written on first entry; the first
  // request is sent with them at once, not after the address has taken them. They are written in
  // the commit of the render that found them missing, before it is painted: a write left for after
  // the paint would land after a navigation the user starts once the screen shows, and take its
  // place.
  const entry = useMemo(() => entryOf(params, searchSettings), [params, searchSettings]);
  useLayoutEffect(() => {
    if (entry !== params) setParams(entry, { replace: true });
  }, [entry, params, setParams]);

  const request = useMemo(() => messagesRequest(entry, filterShown), [entry, filterShown]);
  const entered = entry.has('page');
  // The first page of a cold start, asked for at start, is taken once: by the first render when it
  // has arrived by then (the table comes up with its rows, not behind the loading ring, and the
  // page is not read again), else by the entry's own read.
  const asked = firstPageKey(clusterName, topicName, JSON.stringify(request));
  const [first] = useState(() => ({ asked, state: client.getQueryState<MessagesPage>(asked) }));
  const taken = first.state?.data && JSON.stringify(first.asked) === JSON.stringify(asked) ? first.state : undefined;
  // Every entry and every change of the request reads the page again.
  const pageQuery = useQuery({
    queryKey: [MESSAGES_QUERY, clusterName, topicName, request],
    queryFn: () => {
      const page = client.getQueryData<MessagesPage>(asked);
      if (!page) return messagesApi.page(clusterName, topicName, request);
      client.removeQueries({ queryKey: asked, exact: true });
      return page;
    },
    select: readPage,
    enabled: !live && !!clusterName && !!topicName && entered,
    staleTime: 0,
    initialData: taken?.data,
    initialDataUpdatedAt: taken?.dataUpdatedAt,
    refetchOnMount: taken ? false : 'always',
    placeholderData: keepPreviousData,
  });
  // What was asked for at start is the first entry's only: a later one reads its page again.
  useEffect(() => client.removeQueries({ queryKey: first.asked, exact: true }), [client, first]);
  const fetching = pageQuery.isFetching;

  // Live tail: records go to the cache, the latest 500 kept.
  const liveQueryKey = useMemo(() => [LIVE_MESSAGES_QUERY, clusterName, topicName], [clusterName, topicName]);
  const liveQuery = useQuery<TopicMessage[]>({
    queryKey: liveQueryKey,
    queryFn: () => client.getQueryData<TopicMessage[]>(liveQueryKey) ?? [],
    enabled: false,
    initialData: [],
  });
  const add = useCallback(
    (m: TopicMessage) => client.setQueryData<TopicMessage[]>(liveQueryKey, (list = []) => keepMessage(list, m)),
    [client, liveQueryKey],
  );
  const tail = useLiveTail(add);
  const liveKey = [params.get('keySerde'), params.get('valueSerde'), params.get('partitions')].join('|');
  const startTail = () => {
    client.setQueryData<TopicMessage[]>(liveQueryKey, []);
    const chosen = params.get('partitions') ? params.get('partitions')!.split(',').map(Number) : [];
    tail.start(
      liveRequest(
        clusterName,
        topicName,
        params.get('keySerde') ?? undefined,
        params.get('valueSerde') ?? undefined,
        chosen,
      ),
    );
  };
  // A change of the deserializers or partitions restarts a running tail; another direction stops it.
  const running = tail.state !== 'idle';
  useEffect(() => {
    if (!live) tail.stop();
    else if (running) startTail();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [live, liveKey]);
  useEffect(() => () => client.removeQueries({ queryKey: liveQueryKey, exact: true }), [client, liveQueryKey]);

  // Search: written to the address (page 1); depth 500 ms after typing stops.
  useEffect(() => setSearch(q), [q]);
  const writeDepth = useSettledSearchDepth();
  const changeDepth = (v: number | null) => {
    const text = v === null ? '' : String(Math.max(0, v));
    setDepth(text);
    writeDepth(text === '' ? DEFAULT_SEARCH_DEPTH : text);
  };
  // The address as this screen last wrote it or last showed it: a write made before the screen has
  // shown the one before it (a search sent right after the filter was hidden) starts from that
  // one, not from the address of the render it was made in, which would bring the filter back.
  const address = useRef(params);
  useLayoutEffect(() => {
    address.current = params;
  }, [params]);
  const write = (next: URLSearchParams) => {
    address.current = next;
    setParams(next);
  };
  const set = (patch: Record<string, string | null>) => {
    const n = new URLSearchParams(address.current);
    for (const [k, v] of Object.entries(patch))
      if (v === null) n.delete(k);
      else n.set(k, v);
    write(n);
  };

  const meta = pageQuery.data?.meta ?? EMPTY_META;
  // The table's rows, columns and callbacks are kept from render to render, so that the rows render
  // again only when what they show changes (not for the favourite star, the settings' arrival or
  // the address being completed).
  const shown = useMemo(
    () => (live ? liveQuery.data.filter((m) => matchesSearch(m, q)) : (pageQuery.data?.messages ?? NO_MESSAGES)),
    [live, liveQuery.data, q, pageQuery.data],
  );
  const page = Number(params.get('page') ?? '1');
  const limit = Number(params.get('limit') ?? '20');
  const paged = useMemo(() => pageOf(shown, page, limit), [shown, page, limit]);
  const plural = (t('kafkaMessages.plural', { returnObjects: true }) as string[])[ruPluralIndex(shown.length)];

  const columns = useMemo<MessageColumn<TopicMessage>[]>(
    () => [
      { name: 'offset', title: t('kafkaMessages.columns.offset'), minWidth: 90, text: (m) => m.offset },
      { name: 'partition', title: t('kafkaMessages.columns.partition'), minWidth: 90, text: (m) => m.partition },
      {
        name: 'timestamp',
        title: t('kafkaMessages.columns.timestamp'),
        minWidth: 160,
        text: (m) => formatDateTime(m.timestamp),
      },
      {
        name: 'key',
        title: t('kafkaMessages.columns.key'),
        minWidth: 120,
        maxWidth: 400,
        preview: true,
        text: (m) => m.key,
      },
      {
        name: 'content',
        title: t('kafkaMessages.columns.content'),
        minWidth: 400,
        preview: true,
        text: (m) => m.content,
      },
    ],
    [t],
  );
  const rowActions = useCallback(
    (m: TopicMessage) => (
      <MenuOnFirstClick
        menu={{
          items: [
            ...(shownWhole(m) ? [{ key: 'template', label: t('kafkaMessages.actions.addTemplate') }] : []),
            ...(sharing ? [{ key: 'share', label: t('kafkaMessages.actions.share') }] : []),
            { key: 'copy', label: t('kafkaMessages.actions.copy') },
            { key: 'save', label: t('kafkaMessages.actions.save') },
          ],
          onClick: ({ key }) => {
            if (key === 'template') setTemplateOf(m);
            else if (key === 'share') setSharedOf(m);
            else if (key === 'copy') void copyText(messageText(m), t('kafkaMessages.linkCopied'));
            else if (key === 'save') void saveOrDownload(messageText(m), messageFileName(clusterName, topicName, m));
          },
        }}
      >
        <Button size="small" type="text" icon={<MoreOutlined />} aria-label="message actions" />
      </MenuOnFirstClick>
    ),
    [t, sharing, clusterName, topicName],
  );
  const details = useCallback(
    (m: TopicMessage) => <MessageDetails message={m} onAddTemplate={shownWhole(m) ? () => setTemplateOf(m) : undefined} />,
    [],
  );
  const addTemplate = async (name: string) => {
    if (!templateOf) return;
    try {
      await endpoints.addTemplate({
        brokerName: clusterName,
        queueName: topicName,
        brokerType: 'KAFKA',
        templateName: name,
        body: {
          type: 'KAFKA',
          key: templateOf.key ?? null,
          content: templateOf.content ?? null,
          headers: templateOf.headers ?? {},
          keySerde: templateOf.keySerde,
          valueSerde: templateOf.valueSerde,
        },
      });
      toast.success(t('topics.templates.created'));
    } catch (e) {
      void reportError(e);
    }
  };

  const busy = fetching || tail.state === 'connecting';
  return (
    <Flex vertical gap={8} className="vorn-messages" data-testid="kafka-messages">
      <Flex gap={8} wrap align="center">
        <Input.Search
          allowClear
          style={{ width: 260 }}
          aria-label={t('kafkaMessages.search')}
          placeholder={t('kafkaMessages.searchPlaceholder')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          onSearch={(v) => set({ q: v || null, page: '1' })}
        />
        <Select
          style={{ width: 190 }}
          aria-label={t('kafkaMessages.sortOrder')}
          value={direction}
          disabled={fetching}
          options={SORT_DIRECTIONS.map((d) => ({ value: d, label: t(`kafkaMessages.directions.${d}`) }))}
          onChange={(d) => {
            set({ seekDirection: d, page: '1' });
            void updateSettings({
              searchSettings: {
                ...searchSettings,
                kafkaSearchSettings: { ...searchSettings.kafkaSearchSettings, seekDirection: d },
              },
            });
          }}
        />
        <Flex gap={4} align="center">
          <Typography.Text type="secondary">{t('kafkaMessages.depth')}</Typography.Text>
          <InputNumber
            min={0}
            aria-label={t('kafkaMessages.depth')}
            disabled={live}
            value={depth === '' ? null : Number(depth)}
            onChange={(v) => changeDepth(v as number | null)}
          />
        </Flex>
        <Typography.Link
          onClick={() => {
            if (filterShown) write(clearFilter(address.current));
            setFilterShown(!filterShown);
          }}
        >
          {t('kafkaMessages.filter')}
        </Typography.Link>
        {live && (
          <Button type={running ? 'default' : 'primary'} onClick={() => (running ? tail.stop() : startTail())}>
            {tail.state === 'connecting' ? (
              <>
                <Spin size="small" /> {t('kafkaMessages.connecting')}
              </>
            ) : running ? (
              t('kafkaMessages.stop')
            ) : (
              t('kafkaMessages.start')
            )}
          </Button>
        )}
      </Flex>
      {filterShown && (
        <ExtendedFilter
          key={`${clusterName}/${topicName}`}
          cluster={clusterName}
          topic={topicName}
          partitions={partitions}
          serdes={serdes.data}
          live={live}
          busy={busy}
        />
      )}
      <Flex gap={16} align="center" wrap className="vorn-messages-status" data-testid="messages-status">
        {live ? (
          <>
            {tail.state === 'running' && (
              <span>
                <Spin size="small" /> {t('kafkaMessages.receiving')}
              </span>
            )}
            {tail.error && (
              <Typography.Text type="danger">{t('kafkaMessages.liveError', { errorDesc: tail.error })}</Typography.Text>
            )}
            <span>{t('kafkaMessages.read', { messages: `${shown.length} ${plural}` })}</span>
          </>
        ) : fetching ? (
          <span>
            <Spin size="small" /> {t('kafkaMessages.loading')}
          </span>
        ) : (
          <>
            <span>
              {t('kafkaMessages.elapsed')} <b>{Math.max(0, meta.elapsedMs)}</b>
              {t('kafkaMessages.ms')}
            </span>
            <span>
              {t('kafkaMessages.bytes')} <b>{formatSize(meta.bytesConsumed)}</b>
            </span>
            <span>{t('kafkaMessages.read', { messages: `${shown.length} ${plural}` })}</span>
          </>
        )}
        <span style={{ flex: 1 }} />
        <Button
          size="small"
          type="text"
          icon={<ReloadOutlined />}
          title={t('kafkaMessages.reload')}
          aria-label={t('kafkaMessages.reload')}
          disabled={fetching || live}
          onClick={() => void pageQuery.refetch()}
        />
        <span id={PORTAL_IDS.messageSettings} title={t('kafkaMessages.tableSettings')} />
      </Flex>
      <MessageTable<TopicMessage>
        kind={KAFKA_MESSAGE_TABLE}
        defaults={KAFKA_MESSAGE_COLUMNS}
        columns={columns}
        rows={live ? shown : paged.rows}
        rowKey={keyOf}
        loading={fetching}
        emptyText={t('kafkaMessages.empty')}
        details={details}
        actions={rowActions}
      />
      {!fetching && !live && (
        <Flex gap={8} justify="flex-end" align="center">
          <Button disabled={page <= 1 || !params.has('page')} onClick={() => set({ page: String(page - 1) })}>
            {`← ${t('kafkaMessages.back')}`}
          </Button>
          <Button disabled={!paged.more} onClick={() => set({ page: String(page + 1) })}>
            {`${t('kafkaMessages.forward')} →`}
          </Button>
          <Select
            style={{ width: 130 }}
            aria-label="page size"
            value={limit}
            options={PAGE_SIZES.map((n) => ({ value: n, label: `${t('kafkaMessages.show')} ${n}` }))}
            onChange={(n) => set({ limit: String(n), page: '1' })}
          />
        </Flex>
      )}
      <ShareWithUsersModal
        open={sharedOf !== null}
        title={t('kafkaMessages.actions.share')}
        onClose={() => setSharedOf(null)}
        onShare={async (users, comment) => {
          await messagesApi.share({
            link: sharedMessageLink(clusterName, topicName, sharedOf!),
            userDtos: users,
            comment,
          });
          toast.success(t('kafkaMessages.shared'));
        }}
      />
      <AddTemplateModal
        open={templateOf !== null}
        onClose={() => setTemplateOf(null)}
        onConfirm={(name) => void addTemplate(name)}
      />
    </Flex>
  );
}
