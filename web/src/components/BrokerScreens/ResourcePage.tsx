// The page of one stream or group of a stream broker and its messages tab: the heading with the
// favorite star and the send button, the tabs bound to the address (the templates tab last), the
// send panel opened empty or with a template; the message table with its filter bar, column
// settings, row menu, expanded message view and the shared message opened on entry.
import { Flex, Tabs, type MenuProps } from 'antd';
import { useQuery } from '@tanstack/react-query';
import { useState, type Key, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router';
import type { TemplateRecord } from '../../lib/api/endpoints';
import { DataTable, type DataColumn } from '../common/DataTable';
import { FrameErrorBoundary } from '../common/ErrorBoundary';
import type { TemplateTarget } from '../common/TemplateBar';
import type { Page } from './api';
import type { Crumb } from './crumbs';
import { menuColumn } from './ListScreen';
import {
  ColumnSettingsButton,
  MessageDetails,
  MessageFilterBar,
  useAddAsTemplate,
  useMessageColumns,
  type SortSettingsKey,
} from './Messages';
import { FavoriteHeading, type FavoriteRef } from './Parts';
import { SharedMessageModal } from './SharedMessage';
import { CodeViewer } from '../common/CodeEditor/CodeEditor';
import { MessageTemplatesTab } from './TemplatesTab';

export interface ResourceTab {
  key: string;
  label: string;
  children: ReactNode;
  // Kept inside an error frame of its own, so that a failing view leaves the page standing.
  guarded?: boolean;
}

export function ResourcePage({
  title,
  favorite,
  texts,
  breadcrumbs,
  base,
  tabs,
  templates: { label, ...target },
  sendPanel,
}: {
  title: string;
  favorite: FavoriteRef;
  texts: { added: string; removed: string };
  breadcrumbs: Crumb[];
  // The page's address; a tab's is this and the tab's key.
  base: string;
  // The tabs before the templates tab.
  tabs: ResourceTab[];
  // The templates tab's label and its templates' stream or group; using one opens the send panel.
  templates: { label: string } & Omit<Parameters<typeof MessageTemplatesTab>[0], 'brokerName' | 'onUse'>;
  sendPanel: (open: boolean, template: TemplateRecord | undefined, close: () => void) => ReactNode;
}) {
  const navigate = useNavigate();
  const { tab = 'messages' } = useParams();
  const [sending, setSending] = useState(false);
  const [template, setTemplate] = useState<TemplateRecord | undefined>();
  const open = (tpl: TemplateRecord | undefined) => {
    setTemplate(tpl);
    setSending(true);
  };
  const templatesTab: ResourceTab = {
    key: 'templates',
    label,
    children: <MessageTemplatesTab brokerName={favorite.brokerName} {...target} onUse={open} />,
  };
  const items = [...tabs, templatesTab].map(({ guarded, ...item }) =>
    guarded ? { ...item, children: <FrameErrorBoundary>{item.children}</FrameErrorBoundary> } : item,
  );
  const active = items.some((i) => i.key === tab) ? tab : 'messages';
  return (
    <div className="vorn-broker-screen">
      <FavoriteHeading
        title={title}
        favorite={favorite}
        texts={texts}
        breadcrumbs={breadcrumbs}
        onSend={() => open(undefined)}
      />
      <Tabs activeKey={active} onChange={(key) => navigate(`${base}/${key}`)} destroyOnHidden items={items} />
      {sendPanel(sending, template, () => setSending(false))}
    </div>
  );
}

export interface MessageView {
  payload: string | undefined;
  headers: Record<string, string> | undefined;
  // The template body of a message that can become one unchanged.
  template?: Record<string, unknown>;
  side: { label: ReactNode; value: ReactNode }[];
}

// The read of a message table, cached under "useFavoriteBroker" (which a favorite's toggle
// refreshes) and held until the address has its page size and order.
export function useMessagesRead<Q, T>(
  cacheName: string,
  params: URLSearchParams,
  request: Q,
  read: (request: Q) => Promise<T>,
) {
  return useQuery({
    queryKey: ['useFavoriteBroker', cacheName, 'messages', request],
    queryFn: () => read(request),
    enabled: params.has('perPage') && !!params.get('orderBy'),
  });
}

export function MessagesPane<M extends object, R extends Record<string, string>>({
  tableKind,
  settingsKey,
  sizes,
  target,
  shared,
  list,
  pageCount,
  rowKey,
  columns,
  menu,
  view,
  footer,
}: {
  // The table's kind in the user's table settings.
  tableKind: string;
  settingsKey: SortSettingsKey;
  // Whether the extended filter offers sizes besides dates.
  sizes: boolean;
  target: TemplateTarget;
  shared: { cacheKey: string; matches: (ref: Record<string, string>) => ref is R; load: (ref: R) => Promise<unknown> };
  list: { data?: Page<M>; isFetching: boolean };
  // The page count where the list has a pager of its own.
  pageCount?: number;
  rowKey: (m: M) => Key;
  // The columns the user may hide or widen; the row menu comes last.
  columns: DataColumn<M>[];
  menu: {
    name: (m: M) => unknown;
    items: (m: M, addAsTemplate: (body: Record<string, unknown>) => void) => MenuProps['items'];
  };
  view: (m: M) => MessageView;
  footer?: ReactNode;
}) {
  const { t } = useTranslation();
  const rows = list.data?.items ?? [];
  const [addAsTemplate, addAsTemplateModal] = useAddAsTemplate(target);
  const shown = useMessageColumns(tableKind, [...columns, menuColumn(menu.name, (m) => menu.items(m, addAsTemplate))]);
  return (
    <Flex vertical gap={12}>
      {addAsTemplateModal}
      <SharedMessageModal
        cacheKey={shared.cacheKey}
        matches={shared.matches}
        load={shared.load}
        title={t('brokerScreens.sharedMessage')}
        width={720}
        body={(message) => <CodeViewer value={JSON.stringify(message ?? {}, null, 2)} minLines={10} height={320} />}
      />
      <MessageFilterBar
        settingsKey={settingsKey}
        sizes={sizes}
        messages={rows}
        loading={list.isFetching}
        tableSettings={
          <ColumnSettingsButton
            kind={tableKind}
            columns={columns.map((c) => ({ id: c.id, label: String(c.header) }))}
            hint={t('brokerScreens.messageTableSettings')}
          />
        }
      />
      <DataTable<M>
        serverSide
        rows={rows}
        pageCount={pageCount ?? list.data?.pageCount}
        loading={list.isFetching && !list.data}
        rowKey={rowKey}
        renderExpanded={(m) => {
          const v = view(m);
          return (
            <MessageDetails
              payload={v.payload}
              headers={v.headers}
              template={v.template && { target, body: v.template }}
              side={v.side}
            />
          );
        }}
        columns={shown.columns}
        resize={shown.resize}
      />
      {footer}
    </Flex>
  );
}
