// The messages tab of a queue, shared by the RabbitMQ and Artemis areas: the sort order saved
// in the user's search settings and kept in the address, the search box, the extended filter,
// the message table with its column settings, expandable rows and row menu, the share dialog
// and the shared-message modal.
import { Button, Flex, Input, Modal, Select, Tag } from 'antd';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { DataTable, type DataColumn } from '../common/DataTable';
import type { TemplateTarget } from '../common/TemplateBar';
import { useFeature } from '../../lib/features';
import { useEndpointQuery } from '../../lib/api/queryClient';
import { run, useWrite } from './queueApi';
import { RowMenu, SearchBox } from './QueueParts';
import { ExtendedFilter, FilterToggle, QUEUE_FILTER, saveText, SortSelect } from './MessageFilter';
import { AddAsTemplateModal, MessageView, type ViewTab } from './QueueMessages';
import {
  ColumnSettingsButton,
  copyAndSaveItems,
  useMessageColumns,
  useSavedOrder,
  type OrderSettingsKey,
} from './Messages';
import { SharedMessageModal } from './SharedMessage';

export interface MessageShape<M> {
  tabs: (m: M) => ViewTab[];
  side: (m: M) => { label: string; value: ReactNode }[];
  // The message as a template; none for one that cannot be sent back as shown (bytes not UTF-8).
  template: (m: M) => Record<string, unknown> | undefined;
  shareQuery: (m: M) => Record<string, string>;
}

function ShareMessageModal({ link, onClose }: { link?: string; onClose: () => void }) {
  const { t } = useTranslation();
  const users = useEndpointQuery('getAllUsers', [undefined], { enabled: link !== undefined });
  const [picked, setPicked] = useState<number[]>([]);
  const [comment, setComment] = useState('');
  const share = useWrite(
    () =>
      run('shareMessage', { body: { link, comment: comment || undefined, userDtos: picked.map((id) => ({ id })) } }),
    { success: t('messageScreens.shared'), onSuccess: onClose },
  );
  return (
    <Modal
      open={link !== undefined}
      title={t('messageScreens.share')}
      okText={t('action.confirm')}
      cancelText={t('action.cancel')}
      okButtonProps={{ disabled: picked.length === 0 || share.isPending }}
      onOk={() => share.mutate(undefined)}
      onCancel={onClose}
      destroyOnHidden
    >
      <Flex vertical gap={8}>
        <Input readOnly value={link} aria-label="link" />
        <Select
          mode="multiple"
          aria-label={t('common.users')}
          placeholder={t('common.users')}
          value={picked}
          onChange={setPicked}
          options={(users.data ?? []).map((u) => ({ value: Number(u.id), label: u.login ?? String(u.id) }))}
        />
        <Input.TextArea rows={2} value={comment} onChange={(e) => setComment(e.target.value)} />
      </Flex>
    </Modal>
  );
}

export interface MessagesTabProps<M extends object> {
  tableKind: string;
  // The kind's search settings, which keep its message order.
  orderSettings: OrderSettingsKey;
  extraDefaults?: Record<string, string | undefined>;
  data: { rows: M[]; pageCount?: number; loading: boolean; fetching: boolean };
  columns: (DataColumn<M> & { header: string })[];
  rowKey: (m: M) => string;
  shape: MessageShape<M>;
  target: TemplateTarget;
  fileName: string;
  sharedKind: string;
  loadShared: (id: string) => Promise<M>;
  sharedMatches: (stored: Record<string, string>) => boolean;
  barExtra?: ReactNode;
  filterExtra?: ReactNode;
  // Filters in effect that the folded filter panel would hide, named on the bar.
  activeFilters?: string[];
  // What the reader should know about the read (shown above the table).
  notices?: ReactNode;
  onApply?: (p: URLSearchParams) => URLSearchParams;
  onClear?: (p: URLSearchParams) => URLSearchParams;
}

export function MessagesTab<M extends object>(p: MessagesTabProps<M>) {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const canShare = useFeature('broker.shareMessage');
  const [filterOpen, setFilterOpen] = useState(false);
  const [template, setTemplate] = useState<Record<string, unknown>>();
  const [shareLink, setShareLink] = useState<string>();
  const [order, saveOrder] = useSavedOrder(p.orderSettings);

  // Entry: page, perPage and the order (and the area's own keys) written when missing.
  const defaults = { perPage: '20', page: '1', orderBy: order, ...(p.extraDefaults ?? {}) };
  const defaultsText = JSON.stringify(defaults);
  useEffect(() => {
    setParams(
      (cur) => {
        let changed = false;
        const next = new URLSearchParams(cur);
        for (const [k, v] of Object.entries(defaults)) {
          if (v !== undefined && !next.get(k)) {
            next.set(k, v);
            changed = true;
          }
        }
        return changed ? next : cur;
      },
      { replace: true },
    );
    // compared by their text
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [defaultsText, setParams]);

  const data = p.data;

  const link = (m: M) => {
    const q = new URLSearchParams(p.shape.shareQuery(m));
    return `${window.location.origin}/sharedMessage?${q.toString()}`;
  };
  const shown = useMessageColumns<M>(p.tableKind, [
    ...p.columns,
    {
      id: 'menu',
      header: '',
      width: 50,
      sortable: false,
      cell: (m) => (
        <RowMenu
          actions={[
            ...(p.shape.template(m)
              ? [
                  {
                    key: 'template',
                    label: t('messageScreens.addAsTemplate'),
                    onClick: () => setTemplate(p.shape.template(m)),
                  },
                ]
              : []),
            ...(canShare
              ? [{ key: 'share', label: t('messageScreens.share'), onClick: () => setShareLink(link(m)) }]
              : []),
            ...copyAndSaveItems(m, t, t('messageScreens.copy'), p.fileName, {
              copied: t('messageScreens.linkCopied'),
              save: t('messageScreens.saveFile'),
            }),
          ]}
        />
      ),
    },
  ]);
  const view = (m: M) => (
    <MessageView
      tabs={p.shape.tabs(m)}
      side={p.shape.side(m)}
      onAddTemplate={p.shape.template(m) ? () => setTemplate(p.shape.template(m)) : undefined}
    />
  );
  return (
    <Flex vertical gap={8}>
      <Flex gap={12} align="center" wrap>
        <label>
          {t('search')} <SearchBox placeholder={t('queueScreens.enterValue')} width={240} />
        </label>
        <SortSelect
          look={QUEUE_FILTER}
          value={params.get('orderBy') ?? order}
          onChange={(v) => {
            saveOrder(v);
            setParams((cur) => {
              const next = new URLSearchParams(cur);
              next.set('orderBy', v);
              return next;
            });
          }}
        />
        {p.barExtra}
        <FilterToggle look={QUEUE_FILTER} open={filterOpen} onClick={() => setFilterOpen(!filterOpen)} />
        {(p.activeFilters ?? []).map((f) => (
          <Tag key={f} color="blue" data-testid="active-filter">
            {f}
          </Tag>
        ))}
        <span style={{ flex: 1 }} />
        <ColumnSettingsButton
          kind={p.tableKind}
          columns={p.columns.map((c) => ({ id: c.id, label: c.header }))}
          hint={t('messageScreens.tableSettings')}
          titled
        />
      </Flex>
      {filterOpen && (
        <ExtendedFilter
          look={QUEUE_FILTER}
          loading={data.fetching}
          extra={p.filterExtra}
          onApply={p.onApply}
          onClear={p.onClear}
          onDownload={() => saveText('messages.json', JSON.stringify(data.rows, null, 2))}
        />
      )}
      {p.notices}
      <DataTable<M>
        serverSide
        rows={data.rows}
        pageCount={data.pageCount}
        loading={data.loading || data.fetching}
        rowKey={p.rowKey}
        columns={shown.columns}
        resize={shown.resize}
        renderExpanded={view}
      />
      <AddAsTemplateModal target={p.target} body={template} onClose={() => setTemplate(undefined)} />
      <ShareMessageModal link={shareLink} onClose={() => setShareLink(undefined)} />
      <SharedMessageModal<Record<string, string>, M>
        cacheKey={`sharedMessage ${p.tableKind}`}
        matches={(stored): stored is Record<string, string> => !!stored.id && p.sharedMatches(stored)}
        load={(stored) => p.loadShared(stored.id)}
        title={p.sharedKind}
        width={900}
        body={(m) => m && view(m)}
        opensLoaded
      />
    </Flex>
  );
}

export function ReloadButton({ loading, onClick }: { loading: boolean; onClick: () => void }) {
  const { t } = useTranslation();
  return (
    <Button
      aria-label={t('messageScreens.reload')}
      title={t('messageScreens.reload')}
      loading={loading}
      disabled={loading}
      onClick={onClick}
    >
      {t('messageScreens.reload')}
    </Button>
  );
}
