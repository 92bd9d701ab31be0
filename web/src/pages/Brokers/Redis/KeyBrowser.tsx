// The key browser: a virtualised tree of the key space (names split at ":") on the left, the
// selected key's value with its type, time to live and actions on the right.
import {
  CopyOutlined,
  DeleteOutlined,
  LoadingOutlined,
  PlusOutlined,
  RightOutlined,
  DownOutlined,
  SettingOutlined,
  SortAscendingOutlined,
  SortDescendingOutlined,
} from '@ant-design/icons';
import {
  Alert,
  Button,
  Checkbox,
  Empty,
  Flex,
  InputNumber,
  Popover,
  Spin,
  Table,
  Tag,
  Tooltip,
  Typography,
} from 'antd';
import { useInfiniteQuery, useQueries, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams, useSearchParams } from 'react-router';
import { AddressSearch } from '../../../components/BrokerScreens/Parts';
import { CodeViewer } from '../../../components/common/CodeEditor/CodeEditor';
import { HintButton } from '../../../components/common/HintButton';
import { PageHeading } from '../../../components/common/PageHeading';
import { hasPermission } from '../../../components/permissions/permissions';
import { useConfirm } from '../../../contexts/confirm';
import { toast } from '../../../lib/toast';
import { redisPaths } from './paths';
import { AddKeyDialog, AddValueDialog, EditValueDialog, type AddKeyRequest } from './KeyDialogs';
import { redisApi, type RedisKey, type RedisValue } from './redisApi';
import {
  childListsAfterKeyChange,
  childListsAfterValueAdd,
  KEY_PAGE_DEFAULT,
  KEY_PAGE_MAX,
  KEY_PAGE_MIN,
  pageSizeValid,
  shortKeyName,
  treeLabel,
  ttlText,
  valueExpiration,
  visibleRange,
} from './redisLogic';
import { brokerCrumbs } from '../../../components/BrokerScreens/crumbs';

const ITEM_HEIGHT = 40;
const GAP = 4;
const ROW = ITEM_HEIGHT + GAP;
const OVERSCAN = 10;

interface Settings {
  perPage: number;
  sortOrder: 'ASC' | 'DESC';
  deepSearch: boolean;
}

const DEFAULT_SETTINGS: Settings = { perPage: KEY_PAGE_DEFAULT, sortOrder: 'ASC', deepSearch: false };

// The full name of a tree item: children carry their segment as key and the full path as shortKey.
const fullName = (item: RedisKey | undefined) => item?.shortKey ?? item?.key ?? '';

// Times to live come in nanoseconds; the texts count milliseconds.
const ttlMillis = (ttl: number | undefined) => (ttl !== undefined && ttl > 0 ? Math.floor(ttl / 1_000_000) : ttl);

interface TreeRow {
  item: RedisKey;
  depth: number;
  parent: string | null;
}

// Child lists to refresh: the named parents', or every child list of a top-level key.
async function refreshChildLists(client: QueryClient, brokerName: string, lists: string[] | '*') {
  await client.invalidateQueries({
    predicate: (q) => {
      const k = q.queryKey;
      if (k[0] !== 'useRedisChildKeys' || k[1] !== brokerName) return false;
      return lists === '*' ? k[2] === null : lists.includes(String(k[3]));
    },
  });
}

function DisplaySettings({ value, onApply }: { value: Settings; onApply: (s: Settings) => void }) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState(value);
  useEffect(() => setDraft(value), [value]);
  const valid = pageSizeValid(draft.perPage);
  return (
    <Flex vertical gap={8} style={{ width: 260 }} data-testid="redis-display-settings">
      <Flex justify="space-between" align="center">
        <Typography.Text strong>{t('redisArea.keys.displaySettings')}</Typography.Text>
        <Tooltip title={t('redisArea.keys.toggleSort')}>
          <Button
            size="small"
            aria-label={t('redisArea.keys.toggleSort')}
            icon={draft.sortOrder === 'ASC' ? <SortAscendingOutlined /> : <SortDescendingOutlined />}
            onClick={() => setDraft({ ...draft, sortOrder: draft.sortOrder === 'ASC' ? 'DESC' : 'ASC' })}
          />
        </Tooltip>
      </Flex>
      <Typography.Text>{t('redisArea.keys.perPage')}</Typography.Text>
      <InputNumber
        aria-label={t('redisArea.keys.perPage')}
        value={draft.perPage}
        status={valid ? undefined : 'error'}
        onChange={(v) => setDraft({ ...draft, perPage: typeof v === 'number' ? v : NaN })}
      />
      {!valid && (
        <Typography.Text type="danger">
          {t('redisArea.keys.range', { min: KEY_PAGE_MIN, max: KEY_PAGE_MAX })}
        </Typography.Text>
      )}
      <Checkbox checked={draft.deepSearch} onChange={(e) => setDraft({ ...draft, deepSearch: e.target.checked })}>
        {t('redisArea.keys.deepSearch')}
      </Checkbox>
      <Flex gap={8} justify="flex-end">
        <Button onClick={() => onApply(DEFAULT_SETTINGS)}>{t('redisArea.keys.reset')}</Button>
        <Button
          type="primary"
          disabled={!valid}
          onClick={() => onApply({ ...draft, perPage: Math.min(KEY_PAGE_MAX, Math.max(KEY_PAGE_MIN, draft.perPage)) })}
        >
          {t('redisArea.keys.apply')}
        </Button>
      </Flex>
    </Flex>
  );
}

function ValueView({
  brokerName,
  keyName,
  value,
  onDeleted,
}: {
  brokerName: string;
  keyName: string;
  value: RedisValue;
  onDeleted: () => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const refresh = () => client.invalidateQueries({ queryKey: ['useRedisValue'] });
  const remove = async (run: () => Promise<unknown>) => {
    void refresh();
    await run();
    toast.success(t('redisArea.toasts.valueDeleted'));
    await refresh();
  };
  void onDeleted;
  const type = value.type ?? 'NONE';
  if (type === 'HASH') {
    const rows = Object.entries((value.value ?? {}) as Record<string, string>).map(([field, v]) => ({
      field,
      value: v,
    }));
    return (
      <Table
        size="small"
        rowKey="field"
        pagination={false}
        dataSource={rows}
        columns={[
          { key: 'field', dataIndex: 'field', title: t('redisArea.keys.field') },
          { key: 'value', dataIndex: 'value', title: t('redisArea.keys.value') },
          {
            key: 'x',
            width: 50,
            render: (_: unknown, r: { field: string; value: string }) => (
              <Button
                size="small"
                type="text"
                danger
                aria-label={`delete ${r.field}`}
                icon={<DeleteOutlined />}
                disabled={value.binary === true}
                onClick={() => void remove(() => redisApi.deleteMapValue(brokerName, keyName, r.field, r.value))}
              />
            ),
          },
        ]}
      />
    );
  }
  if (type === 'LIST' || type === 'SET' || type === 'ZSET') {
    const rows = (Array.isArray(value.value) ? (value.value as string[]) : []).map((v, i) => ({ i, value: v }));
    return (
      <Table
        size="small"
        rowKey="i"
        pagination={false}
        dataSource={rows}
        columns={[
          { key: 'value', dataIndex: 'value', title: t('redisArea.keys.value') },
          {
            key: 'x',
            width: 50,
            render: (_: unknown, r: { value: string }) => (
              <Button
                size="small"
                type="text"
                danger
                aria-label={`delete ${r.value}`}
                icon={<DeleteOutlined />}
                disabled={type === 'ZSET' || value.binary === true}
                onClick={() =>
                  void remove(() =>
                    type === 'SET'
                      ? redisApi.deleteSetValue(brokerName, keyName, r.value)
                      : redisApi.deleteListValue(brokerName, keyName, r.value),
                  )
                }
              />
            ),
          },
        ]}
      />
    );
  }
  const text = typeof value.value === 'string' ? value.value : JSON.stringify(value.value ?? '', null, 2);
  return <CodeViewer value={text} height="calc(100vh - 100px)" />;
}

export default function KeyBrowser() {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const client = useQueryClient();
  const { redisBrokerName: brokerName = '' } = useParams();
  const [params] = useSearchParams();
  const search = params.get('q') ?? '';
  const [settings, setSettings] = useState<Settings>(DEFAULT_SETTINGS);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [expanded, setExpanded] = useState<{ key: string; parent: string | null }[]>([]);
  const [selected, setSelected] = useState<RedisKey | undefined>();
  const [keyDialog, setKeyDialog] = useState<string | undefined>();
  const [editing, setEditing] = useState(false);
  const [adding, setAdding] = useState(false);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);
  const box = useRef<HTMLDivElement>(null);

  const topKey = [
    'useInfiniteRedisKeys',
    brokerName,
    search,
    settings.sortOrder,
    settings.deepSearch,
    settings.perPage,
  ];
  const top = useInfiniteQuery({
    queryKey: topKey,
    initialPageParam: 1,
    queryFn: ({ pageParam }) =>
      redisApi.keys({
        brokerName,
        search: search || undefined,
        sortOrder: settings.sortOrder,
        deepSearch: settings.deepSearch || undefined,
        page: pageParam,
        perPage: settings.perPage,
      }),
    getNextPageParam: (last, all) => (all.length < (last.pageCount ?? 0) ? all.length + 1 : undefined),
  });
  const children = useQueries({
    queries: expanded.map((e) => ({
      queryKey: ['useRedisChildKeys', brokerName, e.parent, e.key],
      queryFn: async () => {
        const answer = await redisApi.childKeys(brokerName, e.key, settings.sortOrder);
        return Array.isArray(answer) ? answer : (answer.items ?? []);
      },
    })),
  });
  const childOf = new Map(expanded.map((e, i) => [e.key, children[i]]));
  const rows = useMemo(() => {
    const out: TreeRow[] = [];
    const walk = (items: RedisKey[], depth: number, parent: string | null) => {
      for (const item of items) {
        out.push({ item, depth, parent });
        const c = childOf.get(fullName(item));
        if (c?.data) walk(c.data, depth + 1, fullName(item));
      }
    };
    walk(
      (top.data?.pages ?? []).flatMap((p) => p.items ?? []),
      0,
      null,
    );
    return out;
    // childOf is rebuilt from `children` each render
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [top.data, children.map((c) => c.dataUpdatedAt).join(','), expanded]);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setHeight(el.clientHeight));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const range = visibleRange(scrollTop, height, rows.length, ROW, OVERSCAN);
  useEffect(() => {
    const lastVisible = Math.ceil((scrollTop + height) / ROW);
    if (lastVisible >= rows.length - 5 && top.hasNextPage && !top.isFetchingNextPage) void top.fetchNextPage();
  }, [scrollTop, height, rows.length, top]);

  const value = useQuery({
    queryKey: ['useRedisValue', brokerName, fullName(selected)],
    queryFn: () => redisApi.value(brokerName, fullName(selected)),
    // A name shown with replacement characters would read another key.
    enabled: !!selected && !selected.binary,
  });

  const applySettings = (next: Settings) => {
    client.removeQueries({ queryKey: topKey, exact: true });
    setSettings(next);
    setScrollTop(0);
    box.current?.scrollTo({ top: 0 });
    setSettingsOpen(false);
  };
  const toggle = (row: TreeRow) => {
    const key = fullName(row.item);
    setExpanded((list) =>
      list.some((e) => e.key === key) ? list.filter((e) => e.key !== key) : [...list, { key, parent: row.parent }],
    );
  };
  const afterKeyChange = async (key: string) => {
    await client.invalidateQueries({ queryKey: ['useInfiniteRedisKeys', brokerName] });
    await refreshChildLists(client, brokerName, childListsAfterKeyChange(key));
  };
  const deleteKey = (item: RedisKey) =>
    confirm(t('redisArea.keys.deleteConfirm', { keyName: fullName(item) }), async () => {
      await redisApi.deleteKey(brokerName, fullName(item));
      toast.success(t('redisArea.toasts.keyDeleted'));
      setSelected(undefined);
      await afterKeyChange(fullName(item));
    });
  const addKey = async (k: AddKeyRequest) => {
    switch (k.type) {
      case 'List':
        await redisApi.addListValue(brokerName, k.name, k.value, valueExpiration(k.expiration));
        break;
      case 'Set':
      case 'Zset':
        await redisApi.addSetValue(brokerName, k.name, k.value, valueExpiration(k.expiration));
        break;
      case 'Hash':
        await redisApi.addMapValue(brokerName, k.name, k.field, k.value, valueExpiration(k.expiration));
        break;
      case 'Stream':
        await redisApi.createStream(brokerName, k.name);
        break;
      case 'String':
        await redisApi.addKey(brokerName, k.name, 'STRING', k.expiration, k.value === '' ? undefined : k.value);
        break;
      default:
        return;
    }
    toast.success(t('redisArea.toasts.keyCreated'));
    await afterKeyChange(k.name);
  };
  const v = value.data;
  const type = (v?.type ?? '').toUpperCase();
  const selectedName = fullName(selected);

  return (
    <div className="vorn-redis-keys">
      <PageHeading
        title={t('redisArea.keys.title')}
        breadcrumbs={brokerCrumbs(t, brokerName, redisPaths.broker(brokerName))}
      />
      <Flex className="vorn-redis-keys-body" gap={12}>
        <Flex vertical className="vorn-redis-tree-panel">
          <Flex gap={4} align="center" className="vorn-redis-tree-header">
            <AddressSearch name="q" />
            <Tooltip title={t('redisArea.keys.addKey')}>
              <Button
                icon={<PlusOutlined />}
                aria-label={t('redisArea.keys.addKey')}
                onClick={() => setKeyDialog('')}
              />
            </Tooltip>
            <Popover
              trigger="click"
              open={settingsOpen}
              onOpenChange={setSettingsOpen}
              content={<DisplaySettings value={settings} onApply={applySettings} />}
            >
              <Tooltip title={t('redisArea.keys.displaySettings')}>
                <Button icon={<SettingOutlined />} aria-label={t('redisArea.keys.displaySettings')} />
              </Tooltip>
            </Popover>
          </Flex>
          <div
            ref={box}
            className="vorn-redis-tree"
            data-testid="redis-tree"
            onScroll={(e) => setScrollTop((e.target as HTMLDivElement).scrollTop)}
          >
            <div style={{ height: rows.length * ROW + (top.isFetchingNextPage ? ROW : 0), position: 'relative' }}>
              {rows.slice(range.start, range.end).map((row, i) => {
                const index = range.start + i;
                const key = fullName(row.item);
                const open = expanded.some((e) => e.key === key);
                const loading = open && childOf.get(key)?.isFetching;
                const hasChildren = (row.item.childCount ?? 0) > 0;
                return (
                  <Flex
                    key={`${row.parent ?? ''}/${key}`}
                    align="center"
                    gap={4}
                    className={`vorn-redis-tree-item${selectedName === key ? ' is-selected' : ''}`}
                    data-testid="redis-tree-item"
                    style={{ top: index * ROW, height: ITEM_HEIGHT, paddingLeft: Math.min(84, row.depth * 12) }}
                    // A namespace is a folder: a click opens or closes it, and only a key opens.
                    onClick={() => (hasChildren ? toggle(row) : setSelected(row.item))}
                  >
                    {hasChildren ? (
                      <Button
                        size="small"
                        type="text"
                        aria-label={`expand ${key}`}
                        icon={loading ? <LoadingOutlined /> : open ? <DownOutlined /> : <RightOutlined />}
                        onClick={(e) => {
                          e.stopPropagation();
                          toggle(row);
                        }}
                      />
                    ) : (
                      <span style={{ width: 24 }} />
                    )}
                    <span className="vorn-redis-tree-label" title={key}>
                      {treeLabel(key, row.parent)}
                    </span>
                    {row.item.binary && (
                      <Tag color="orange" data-testid="redis-binary-key">
                        {t('redisArea.keys.binaryName')}
                      </Tag>
                    )}
                    {!hasChildren && !row.item.binary && hasPermission('canDeleteRedisBrokerKey') && (
                      <Button
                        size="small"
                        type="text"
                        danger
                        aria-label={`delete key ${key}`}
                        icon={<DeleteOutlined />}
                        onClick={(e) => {
                          e.stopPropagation();
                          deleteKey(row.item);
                        }}
                      />
                    )}
                  </Flex>
                );
              })}
              {top.isFetchingNextPage && (
                <Flex justify="center" style={{ position: 'absolute', top: rows.length * ROW, width: '100%' }}>
                  <Spin size="small" />
                </Flex>
              )}
            </div>
            {top.isLoading && <Spin />}
          </div>
        </Flex>
        <div className="vorn-redis-value">
          {!selected ? (
            <Empty
              description={
                <>
                  {t('redisArea.keys.choose')}
                  <br />
                  {t('redisArea.keys.details')}
                </>
              }
            />
          ) : selected.binary ? (
            <Alert
              type="warning"
              showIcon
              data-testid="redis-binary-key-note"
              message={t('redisArea.keys.binaryKey', { size: selected.byteSize ?? 0 })}
            />
          ) : value.isLoading ? (
            <Spin />
          ) : !v ? (
            <Empty description={t('redisArea.keys.noData')} />
          ) : (
            <Flex vertical gap={12}>
              <Flex align="center" gap={8} wrap>
                <Tag color="blue">{v.type}</Tag>
                <Typography.Text strong title={selectedName} data-testid="redis-key-name">
                  {shortKeyName(selectedName)}
                </Typography.Text>
                <HintButton
                  hint={t('redisArea.keys.copyName')}
                  size="small"
                  type="text"
                  icon={<CopyOutlined />}
                  onClick={() => void navigator.clipboard?.writeText(selectedName)}
                />
                <Typography.Text data-testid="redis-ttl">
                  {t('redisArea.keys.ttl')}:{' '}
                  {ttlText(ttlMillis(v.ttl), t('redisArea.ttl', { returnObjects: true }) as never)}
                </Typography.Text>
                <span style={{ flex: 1 }} />
                {type === 'STRING' && !v.binary && (
                  <Button onClick={() => setEditing(true)}>{t('redisArea.keys.editValue')}</Button>
                )}
                {(type === 'SET' || type === 'LIST' || type === 'HASH') && (
                  <Button onClick={() => setAdding(true)}>{t('redisArea.keys.addValue')}</Button>
                )}
                <Button onClick={() => setKeyDialog(`${selectedName}:`)}>{t('redisArea.keys.addKey')}</Button>
                {(selected.childCount ?? 0) === 0 && (
                  <Button danger onClick={() => deleteKey(selected)}>
                    {t('redisArea.keys.deleteKey')}
                  </Button>
                )}
              </Flex>
              {v.binary && (
                <Alert type="warning" showIcon message={t('redisArea.keys.binary', { size: v.byteSize ?? 0 })} />
              )}
              <ValueView
                brokerName={brokerName}
                keyName={selectedName}
                value={v}
                onDeleted={() => setSelected(undefined)}
              />
            </Flex>
          )}
        </div>
      </Flex>
      <AddKeyDialog
        open={keyDialog !== undefined}
        presetName={keyDialog ?? ''}
        onClose={() => setKeyDialog(undefined)}
        onConfirm={addKey}
      />
      <EditValueDialog
        open={editing}
        value={typeof v?.value === 'string' ? v.value : ''}
        onClose={() => setEditing(false)}
        onConfirm={async (text) => {
          void client.invalidateQueries({ queryKey: ['useRedisValue'] });
          await redisApi.updateValue(brokerName, selectedName, (v?.type ?? 'STRING').toUpperCase(), text);
          toast.success(t('redisArea.toasts.valueUpdated'));
          await client.invalidateQueries({ queryKey: ['useRedisValue'] });
        }}
      />
      <AddValueDialog
        open={adding}
        type={type}
        onClose={() => setAdding(false)}
        onConfirm={async ({ field, value: text }) => {
          const key = selectedName;
          if (type === 'SET') await redisApi.addSetValue(brokerName, key, text);
          else if (type === 'LIST') await redisApi.addListValue(brokerName, key, text);
          else await redisApi.addMapValue(brokerName, key, field, text);
          toast.success(t('redisArea.toasts.valueAdded'));
          await client.invalidateQueries({ queryKey: ['useRedisValue'] });
          await client.invalidateQueries({ queryKey: ['useInfiniteRedisKeys', brokerName] });
          await refreshChildLists(client, brokerName, childListsAfterValueAdd(selectedName));
        }}
      />
    </div>
  );
}
