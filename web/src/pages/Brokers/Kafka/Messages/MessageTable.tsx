// The message table of the message screens: resizable columns whose widths and visibility live in
// the user's table settings, key and value previews of JSON paths, the loading ring and the
// details of a row below it. The table scrolls sideways with its action column kept at the right
// edge, done by the page's styles (messages.css) rather than by the component library's
// measurements, which lay the whole page out again as a table mounts and as its rows arrive: the
// columns' default shares of the width are laid out by the styles too, the table's own width is
// read only once the browser has laid it out (a resize observer, for a drag), and the edge's shadow
// follows the scroll.
import { DeleteOutlined, EditOutlined, SettingOutlined } from '@ant-design/icons';
import { Button, Checkbox, Flex, Form, Input, List, Modal, Popover, Progress, Table, Typography } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode, type ThHTMLAttributes } from 'react';
import { FIXED_END, FIXED_END_STYLE } from '../../../../components/common/DataTable';
import { PortalTo } from '../../../../components/common/PageHeading';
import { ResizableTitle, useColumnDrag } from '../../../../components/common/ResizableColumns';
import { useTranslation } from 'react-i18next';
import { useSettings } from '../../../../contexts/settings';
import { PORTAL_IDS } from '../../../../routes/paths';
import { cut, previewLines, shownValue, withoutPreview, type PreviewField } from './messageLogic';
import {
  ACTION_COLUMN_PX,
  canHide,
  columnStates,
  defaultWidths,
  MIN_COLUMN_PX,
  withColumns,
  type ColumnDefault,
  type ColumnState,
} from './tableSettings';

export interface MessageColumn<T> {
  name: string;
  title: string;
  minWidth?: number; // px, the least width it shows and a drag leaves; without it MIN_COLUMN_PX
  maxWidth?: number;
  preview?: boolean; // key and value columns: a JSON-path preview
  text: (row: T) => unknown;
}

export interface MessageTableProps<T> {
  kind: string;
  defaults: ColumnDefault[];
  columns: MessageColumn<T>[];
  rows: T[];
  rowKey: (row: T) => string;
  loading: boolean;
  emptyText?: string;
  details: (row: T) => ReactNode;
  actions?: (row: T) => ReactNode;
}

// The header cells with their drag handle; no rows while the page loads.
const COMPONENTS = { header: { cell: ResizableTitle } };
// The library's table renders its rows at each of its renders: it renders only when its props change.
const SameTable = memo(Table) as unknown as typeof Table;
const NO_ROWS: never[] = [];
const sameColumns = (a: ColumnState[], b: ColumnState[]) => JSON.stringify(a) === JSON.stringify(b);

// What spans the whole row (a row's details, the loading ring, the empty text) stays within the
// visible width while the table scrolls sideways.
function InView({ children }: { children: ReactNode }) {
  return <div className="ant-table-expanded-row-fixed vorn-message-in-view">{children}</div>;
}

// The table's shown width (for a drag and for resetting the widths), and whether more of the table
// lies to the left or to the right of what shows (the left edge's shadow, the action column's
// shadow): read when the browser has laid the table out and on every scroll, never while rendering.
function useEdgeShadow(wrap: React.RefObject<HTMLDivElement | null>, shownWidth: React.RefObject<number | null>) {
  useEffect(() => {
    const root = wrap.current;
    const content = root?.querySelector<HTMLElement>('.ant-table-content');
    const table = content?.querySelector('table');
    if (!root || !content || !table) return;
    const update = () => {
      root.classList.toggle('vorn-more-left', content.scrollLeft > 0);
      root.classList.toggle('vorn-more-right', content.scrollLeft < content.scrollWidth - content.clientWidth - 1);
    };
    const observer = new ResizeObserver(() => {
      update();
      shownWidth.current = root.clientWidth;
    });
    observer.observe(content);
    observer.observe(table);
    content.addEventListener('scroll', update, { passive: true });
    return () => {
      observer.disconnect();
      content.removeEventListener('scroll', update);
    };
  }, [wrap, shownWidth]);
}

function LoadingRing() {
  const { t } = useTranslation();
  const [percent, setPercent] = useState(0);
  useEffect(() => {
    const id = window.setInterval(() => setPercent((p) => Math.min(99, p + 1)), 100);
    return () => window.clearInterval(id);
  }, []);
  return (
    <Flex vertical align="center" gap={8} style={{ padding: 32 }} data-testid="messages-loading">
      <Progress type="circle" percent={percent} size={64} />
      <Typography.Text>{t('kafkaMessages.loading')}</Typography.Text>
    </Flex>
  );
}

function PreviewDialog({
  open,
  list,
  onClose,
  onApply,
}: {
  open: boolean;
  list: PreviewField[];
  onClose: () => void;
  onApply: (list: PreviewField[]) => void;
}) {
  const { t } = useTranslation();
  const [items, setItems] = useState(list);
  const [field, setField] = useState('');
  const [path, setPath] = useState('');
  const [editing, setEditing] = useState<number | null>(null);
  const [errors, setErrors] = useState<{ field?: string; path?: string }>({});
  useEffect(() => {
    if (open) {
      setItems(list);
      setField('');
      setPath('');
      setEditing(null);
      setErrors({});
    }
  }, [open, list]);
  const save = () => {
    const e = {
      field: field.trim() ? undefined : t('kafkaMessages.required'),
      path: path.trim() ? undefined : t('kafkaMessages.pathRequired'),
    };
    setErrors(e);
    if (e.field || e.path) return;
    const pair = { field: field.trim(), path: path.trim() };
    const next = editing === null ? [...items, pair] : items.map((p, i) => (i === editing ? pair : p));
    onApply(next);
    onClose();
  };
  return (
    <Modal
      open={open}
      title={t('kafkaMessages.preview')}
      onCancel={onClose}
      footer={[
        <Button key="close" onClick={onClose}>
          {t('kafkaMessages.close')}
        </Button>,
        <Button key="save" type="primary" onClick={save}>
          {t('kafkaMessages.save')}
        </Button>,
      ]}
    >
      <List
        size="small"
        dataSource={items}
        locale={{ emptyText: ' ' }}
        renderItem={(p, i) => (
          <List.Item
            actions={[
              <Button
                key="edit"
                size="small"
                type="text"
                icon={<EditOutlined />}
                onClick={() => {
                  setEditing(i);
                  setField(p.field);
                  setPath(p.path);
                }}
              />,
              <Button
                key="delete"
                size="small"
                type="text"
                icon={<DeleteOutlined />}
                onClick={() => {
                  const next = withoutPreview(items, p);
                  setItems(next);
                  onApply(next);
                }}
              />,
            ]}
          >
            {p.field} : {p.path}
          </List.Item>
        )}
      />
      <Form layout="vertical" style={{ marginTop: 12 }}>
        <Form.Item
          label={t('kafkaMessages.previewField')}
          validateStatus={errors.field ? 'error' : ''}
          help={errors.field}
        >
          <Input
            placeholder={t('kafkaMessages.previewField')}
            value={field}
            onChange={(e) => setField(e.target.value)}
          />
        </Form.Item>
        <Form.Item
          label={t('kafkaMessages.previewPath')}
          validateStatus={errors.path ? 'error' : ''}
          help={errors.path}
        >
          <Input placeholder={t('kafkaMessages.previewPath')} value={path} onChange={(e) => setPath(e.target.value)} />
        </Form.Item>
      </Form>
    </Modal>
  );
}

// The table renders its rows again only when what they show changes (the rows, the columns, their
// widths, visibility and previews): not for a render of the screen around it, nor for settings that
// arrive with the same columns. The screen keeps its columns, rows and callbacks from render to
// render.
function MessageTableOf<T extends object>(props: MessageTableProps<T>) {
  const { t } = useTranslation();
  const { tableSettings, updateSettings } = useSettings();
  const stored = useMemo(
    () => columnStates(tableSettings, props.kind, props.defaults),
    [tableSettings, props.kind, props.defaults],
  );
  const [cols, setCols] = useState<ColumnState[]>(stored);
  const [saving, setSaving] = useState<string | null>(null);
  const [previews, setPreviews] = useState<Record<string, PreviewField[]>>({});
  const [previewOpen, setPreviewOpen] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<string[]>([]);
  const shownWidth = useRef<number | null>(null);
  const wrap = useRef<HTMLDivElement>(null);
  useEdgeShadow(wrap, shownWidth);

  useEffect(() => setCols((current) => (sameColumns(current, stored) ? current : stored)), [stored]);

  const store = (next: ColumnState[], changed?: string) => {
    setCols(next);
    if (changed) setSaving(changed);
    void updateSettings({ tableSettings: withColumns(tableSettings, props.kind, next) }).finally(() => setSaving(null));
  };
  // A drag started on a header rendered before the settings last changed stores into the latest.
  const latestStore = useRef(store);
  latestStore.current = store;

  const tableWidth = () => shownWidth.current ?? 1200;
  const shareOf = (name: string) => props.defaults.find((d) => d.name === name)?.percent ?? 10;
  // A column's least width, shown and left by a drag: its own when it sets one (the narrow number
  // columns keep the row within a small window), else MIN_COLUMN_PX.
  const leastOf = (name: string) => props.columns.find((c) => c.name === name)?.minWidth ?? MIN_COLUMN_PX;
  const widthOf = (c: ColumnState) =>
    c.width ?? Math.max(leastOf(c.name), (shareOf(c.name) * (tableWidth() - 100)) / 100);
  // A column without a width of its own takes its share of the table's shown width (in whole
  // pixels, as read for a drag) less 100 px, laid out by the browser (the table's frame is the
  // container of its `cqw`), so that neither the table's first layout nor a change of its width
  // renders the rows again.
  const shownWidthOf = (c: MessageColumn<T>, state: ColumnState): number | string => {
    const least = leastOf(c.name);
    if (state.width !== undefined) return Math.min(c.maxWidth ?? Infinity, Math.max(least, state.width));
    const share = `max(${least}px, (round(100cqw, 1px) - 100px) * ${shareOf(c.name) / 100})`;
    return c.maxWidth === undefined ? share : `min(${c.maxWidth}px, ${share})`;
  };
  const drag = useColumnDrag(
    cols,
    setCols,
    (current, name, dx) =>
      current.map((s) =>
        s.name === name ? { ...s, width: Math.max(leastOf(name), widthOf(s) + dx) } : { ...s, width: widthOf(s) },
      ),
    (next) => latestStore.current(next),
  );
  const latestDrag = useRef(drag);
  latestDrag.current = drag;

  const { columns: given, actions } = props;
  const columns = useMemo(() => {
    const shown: ColumnsType<T> = given
      .filter((c) => cols.find((s) => s.name === c.name)?.visible !== false)
      .map((c) => {
        const state = cols.find((s) => s.name === c.name)!;
        const fields = previews[c.name] ?? [];
        return {
          key: c.name,
          width: shownWidthOf(c, state),
          ellipsis: true,
          title: (
            <Flex gap={6} align="baseline" wrap>
              <span>{c.title}</span>
              {c.preview && (
                <Typography.Link
                  onClick={(e) => {
                    e.stopPropagation();
                    setPreviewOpen(c.name);
                  }}
                  style={{ fontWeight: 'normal', fontSize: 12 }}
                >
                  {t('kafkaMessages.preview')}
                  {fields.length ? ` ${t('kafkaMessages.previewSelected', { count: fields.length })}` : ''}
                </Typography.Link>
              )}
            </Flex>
          ),
          onHeaderCell: () => latestDrag.current(c.name) as ThHTMLAttributes<HTMLTableCellElement>,
          render: (_: unknown, row: T) => {
            const text = c.text(row);
            if (c.preview && fields.length) {
              return (
                <div className="vorn-message-preview">
                  {previewLines(typeof text === 'string' ? text : shownValue(text), fields).map((line, i) => (
                    <div key={i}>{line}</div>
                  ))}
                </div>
              );
            }
            return <span className="vorn-message-cell">{cut(shownValue(text))}</span>;
          },
        };
      });
    if (actions) {
      shown.push({
        key: 'actions',
        width: ACTION_COLUMN_PX,
        className: FIXED_END,
        onCell: () => ({ style: FIXED_END_STYLE }),
        onHeaderCell: () => ({ style: FIXED_END_STYLE }),
        render: (_: unknown, row: T) => <div onClick={(e) => e.stopPropagation()}>{actions(row)}</div>,
      });
    }
    return shown;
    // shownWidthOf reads the defaults' shares and the least widths only, which the props fix.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [given, actions, cols, previews, t]);
  const { rowKey, details, loading, emptyText } = props;
  const locale = useMemo(
    () => ({ emptyText: <InView>{loading ? <LoadingRing /> : (emptyText ?? t('kafkaMessages.noData'))}</InView> }),
    [loading, emptyText, t],
  );
  const expandable = useMemo(
    () => ({
      expandedRowKeys: expanded,
      showExpandColumn: false,
      expandedRowRender: (row: T) => <InView>{details(row)}</InView>,
    }),
    [expanded, details],
  );
  const onRow = useCallback(
    (row: T) => ({
      onClick: () => {
        const key = rowKey(row);
        setExpanded((e) => (e.includes(key) ? e.filter((k) => k !== key) : [...e, key]));
      },
      style: { cursor: 'pointer' },
    }),
    [rowKey],
  );

  const settings = (
    <Popover
      trigger="click"
      placement="bottomRight"
      content={
        <Flex vertical gap={6} data-testid="message-table-settings">
          {props.columns.map((c) => {
            const state = cols.find((s) => s.name === c.name)!;
            const disabled = saving === c.name || (state.visible && !canHide(cols));
            return (
              <Checkbox
                key={c.name}
                checked={state.visible}
                disabled={disabled}
                onChange={(e) =>
                  store(
                    cols.map((s) => (s.name === c.name ? { ...s, visible: e.target.checked } : s)),
                    c.name,
                  )
                }
              >
                {c.title}
              </Checkbox>
            );
          })}
          <Button
            size="small"
            title={t('kafkaMessages.resetWidthTitle')}
            onClick={() => {
              store(defaultWidths(cols, props.defaults, tableWidth()));
              document.body.click();
            }}
          >
            {t('kafkaMessages.resetWidth')}
          </Button>
        </Flex>
      }
    >
      <Button
        type="text"
        size="small"
        icon={<SettingOutlined />}
        title={t('kafkaMessages.tableSettings')}
        aria-label={t('kafkaMessages.tableSettings')}
      />
    </Popover>
  );

  return (
    <div ref={wrap} className="vorn-message-table vorn-resizable-table">
      <PortalTo id={PORTAL_IDS.messageSettings}>{settings}</PortalTo>
      <SameTable<T>
        size="small"
        rowKey={rowKey}
        columns={columns}
        dataSource={loading ? NO_ROWS : props.rows}
        pagination={false}
        tableLayout="fixed"
        components={COMPONENTS}
        locale={locale}
        expandable={expandable}
        onRow={onRow}
      />
      <PreviewDialog
        open={previewOpen !== null}
        list={previewOpen ? (previews[previewOpen] ?? []) : []}
        onClose={() => setPreviewOpen(null)}
        onApply={(list) => previewOpen && setPreviews((p) => ({ ...p, [previewOpen]: list }))}
      />
    </div>
  );
}

export const MessageTable = memo(MessageTableOf) as typeof MessageTableOf;
