// The frame of the four etcd lists: page defaults in the address, title and breadcrumbs, the
// search bar with the creation button, the selectable server-paged table with its row menu, the
// pager with the bulk delete, and the side panel of the list's form.
import { DeleteOutlined, EditOutlined, PlusOutlined } from '@ant-design/icons';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Badge, Button, Flex, Spin, Typography } from 'antd';
import { Suspense, useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams, useSearchParams } from 'react-router';
import { AddressSearch } from '../../../components/common/AddressSearch';
import { DataTable, type DataColumn } from '../../../components/common/DataTable';
import { PageHeading } from '../../../components/common/PageHeading';
import { Pager } from '../../../components/common/Pager';
import { RowMenu } from '../../../components/common/RowMenu';
import { SideDrawer } from '../../../components/common/SideDrawer';
import { useConfirm } from '../../../contexts/confirm';
import { toast } from '../../../lib/toast';
import type { ListArgs, Page } from './etcdApi';
import { selectedNames } from './etcdLogic';
import { brokerCrumbs } from '../../../components/BrokerScreens/crumbs';

export function useEtcdBroker() {
  return useParams().etcdBrokerName ?? '';
}

// A change of a list: the list refetched when it starts and again on success, with its toast.
export function useEtcdChange<V>(
  prefix: string,
  fn: (v: V) => Promise<unknown>,
  success: string,
  after?: (v: V) => void,
) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: fn,
    onMutate: () => client.invalidateQueries({ queryKey: [prefix] }),
    onSuccess: async (_d, v) => {
      toast.success(success);
      await client.invalidateQueries({ queryKey: [prefix] });
      after?.(v);
    },
  });
}

export interface PanelState<T> {
  open: boolean;
  row?: T;
}

export type EtcdArea = 'keys' | 'observers' | 'roles' | 'users';

// The cached list of each area.
export const LIST_QUERIES: Record<EtcdArea, string> = {
  keys: 'useEtcdBrokerKeys',
  observers: 'useGetEtcdBrokerObservers',
  roles: 'useGetEtcdBrokerRoles',
  users: 'useGetEtcdBrokerUsers',
};

// The submit of a list's form: creation or update, its toast, then the form's own ending.
export function useEtcdSave<V>(
  area: EtcdArea,
  editing: boolean,
  create: (brokerName: string, v: V) => Promise<unknown>,
  update: (brokerName: string, v: V) => Promise<unknown>,
  after: () => void,
) {
  const { t } = useTranslation();
  const brokerName = useEtcdBroker();
  return useEtcdChange(
    LIST_QUERIES[area],
    (v: V) => (editing ? update(brokerName, v) : create(brokerName, v)),
    t(`etcdArea.${area}.${editing ? 'updated' : 'added'}`),
    after,
  );
}

// The side panel of a list's form: its title, cancel and submit buttons follow the list and
// whether a row is edited.
export function EtcdPanel({
  area,
  editing,
  open,
  size,
  okDisabled,
  onOk,
  onClose,
  children,
}: {
  area: EtcdArea;
  editing: boolean;
  open: boolean;
  size: number;
  okDisabled: boolean;
  onOk: () => void;
  onClose: () => void;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <SideDrawer
      open={open}
      size={size}
      title={t(`etcdArea.${area}.${editing ? 'editTitle' : 'addTitle'}`)}
      closeText={t('etcdArea.cancel')}
      okText={editing ? t('etcdArea.update') : t('etcdArea.add')}
      okDisabled={okDisabled}
      onOk={onOk}
      onClose={onClose}
    >
      {children}
    </SideDrawer>
  );
}

export function EtcdList<T extends object>({
  area,
  nameParam,
  namesParam,
  fetch,
  needsPerPage,
  name,
  columns,
  remove,
  removeMany,
  panel,
}: {
  area: EtcdArea;
  // the names of the confirmation texts' parameters
  nameParam: string;
  namesParam: string;
  fetch: (args: ListArgs) => Promise<Page<T>>;
  needsPerPage?: boolean;
  name: (row: T) => string | undefined;
  columns: DataColumn<T>[];
  remove: (name: string) => Promise<unknown>;
  removeMany: (names: string[]) => Promise<unknown>;
  panel: (state: PanelState<T>, close: () => void) => ReactNode;
}) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const brokerName = useEtcdBroker();
  const queryName = LIST_QUERIES[area];
  const [params, setParams] = useSearchParams();
  const [selected, setSelected] = useState<T[]>([]);
  const [state, setState] = useState<PanelState<T>>({ open: false });
  const pageText = params.get('page');
  const perPageText = params.get('perPage');
  useEffect(() => {
    if (pageText && perPageText) return;
    setParams(
      (p) => {
        const next = new URLSearchParams(p);
        if (!next.get('perPage')) next.set('perPage', '10');
        if (!next.get('page')) next.set('page', '1');
        return next;
      },
      { replace: true },
    );
  }, [pageText, perPageText, setParams]);
  const page = Number(pageText ?? 1);
  const perPage = Number(perPageText ?? 10);
  const search = params.get('search') || undefined;
  const key =
    queryName === 'useGetEtcdBrokerRoles'
      ? [queryName, brokerName, perPage, page, search]
      : queryName === 'useGetEtcdBrokerUsers'
        ? [queryName, brokerName, undefined, page, perPage, search]
        : [queryName, brokerName, page, perPage, search];
  const list = useQuery({
    queryKey: key,
    queryFn: () => fetch({ brokerName, page, perPage, search }),
    enabled: !!pageText && (!needsPerPage || !!perPageText),
  });
  const text = (key: string, params?: Record<string, string>) => t(`etcdArea.${area}.${key}`, params);
  const removeOne = useEtcdChange(queryName, remove, text('deleted'));
  const removeSelected = useEtcdChange(queryName, removeMany, text('bulkDeleted'), () => setSelected([]));
  const names = selectedNames(selected, name);
  return (
    <div className="vorn-screen">
      <PageHeading title={text('title')} breadcrumbs={brokerCrumbs(t, brokerName)} />
      <Flex justify="space-between" align="center" gap={8} className="vorn-list-toolbar">
        <Flex gap={8} align="center">
          <Typography.Text>{t('etcdArea.search')}</Typography.Text>
          <AddressSearch placeholder={t('etcdArea.enterValue')} label={t('etcdArea.search')} />
        </Flex>
        <Button type="primary" icon={<PlusOutlined />} onClick={() => setState({ open: true })}>
          {text('create')}
        </Button>
      </Flex>
      <Suspense fallback={<Spin />}>
        <DataTable<T>
          serverSide
          selectable
          rows={list.data?.items ?? []}
          pageCount={1}
          loading={list.isFetching}
          rowKey={(r) => name(r) ?? JSON.stringify(r)}
          selectedCount={selected.length}
          onSelectionChange={setSelected}
          columns={[
            ...columns,
            {
              id: 'menu',
              header: '',
              width: '5%',
              cell: (r) => (
                <RowMenu
                  items={[
                    {
                      key: 'edit',
                      label: t('etcdArea.edit'),
                      icon: <EditOutlined />,
                      onClick: () => setState({ open: true, row: r }),
                    },
                    {
                      key: 'delete',
                      label: t('etcdArea.remove'),
                      icon: <DeleteOutlined />,
                      danger: true,
                      onClick: () =>
                        confirm(text('deleteConfirm', { [nameParam]: name(r) ?? '' }), () =>
                          removeOne.mutateAsync(name(r) ?? '').catch(() => undefined),
                        ),
                    },
                  ]}
                />
              ),
            },
          ]}
        />
      </Suspense>
      <Flex justify="space-between" align="center" wrap gap={8}>
        <Pager pageCount={list.data?.pageCount ?? 1} defaultPageSize={10} />
        {selected.length > 0 && (
          <Button
            type="link"
            danger
            icon={<DeleteOutlined />}
            onClick={() =>
              confirm(text('bulkConfirm', { [namesParam]: names.join(', ') }), () =>
                removeSelected.mutateAsync(names).catch(() => undefined),
              )
            }
          >
            {t('etcdArea.remove')} <Badge count={selected.length} />
          </Button>
        )}
      </Flex>
      {panel(state, () => setState((s) => ({ ...s, open: false })))}
    </div>
  );
}
