// A stream broker's list screen: the heading with its breadcrumbs, the toolbar, the server-paged
// table and the list's own panels and dialogs below it; the read of a server-paged list, and of one
// that marks favorites;
// the favorites' star column and row menu entry; the row menu column.
import type { MenuProps } from 'antd';
import { useQuery } from '@tanstack/react-query';
import type { Key, ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { DataTable, type DataColumn } from '../common/DataTable';
import { PageHeading } from '../common/PageHeading';
import type { Page } from './api';
import type { Crumb } from './crumbs';
import {
  favoriteColumn,
  pagedRows,
  RowMenu,
  useFavoriteToggle,
  useListDefaults,
  useOnlyFavorites,
  type FavoriteRef,
} from './Parts';
import { listRequest } from './screenLogic';

export function ListScreen<T extends object>({
  title,
  breadcrumbs,
  maxBreadcrumbs,
  toolbar,
  list,
  rowKey,
  columns,
  children,
}: {
  title: ReactNode;
  breadcrumbs: Crumb[];
  maxBreadcrumbs?: number;
  toolbar: ReactNode;
  list: { data?: Page<T>; isFetching: boolean };
  rowKey: (row: T) => Key;
  columns: DataColumn<T>[];
  children?: ReactNode;
}) {
  return (
    <div className="vorn-broker-screen">
      <PageHeading title={title} breadcrumbs={breadcrumbs} maxBreadcrumbs={maxBreadcrumbs} />
      {toolbar}
      <DataTable<T> {...pagedRows(list)} rowKey={rowKey} columns={columns} />
      {children}
    </div>
  );
}

export type ListRequest<S, M> = S & ReturnType<typeof listRequest> & M;

// A list read with the paging and search of the address, cached under `cacheKey` and the request.
// `more` adds the list's own members of the address; `waitForPage` holds the read until the address
// has its page, else it is read again whenever the list is shown.
export function usePagedList<S extends object, T, M extends object = object>(
  cacheKey: string[],
  scope: S,
  read: (request: ListRequest<S, M>) => Promise<Page<T>>,
  options: { more?: (params: URLSearchParams) => M; waitForPage?: boolean } = {},
) {
  const params = useListDefaults();
  const request = { ...scope, ...listRequest(params), ...(options.more?.(params) ?? ({} as M)) };
  return useQuery({
    queryKey: [...cacheKey, request],
    queryFn: () => read(request),
    ...(options.waitForPage ? { enabled: params.has('page') } : { refetchOnMount: 'always' as const }),
  });
}

export type FavoriteListRequest<S, M> = ListRequest<S, M & { onlyFavorites?: boolean }>;

// A list whose rows carry their favorite mark, read with the paging and search of the address and
// the favorites switch; cached under "useFavoriteBroker", which a favorite's toggle refreshes.
// `more` adds the list's own members of the address; `waitForPage` holds the read until the address
// has its page.
export function useFavoriteList<S extends object, T, M extends object = object>(
  cacheName: string,
  scope: S,
  read: (request: FavoriteListRequest<S, M>) => Promise<Page<T>>,
  options: { more?: (params: URLSearchParams) => M; waitForPage?: boolean } = {},
) {
  const [onlyFavorites] = useOnlyFavorites();
  return usePagedList<S, T, M & { onlyFavorites?: boolean }>(['useFavoriteBroker', cacheName], scope, read, {
    ...options,
    more: (params) => ({ ...(options.more?.(params) ?? ({} as M)), onlyFavorites: onlyFavorites || undefined }),
  });
}

// The favorites of a list's rows: the star column and the row menu's entry, each toggling the
// row's favorite with its toast.
export function useFavoriteRows<T>(
  texts: { added: string; removed: string },
  isOn: (row: T) => boolean,
  ref: (row: T) => FavoriteRef,
) {
  const { t } = useTranslation();
  const toggle = useFavoriteToggle(texts);
  const set = (row: T, on: boolean) => void toggle(ref(row), on);
  return {
    column: favoriteColumn(isOn, set),
    menuItem: (row: T) =>
      isOn(row)
        ? { key: 'fav', label: t('brokerScreens.removeFavorite'), onClick: () => set(row, false) }
        : { key: 'fav', label: t('brokerScreens.addFavorite'), onClick: () => set(row, true) },
  };
}

// The last column of a list: the row menu, labelled "menu <name>".
export function menuColumn<T>(
  name: (row: T) => unknown,
  items: (row: T) => MenuProps['items'],
  width: number | string = 50,
): DataColumn<T> {
  return {
    id: 'menu',
    header: '',
    width,
    cell: (row) => <RowMenu label={`menu ${String(name(row))}`} items={items(row)} />,
  };
}
