// Small pieces of the broker screens: labelled-value sections, name/value tables with a search,
// the address search box, the favorite star, the delete dialog with its force checkbox and the
// row menu entry that opens it, and the row menu.
import { MoreOutlined, StarFilled, StarOutlined } from '@ant-design/icons';
import { Button, Checkbox, Dropdown, Flex, Input, Switch, Table, Tag, Typography, type MenuProps } from 'antd';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { runOperation } from './api';
import { useSettings } from '../../contexts/settings';
import { toast } from '../../lib/toast';
import { ConfirmDialog } from '../common/ConfirmDialog';
import { useOpenedState } from '../common/dialogState';
import { PageHeading } from '../common/PageHeading';
import { AddressSearch as CommonAddressSearch } from '../common/AddressSearch';
import { nameValueRows, withListDefaults } from './screenLogic';
import './brokerScreens.css';

export interface LabelledValue {
  label: ReactNode;
  value: ReactNode;
}

// Overview sections: each a card of label/value rows.
export function InfoSections({ sections }: { sections: LabelledValue[][] }) {
  return (
    <Flex wrap gap={16} className="vorn-info-sections">
      {sections.map((items, i) => (
        <div className="vorn-info-section" key={i}>
          {items.map((item, j) => (
            <Flex key={j} justify="space-between" gap={16} className="vorn-info-row">
              <Typography.Text type="secondary">{item.label}</Typography.Text>
              <span>{item.value}</span>
            </Flex>
          ))}
        </div>
      ))}
    </Flex>
  );
}

export const GrayTag = ({ children }: { children: ReactNode }) => <Tag>{children}</Tag>;

// Name/value rows of a flat object, filtered by a search box (case-sensitive) when asked.
export function NameValueTable({
  object,
  searchable,
  loading,
}: {
  object: unknown;
  searchable?: boolean;
  loading?: boolean;
}) {
  const { t } = useTranslation();
  const [search, setSearch] = useState('');
  const rows = nameValueRows(object, search);
  return (
    <Flex vertical gap={12}>
      {searchable && (
        <Input.Search
          allowClear
          placeholder={t('search')}
          aria-label={t('search')}
          style={{ maxWidth: 320 }}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      )}
      <Table
        size="small"
        rowKey="name"
        loading={loading}
        pagination={false}
        dataSource={rows}
        locale={{ emptyText: t('defaultTableEmptyMessage') }}
        columns={[
          { key: 'name', dataIndex: 'name', title: t('brokerScreens.name'), width: 500 },
          { key: 'value', dataIndex: 'value', title: t('brokerScreens.value') },
        ]}
      />
    </Flex>
  );
}

// Puts "page" and "perPage" into the address when it has neither.
export function useListDefaults() {
  const [params, setParams] = useSearchParams();
  useEffect(() => {
    const next = withListDefaults(params);
    if (next) setParams(next, { replace: true });
  }, [params, setParams]);
  return params;
}

// The broker screens' search box: the address member is written once typing settles.
export const AddressSearch = (props: { name?: string; placeholder?: string }) => (
  <CommonAddressSearch {...props} settle={400} style={{ maxWidth: 280 }} />
);

export interface FavoriteRef {
  brokerName: string;
  brokerType: string;
  type: string;
  resourceName: string;
  resourcePath?: string;
}

const run = (name: 'addFavorite' | 'deleteFavorite' | 'isFavorite', params: Record<string, unknown>) =>
  runOperation<unknown>(name, params);

// Adds or removes a favorite with its toasts and refreshes the lists that mark favorites.
export function useFavoriteToggle(texts: { added: string; removed: string }) {
  const client = useQueryClient();
  return async (ref: FavoriteRef, on: boolean) => {
    await run(on ? 'addFavorite' : 'deleteFavorite', { ...ref });
    toast.success(on ? texts.added : texts.removed);
    await client.invalidateQueries({ queryKey: ['useFavoriteBroker'] });
    await client.invalidateQueries({ queryKey: ['isFavorite'] });
  };
}

export function FavoriteStar({
  value,
  onToggle,
  label,
}: {
  value: boolean;
  onToggle: (next: boolean) => void;
  label?: string;
}) {
  return (
    <Button
      type="text"
      size="small"
      aria-label={label ?? 'favorite'}
      aria-pressed={value}
      icon={value ? <StarFilled style={{ color: '#faad14' }} /> : <StarOutlined />}
      onClick={(e) => {
        e.stopPropagation();
        onToggle(!value);
      }}
    />
  );
}

// The star of a page title: its state read with `isFavorite`.
export function PageFavorite({
  favorite,
  texts,
}: {
  favorite: FavoriteRef;
  texts: { added: string; removed: string };
}) {
  const toggle = useFavoriteToggle(texts);
  const state = useQuery({
    queryKey: ['isFavorite', favorite],
    queryFn: () => run('isFavorite', { ...favorite }),
    refetchOnMount: 'always',
  });
  const on = state.data === true || (state.data as { response?: boolean } | undefined)?.response === true;
  return <FavoriteStar value={on} onToggle={(next) => void toggle(favorite, next)} />;
}

// A delete dialog with a header, a text ending in the bold name, and, for a resource that still
// holds something, a warning checkbox that forces the deletion.
export function ForceDeleteDialog({
  open,
  header,
  text,
  name,
  warning,
  showWarning,
  onConfirm,
  onClose,
}: {
  open: boolean;
  header: string;
  text: string;
  name: string;
  warning: string;
  showWarning: boolean;
  onConfirm: (force: boolean) => Promise<unknown> | void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [force, setForce] = useOpenedState(open, false);
  return (
    <ConfirmDialog
      open={open}
      title={header}
      okText={t('action.confirm')}
      cancelText={t('action.cancel')}
      danger
      onClose={onClose}
      onConfirm={async () => onConfirm(force)}
    >
      <Typography.Paragraph>
        {text}
        <b>{name}</b>?
      </Typography.Paragraph>
      {showWarning && (
        <Checkbox checked={force} onChange={(e) => setForce(e.target.checked)}>
          {warning}
        </Checkbox>
      )}
    </ConfirmDialog>
  );
}

// A list's row menu entry "delete" with its ForceDeleteDialog (texts `delete`, `deleteHeader`,
// `deleteText` and `deleteWarning`): the row's name asked about, the warning box where the row
// still holds something; on confirming, the row is removed by its name and the box's state, the
// success toast shown and the lists refreshed.
export function useForceDelete<T extends { name?: string }>(
  texts: (k: 'delete' | 'deleteHeader' | 'deleteText' | 'deleteWarning') => string,
  holds: (row: T) => boolean,
  write: {
    remove: (name: string, force: boolean) => Promise<unknown>;
    success: string;
    refresh: () => Promise<unknown>;
  },
) {
  const [deleting, setDeleting] = useState<T | undefined>();
  return {
    menuItem: (row: T) => ({ key: 'delete', danger: true, label: texts('delete'), onClick: () => setDeleting(row) }),
    dialog: (
      <ForceDeleteDialog
        open={!!deleting}
        header={texts('deleteHeader')}
        text={texts('deleteText')}
        name={deleting?.name ?? ''}
        warning={texts('deleteWarning')}
        showWarning={deleting !== undefined && holds(deleting)}
        onClose={() => setDeleting(undefined)}
        onConfirm={async (force) => {
          await write.remove(deleting?.name ?? '', force);
          toast.success(write.success);
          await write.refresh();
        }}
      />
    ),
  };
}

// The row menu: a "more" button with a pop-up list.
export function RowMenu({ items, label = 'menu' }: { items: MenuProps['items']; label?: string }) {
  return (
    <Dropdown trigger={['click']} menu={{ items, onClick: ({ domEvent }) => domEvent.stopPropagation() }}>
      <Button
        type="text"
        size="small"
        aria-label={label}
        icon={<MoreOutlined />}
        onClick={(e) => e.stopPropagation()}
      />
    </Dropdown>
  );
}

// A confirmation whose text ends in a bold name and "?".
export function boldQuestion(text: string, name: string): ReactNode {
  return (
    <>
      {text}
      <b>{name}</b>?
    </>
  );
}

// The switch "Только избранные": saved in the search settings and kept in the address.
export function useOnlyFavorites() {
  const { searchSettings, updateSettings } = useSettings();
  const [params, setParams] = useSearchParams();
  const on =
    params.get('onlyFavorites') === 'true' || (!params.has('onlyFavorites') && searchSettings.onlyFavorites === true);
  const toggle = (next: boolean) => {
    void updateSettings({ searchSettings: { ...searchSettings, onlyFavorites: next } });
    setParams((p) => {
      const n = new URLSearchParams(p);
      if (next) n.set('onlyFavorites', 'true');
      else n.delete('onlyFavorites');
      n.set('page', '1');
      return n;
    });
  };
  return [on, toggle] as const;
}

export function FavoritesSwitch() {
  const { t } = useTranslation();
  const [on, set] = useOnlyFavorites();
  return (
    <Flex gap={8} align="center">
      <Switch checked={on} onChange={set} aria-label={t('brokerScreens.onlyFavorites')} />
      <Typography.Text>{t('brokerScreens.onlyFavorites')}</Typography.Text>
    </Flex>
  );
}

// The toolbar above a list of streams or groups: the search boxes, the favorites switch and, at
// the right, the list's own action.
export function ListToolbar({
  searches = [{}],
  action,
}: {
  searches?: { name?: string; placeholder?: string }[];
  action?: ReactNode;
}) {
  return (
    <Flex gap={12} align="center" wrap className="vorn-list-toolbar">
      {searches.map((s) => (
        <AddressSearch key={s.name ?? ''} {...s} />
      ))}
      <FavoritesSwitch />
      <span style={{ flex: 1 }} />
      {action}
    </Flex>
  );
}

// The table members of a list the server pages: its rows, its page count, and the loading mark
// while the first answer is awaited.
export function pagedRows<T>(list: { data?: { items?: T[]; pageCount?: number }; isFetching: boolean }) {
  return {
    serverSide: true,
    rows: list.data?.items ?? [],
    pageCount: list.data?.pageCount,
    loading: list.isFetching && !list.data,
  } as const;
}

// The heading of a stream's or group's page: its title with the favorite star, the breadcrumbs and
// the button that opens the send panel.
export function FavoriteHeading({
  title,
  favorite,
  texts,
  breadcrumbs,
  onSend,
}: {
  title: string;
  favorite: FavoriteRef;
  texts: { added: string; removed: string };
  breadcrumbs: { title: string; href?: string }[];
  onSend: () => void;
}) {
  const { t } = useTranslation();
  return (
    <PageHeading
      title={
        <Flex align="center" gap={4}>
          {title}
          <PageFavorite favorite={favorite} texts={texts} />
        </Flex>
      }
      maxBreadcrumbs={breadcrumbs.length}
      breadcrumbs={breadcrumbs}
      right={
        <Button type="primary" onClick={onSend}>
          {t('brokerScreens.sendMessage')}
        </Button>
      }
    />
  );
}

// The favorite column of a list: a 1 px star that is not sorted.
export function favoriteColumn<T>(isOn: (row: T) => boolean, toggle: (row: T, on: boolean) => void) {
  return {
    id: 'favorite',
    header: '',
    width: 1,
    sortable: false,
    cell: (row: T) => <FavoriteStar value={isOn(row)} onToggle={(on) => toggle(row, on)} />,
  };
}

// The values of a form in a side panel, reset to their start each time the panel opens; `opened`
// counts the openings, `submit` runs the request while the buttons wait.
export function usePanelForm<V>(open: boolean, start: () => V) {
  const [values, setValues] = useState<V>(start);
  const [initial, setInitial] = useState<V>(start);
  const [opened, setOpened] = useState(0);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!open) return;
    const v = start();
    setValues(v);
    setInitial(v);
    setOpened((n) => n + 1);
    // reset to the start each time the panel opens
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  const submit = async (run: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await run();
    } finally {
      setBusy(false);
    }
  };
  return {
    values,
    setValues,
    initial,
    opened,
    busy,
    changed: JSON.stringify(values) !== JSON.stringify(initial),
    submit,
  };
}
