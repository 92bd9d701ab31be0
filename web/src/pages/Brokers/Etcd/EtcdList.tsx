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
import { useConfirm } from '../../../contexts/confirm';
import { toast } from '../../../lib/toast';
import { paths } from '../../../routes/paths';
import type { ListArgs, Page } from './etcdApi';
import { selectedNames } from './etcdLogic';

export function useEtcdBroker() {
  return useParams().etcdBrokerName ?? '';
}

// A change of a list: the list refetched when it starts and again on success, with its toast.
export function useEtcdChange<V>(prefix: string, fn: (v: V) => Promise<unknown>, success: string, after?: (v: V) => void) {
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

export function EtcdList<T extends object>({
  title,
  createLabel,
  queryName,
  fetch,
  needsPerPage,
  name,
  columns,
  deleteOne,
  deleteMany,
  panel,
}: {
  title: string;
  createLabel: string;
  queryName: string;
  fetch: (args: ListArgs) => Promise<Page<T>>;
  needsPerPage?: boolean;
  name: (row: T) => string | undefined;
  columns: DataColumn<T>[];
  deleteOne: { confirm: (name: string) => string; run: (name: string) => Promise<unknown>; success: string };
  deleteMany: { confirm: (names: string) => string; run: (names: string[]) => Promise<unknown>; success: string };
  panel: (state: PanelState<T>, close: () => void) => ReactNode;
}) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const brokerName = useEtcdBroker();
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
  const removeOne = useEtcdChange(queryName, deleteOne.run, deleteOne.success);
  const removeMany = useEtcdChange(queryName, deleteMany.run, deleteMany.success, () => setSelected([]));
  const names = selectedNames(selected, name);
  return (
    <div className="vorn-screen">
      <PageHeading
        title={title}
        breadcrumbs={[
          { title: t('etcdArea.brokers'), href: paths.brokers() },
          { title: `${t('etcdArea.broker')} ${brokerName}` },
        ]}
      />
      <Flex justify="space-between" align="center" gap={8} className="vorn-list-toolbar">
        <Flex gap={8} align="center">
          <Typography.Text>{t('etcdArea.search')}</Typography.Text>
          <AddressSearch placeholder={t('etcdArea.enterValue')} label={t('etcdArea.search')} />
        </Flex>
        <Button type="primary" icon={<PlusOutlined />} onClick={() => setState({ open: true })}>
          {createLabel}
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
                        confirm(deleteOne.confirm(name(r) ?? ''), () =>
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
              confirm(deleteMany.confirm(names.join(', ')), () =>
                removeMany.mutateAsync(names).catch(() => undefined),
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
