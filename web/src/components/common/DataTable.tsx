// The data table of lists: paging, sorting and selection bound to the address query.
import { Spin, Table, type TableColumnType } from 'antd';
import {
  useEffect,
  useMemo,
  useState,
  type CSSProperties,
  type Key,
  type ReactNode,
  type ThHTMLAttributes,
} from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { PagerView } from './Pager';
import { ResizableTitle, type ResizeHandlers } from './ResizableColumns';
import {
  pageCount as countPages,
  pageRows,
  readTableQuery,
  sortRows,
  TABLE_PAGE_SIZES,
  writeTableQuery,
} from './tableState';

// A column kept at the table's right edge while the table scrolls sideways, with the component
// library's own look of a fixed column: the row menu column ("menu") of every data table.
export const FIXED_END = 'ant-table-cell-fix ant-table-cell-fix-end ant-table-cell-fix-end-shadow';
export const FIXED_END_STYLE = { insetInlineEnd: 0, '--z-offset': 5, '--z-offset-reverse': 1 } as CSSProperties;
const MENU_COLUMN = 'menu';

export interface DataColumn<T> {
  id: string;
  header: ReactNode;
  cell?: (row: T) => ReactNode;
  value?: (row: T) => unknown;
  width?: number | string;
  minWidth?: number; // px, the least width a resizable column is dragged to
  align?: 'left' | 'right' | 'center';
  sortable?: boolean;
}

export interface DataTableProps<T> {
  rows: T[];
  columns: DataColumn<T>[];
  rowKey: (row: T) => Key;
  pageCount?: number;
  renderExpanded?: (row: T) => ReactNode;
  isExpandable?: (row: T) => boolean;
  batchActions?: (selected: T[], reset: () => void) => ReactNode;
  emptyText?: ReactNode;
  loading?: boolean;
  isBold?: (row: T) => boolean;
  onRowClick?: (row: T) => void;
  onRowDoubleClick?: (row: T) => void;
  onExpand?: (row: T, expanded: boolean) => void;
  onSelectionChange?: (selected: T[]) => void;
  serverSide?: boolean;
  sortable?: boolean;
  selectable?: boolean;
  selectedCount?: number;
  alwaysShowPager?: boolean;
  showPageSizes?: boolean;
  // Columns resizable by dragging their header's edge: the drag handlers of a column, none for a
  // column of fixed width.
  resize?: (columnId: string) => ResizeHandlers | undefined;
}

export function DataTable<T extends object>(props: DataTableProps<T>) {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const query = readTableQuery(params);
  const [selected, setSelected] = useState<Key[]>([]);
  const [expanded, setExpanded] = useState<Key[]>([]);
  const queryText = params.toString();

  // The selection is cleared when the address query changes and when the caller reports none.
  useEffect(() => setSelected([]), [queryText]);
  useEffect(() => {
    if (props.selectedCount === 0) setSelected([]);
  }, [props.selectedCount]);
  useEffect(() => setExpanded([]), [query.page]);

  const valueOf = (row: T, column: string) => {
    const col = props.columns.find((c) => c.id === column);
    return col?.value ? col.value(row) : (row as Record<string, unknown>)[column];
  };
  const shown = useMemo(() => {
    if (props.serverSide) return props.rows;
    const sorted = props.sortable ? sortRows(props.rows, query.sortBy, query.sortDirection, valueOf) : props.rows;
    return pageRows(sorted, query.page, query.perPage);
    // valueOf depends only on columns
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [
    props.rows,
    props.serverSide,
    props.sortable,
    props.columns,
    query.page,
    query.perPage,
    query.sortBy,
    query.sortDirection,
  ]);
  const pages = props.serverSide ? (props.pageCount ?? 1) : countPages(props.rows.length, query.perPage);

  const columns: TableColumnType<T>[] = props.columns.map((c) => ({
    key: c.id,
    dataIndex: c.id,
    title: c.header,
    width: c.width,
    align: c.align,
    ...(c.id === MENU_COLUMN
      ? {
          className: FIXED_END,
          onCell: () => ({ style: FIXED_END_STYLE }),
          onHeaderCell: () => ({ style: FIXED_END_STYLE }),
        }
      : props.resize
        ? { onHeaderCell: () => (props.resize!(c.id) ?? {}) as ThHTMLAttributes<HTMLTableCellElement> }
        : {}),
    render: (_: unknown, row: T) => (c.cell ? c.cell(row) : String((row as Record<string, unknown>)[c.id] ?? '')),
    sorter: props.sortable && c.sortable !== false,
    sortOrder:
      query.sortBy === c.id
        ? query.sortDirection === 'ASC'
          ? 'ascend'
          : query.sortDirection === 'DESC'
            ? 'descend'
            : null
        : null,
  }));

  const selectedRows = props.rows.filter((r) => selected.includes(props.rowKey(r)));
  const reset = () => setSelected([]);

  return (
    <div className={props.resize ? 'vorn-data-table vorn-resizable-table' : 'vorn-data-table'}>
      {props.batchActions && selectedRows.length > 0 && (
        <div className="vorn-batch-actions">{props.batchActions(selectedRows, reset)}</div>
      )}
      <Table<T>
        size="small"
        rowKey={props.rowKey}
        dataSource={props.loading ? [] : shown}
        columns={columns}
        pagination={false}
        {...(props.resize
          ? {
              components: { header: { cell: ResizableTitle } },
              tableLayout: 'fixed' as const,
              scroll: { x: 'max-content' },
            }
          : {})}
        locale={{
          emptyText: props.loading ? <Spin /> : (props.emptyText ?? t('defaultTableEmptyMessage')),
        }}
        rowClassName={(row) => (props.isBold?.(row) ? 'vorn-row-bold' : '')}
        rowSelection={
          props.selectable
            ? {
                selectedRowKeys: selected,
                onChange: (keys, rows) => {
                  setSelected(keys);
                  props.onSelectionChange?.(rows);
                },
              }
            : undefined
        }
        expandable={
          props.renderExpanded
            ? {
                expandedRowKeys: expanded,
                expandedRowRender: props.renderExpanded,
                rowExpandable: props.isExpandable,
                showExpandColumn: false,
              }
            : undefined
        }
        onRow={(row) => ({
          onClick: () => {
            const key = props.rowKey(row);
            if (props.renderExpanded && (props.isExpandable?.(row) ?? true)) {
              const open = !expanded.includes(key);
              props.onExpand?.(row, open);
              setExpanded(open ? [...expanded, key] : expanded.filter((k) => k !== key));
            } else {
              props.onRowClick?.(row);
            }
          },
          onDoubleClick: () => props.onRowDoubleClick?.(row),
        })}
        onChange={(_p, _f, sorter) => {
          const s = Array.isArray(sorter) ? sorter[0] : sorter;
          const order = s?.order;
          setParams(
            writeTableQuery(params, {
              sortBy: order ? String(s.columnKey) : null,
              sortDirection: order === 'ascend' ? 'ASC' : order === 'descend' ? 'DESC' : null,
            }),
          );
        }}
      />
      {(pages > 1 || props.alwaysShowPager) && (
        <PagerView
          page={query.page}
          pageCount={pages}
          perPage={query.perPage}
          sizes={TABLE_PAGE_SIZES}
          showSizes={props.showPageSizes ?? false}
          onPage={(page) => setParams(writeTableQuery(params, { page }))}
          onPerPage={(perPage) => setParams(writeTableQuery(params, { perPage, page: 1 }))}
        />
      )}
    </div>
  );
}
