// The message screens of the stream brokers: the filter bar (search, sort order, search depth and
// the extended filter by dates or sizes with the download of the shown page) and the message view
// of an expanded row (payload and headers with format conversion, copy, add as template).
import { CopyOutlined, DownloadOutlined, DownOutlined, SettingOutlined, UpOutlined } from '@ant-design/icons';
import {
  Button,
  Checkbox,
  DatePicker,
  Flex,
  Form,
  InputNumber,
  Modal,
  Popover,
  Segmented,
  Select,
  Spin,
  Tooltip,
  Typography,
} from 'antd';
import { useQuery } from '@tanstack/react-query';
import dayjs, { type Dayjs } from 'dayjs';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { useSettings } from '../../contexts/settings';
import type { SearchSettings } from '../../lib/api/endpoints';
import { endpoints } from '../../lib/api/endpoints';
import { toast } from '../../lib/toast';
import { DEFAULT_SEARCH_DEPTH } from '../../lib/utils/format';
import { convertBody, detectContentType, formatOf, prettyBody, type BodyFormat } from '../../pages/Rest/restLogic';
import { CodeViewer } from '../common/CodeEditor/CodeEditor';
import { AddTemplateModal } from '../Templates/TemplatesList';
import { templateBody, type TemplateTarget } from '../common/TemplateBar';
import { AddressSearch } from './Parts';
import { dateErrors, dateToQuery, queryToDate, sizeErrors } from './screenLogic';
import { HintButton } from '../common/HintButton';
import type { DataColumn } from '../common/DataTable';
import { useStoredColumnWidths } from '../common/ResizableColumns';

export type SortSettingsKey = 'natsSearchSettings' | 'redisSearchSettings';

// Puts the saved sort order into "orderBy" when the address has none.
export function useOrderBy(settingsKey: SortSettingsKey) {
  const { searchSettings } = useSettings();
  const [params, setParams] = useSearchParams();
  const saved = searchSettings[settingsKey]?.seekDirectionSecond ?? 'NEWEST_FIRST';
  useEffect(() => {
    if (!params.get('orderBy')) {
      setParams(
        (p) => {
          const next = new URLSearchParams(p);
          next.set('orderBy', saved);
          return next;
        },
        { replace: true },
      );
    }
  }, [params, saved, setParams]);
  return params.get('orderBy') ?? saved;
}

function SearchDepthInput() {
  const { t } = useTranslation();
  const { searchSettings, updateSettings } = useSettings();
  const [params, setParams] = useSearchParams();
  const [value, setValue] = useState<number | null>(
    params.get('searchDepth') ? Number(params.get('searchDepth')) : null,
  );
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <Flex vertical>
      <Typography.Text type="secondary">{t('brokerScreens.depth')}</Typography.Text>
      <InputNumber
        min={0}
        aria-label={t('brokerScreens.depth')}
        placeholder={String(searchSettings.searchDepth ?? DEFAULT_SEARCH_DEPTH)}
        value={value}
        onChange={(v) => {
          const n = typeof v === 'number' && v > 0 ? Math.floor(v) : null;
          setValue(n);
          clearTimeout(timer.current);
          timer.current = setTimeout(() => {
            const depth = n === null ? DEFAULT_SEARCH_DEPTH : String(n);
            setParams((p) => {
              const next = new URLSearchParams(p);
              next.set('searchDepth', depth);
              return next;
            });
            void updateSettings({ searchSettings: { ...searchSettings, searchDepth: Number(depth) } });
          }, 500);
        }}
      />
    </Flex>
  );
}

interface FilterValues {
  kind: 'DATE' | 'SIZE';
  fromDate: Dayjs | null;
  toDate: Dayjs | null;
  fromSize: number | null;
  toSize: number | null;
}

function initialFilter(params: URLSearchParams): FilterValues {
  const from = queryToDate(params.get('fromDate'));
  const to = queryToDate(params.get('toDate'));
  const fromSize = params.get('fromSize');
  const toSize = params.get('toSize');
  return {
    kind: fromSize || toSize ? 'SIZE' : 'DATE',
    fromDate: from ? dayjs(from) : null,
    toDate: to ? dayjs(to) : null,
    fromSize: fromSize ? Number(fromSize) : null,
    toSize: toSize ? Number(toSize) : null,
  };
}

function ExtendedFilter({ sizes, messages, loading }: { sizes: boolean; messages: unknown[]; loading?: boolean }) {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const [values, setValues] = useState<FilterValues>(() => initialFilter(params));
  const errors =
    values.kind === 'SIZE'
      ? sizeErrors(values.fromSize, values.toSize)
      : dateErrors(values.fromDate?.toDate(), values.toDate?.toDate());
  const valid = !errors.from && !errors.to;
  const apply = () =>
    setParams((p) => {
      const next = new URLSearchParams(p);
      next.set('page', '1');
      const put = (k: string, v: string | null) => (v ? next.set(k, v) : next.delete(k));
      if (values.kind === 'DATE') {
        put('fromDate', values.fromDate ? dateToQuery(values.fromDate.toDate()) : null);
        put('toDate', values.toDate ? dateToQuery(values.toDate.toDate()) : null);
        next.delete('fromSize');
        next.delete('toSize');
      } else {
        put('fromSize', values.fromSize === null ? null : String(values.fromSize));
        put('toSize', values.toSize === null ? null : String(values.toSize));
        next.delete('fromDate');
        next.delete('toDate');
      }
      return next;
    });
  const clear = () => {
    setValues({ kind: 'DATE', fromDate: null, toDate: null, fromSize: null, toSize: null });
    setParams((p) => {
      const next = new URLSearchParams(p);
      for (const k of ['fromDate', 'toDate', 'fromSize', 'toSize']) next.delete(k);
      return next;
    });
  };
  const download = () => {
    const blob = new Blob([JSON.stringify(messages, null, 2)], { type: 'application/json' });
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = 'messages.json';
    a.click();
    URL.revokeObjectURL(url);
  };
  return (
    <Form layout="vertical" className="vorn-extended-filter" data-testid="extended-filter">
      <Flex gap={12} wrap align="flex-end">
        <Form.Item label={t('brokerScreens.filter.type')}>
          <Select
            aria-label={t('brokerScreens.filter.type')}
            style={{ width: 140 }}
            value={values.kind}
            options={[
              { value: 'DATE', label: t('brokerScreens.filter.date') },
              ...(sizes ? [{ value: 'SIZE', label: t('brokerScreens.filter.size') }] : []),
            ]}
            onChange={(kind) => setValues({ kind, fromDate: null, toDate: null, fromSize: null, toSize: null })}
          />
        </Form.Item>
        {values.kind === 'DATE' ? (
          <>
            <Form.Item
              label={t('brokerScreens.filter.from')}
              validateStatus={errors.from ? 'error' : ''}
              help={errors.from && t(errors.from)}
            >
              <DatePicker
                showTime
                format="DD.MM.YYYY HH:mm:ss"
                aria-label={t('brokerScreens.filter.from')}
                value={values.fromDate}
                onChange={(v) => setValues({ ...values, fromDate: v })}
              />
            </Form.Item>
            <Form.Item
              label={t('brokerScreens.filter.to')}
              validateStatus={errors.to ? 'error' : ''}
              help={errors.to && t(errors.to)}
            >
              <DatePicker
                showTime
                format="DD.MM.YYYY HH:mm:ss"
                aria-label={t('brokerScreens.filter.to')}
                value={values.toDate}
                onChange={(v) => setValues({ ...values, toDate: v })}
              />
            </Form.Item>
          </>
        ) : (
          <>
            <Form.Item
              label={t('brokerScreens.filter.from')}
              validateStatus={errors.from ? 'error' : ''}
              help={errors.from && t(errors.from)}
            >
              <InputNumber
                aria-label={t('brokerScreens.filter.from')}
                value={values.fromSize}
                onChange={(v) => setValues({ ...values, fromSize: typeof v === 'number' ? v : null })}
              />
            </Form.Item>
            <Form.Item
              label={t('brokerScreens.filter.to')}
              validateStatus={errors.to ? 'error' : ''}
              help={errors.to && t(errors.to)}
            >
              <InputNumber
                aria-label={t('brokerScreens.filter.to')}
                value={values.toSize}
                onChange={(v) => setValues({ ...values, toSize: typeof v === 'number' ? v : null })}
              />
            </Form.Item>
          </>
        )}
        <Form.Item>
          <Flex gap={8}>
            <Button type="primary" disabled={!valid} onClick={apply}>
              {t('brokerScreens.filter.apply')}
            </Button>
            <Button onClick={clear}>{t('brokerScreens.filter.clearAll')}</Button>
            <HintButton
              hint={t('brokerScreens.filter.download')}
              icon={<DownloadOutlined />}
              disabled={loading}
              onClick={download}
            />
          </Flex>
        </Form.Item>
      </Flex>
    </Form>
  );
}

// The filter bar above a message table.
export function MessageFilterBar({
  settingsKey,
  sizes,
  messages,
  loading,
  tableSettings,
}: {
  settingsKey: SortSettingsKey;
  sizes: boolean;
  messages: unknown[];
  loading?: boolean;
  tableSettings?: ReactNode;
}) {
  const { t } = useTranslation();
  const { searchSettings, updateSettings } = useSettings();
  const [, setParams] = useSearchParams();
  const orderBy = useOrderBy(settingsKey);
  const [open, setOpen] = useState(false);
  return (
    <Flex vertical gap={8} className="vorn-message-filter">
      <Flex gap={12} align="flex-end" wrap>
        <Flex vertical>
          <Typography.Text type="secondary">{t('search')}</Typography.Text>
          <AddressSearch placeholder={t('brokerScreens.enterValue')} />
        </Flex>
        <Flex vertical>
          <Typography.Text type="secondary">{t('brokerScreens.sortOrder')}</Typography.Text>
          <Select
            aria-label={t('brokerScreens.sortOrder')}
            style={{ width: 180 }}
            value={orderBy}
            options={[
              { value: 'NEWEST_FIRST', label: t('brokerScreens.newestFirst') },
              { value: 'OLDEST_FIRST', label: t('brokerScreens.oldestFirst') },
            ]}
            onChange={(v: string) => {
              const next: SearchSettings = {
                ...searchSettings,
                [settingsKey]: { ...searchSettings[settingsKey], seekDirectionSecond: v },
              };
              void updateSettings({ searchSettings: next });
              setParams((p) => {
                const n = new URLSearchParams(p);
                n.set('orderBy', v);
                n.set('page', '1');
                return n;
              });
            }}
          />
        </Flex>
        <SearchDepthInput />
        <Button type="link" onClick={() => setOpen(!open)}>
          {t('brokerScreens.filter.title')} {open ? <UpOutlined /> : <DownOutlined />}
        </Button>
        {tableSettings}
      </Flex>
      {open && <ExtendedFilter sizes={sizes} messages={messages} loading={loading} />}
    </Flex>
  );
}

// The text of a tab, converted to the chosen format.
function ConvertedText({ text, headers }: { text: string; headers?: Record<string, string> }) {
  const { t } = useTranslation();
  const type = useMemo(() => detectContentType(headers, text), [headers, text]);
  const detected = formatOf(type.type);
  const [format, setFormat] = useState<BodyFormat>(detected);
  const converted = useMemo(
    () => convertBody(prettyBody(text, type), detected, format),
    [text, type, detected, format],
  );
  return (
    <Flex vertical gap={8} style={{ flex: 1, minWidth: 0 }}>
      <Flex gap={8} align="center">
        <Typography.Text>{t('brokerScreens.format')}</Typography.Text>
        <Select
          size="small"
          aria-label={t('brokerScreens.format')}
          value={format}
          style={{ width: 100 }}
          options={['JSON', 'XML', 'TEXT'].map((v) => ({ value: v, label: v }))}
          onChange={setFormat}
        />
        <HintButton
          hint={t('brokerScreens.copy')}
          size="small"
          icon={<CopyOutlined />}
          onClick={() => {
            void navigator.clipboard?.writeText(converted.text);
            toast.success(t('brokerScreens.copied'));
          }}
        />
      </Flex>
      {converted.error && (
        <Typography.Text type="danger">{t('brokerScreens.conversionError', { format })}</Typography.Text>
      )}
      <CodeViewer value={converted.text} minLines={10} height={200} resizable />
    </Flex>
  );
}

// The message view of an expanded row.
export function MessageDetails({
  payload,
  headers,
  template,
  side,
}: {
  payload: string | undefined;
  headers: Record<string, string> | undefined;
  // None for a message that cannot become a template unchanged (one that is not text).
  template?: { target: TemplateTarget; body: Record<string, unknown> };
  side: { label: ReactNode; value: ReactNode }[];
}) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<'payload' | 'headers'>('payload');
  const [adding, setAdding] = useState(false);
  return (
    <Flex gap={16} className="vorn-message-details" onClick={(e) => e.stopPropagation()}>
      <Flex vertical gap={8} style={{ flex: 1, minWidth: 0 }}>
        <Flex justify="space-between" align="center">
          <Segmented
            value={tab}
            onChange={(v) => setTab(v as 'payload' | 'headers')}
            options={[
              { value: 'payload', label: t('brokerScreens.payload') },
              { value: 'headers', label: t('brokerScreens.headers') },
            ]}
          />
          {template && (
            <Button type="link" onClick={() => setAdding(true)}>
              + {t('brokerScreens.addAsTemplate')}
            </Button>
          )}
        </Flex>
        {tab === 'payload' ? (
          <ConvertedText key="payload" text={payload ?? ''} headers={headers} />
        ) : (
          <ConvertedText key="headers" text={JSON.stringify(headers ?? {}, null, 2)} />
        )}
      </Flex>
      <Flex vertical gap={8} style={{ width: 260 }}>
        {side.map((s, i) => (
          <Flex vertical key={i}>
            <Typography.Text type="secondary">{s.label}</Typography.Text>
            <span>{s.value}</span>
          </Flex>
        ))}
      </Flex>
      {template && (
        <AddTemplateModal
          open={adding}
          onClose={() => setAdding(false)}
          onConfirm={async (templateName) => {
            await endpoints.addTemplate({ ...template.target, templateName, body: templateBody(template.body) });
            toast.success(t('topics.templates.created'));
          }}
        />
      )}
    </Flex>
  );
}

// The row menu entries every message table offers: add as template, copy, save as a file.
export function copyMessage(message: unknown, t: (k: string) => string) {
  void navigator.clipboard?.writeText(JSON.stringify(message, null, '\t'));
  toast.success(t('brokerScreens.linkCopied'));
}

export function saveMessage(message: unknown, fileName: string) {
  const blob = new Blob([JSON.stringify(message, null, '\t')], { type: 'application/json' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.click();
  URL.revokeObjectURL(url);
}

// The row menu's copy and save entries of a message; the file is named after where it was read.
export function copyAndSaveItems(message: unknown, t: (k: string) => string, copyLabel: string, fileName: string) {
  return [
    { key: 'copy', label: copyLabel, onClick: () => copyMessage(message, t) },
    { key: 'file', label: t('brokerScreens.saveAsFile'), onClick: () => saveMessage(message, fileName) },
  ];
}

// "Добавить как шаблон" of a row menu: the add-template dialog for the row's message.
export function useAddAsTemplate(target: TemplateTarget) {
  const { t } = useTranslation();
  const [body, setBody] = useState<Record<string, unknown> | undefined>();
  const modal = (
    <AddTemplateModal
      open={body !== undefined}
      onClose={() => setBody(undefined)}
      onConfirm={async (templateName) => {
        await endpoints.addTemplate({ ...target, templateName, body: templateBody(body ?? {}) });
        toast.success(t('topics.templates.created'));
      }}
    />
  );
  return [setBody, modal] as const;
}

// A shared-message reference kept in the browser storage opens its message once, on entry.
export function SharedMessageModal<R extends Record<string, string>>({
  cacheKey,
  matches,
  load,
}: {
  cacheKey: string;
  matches: (ref: Record<string, string>) => ref is R;
  load: (ref: R) => Promise<unknown>;
}) {
  const { t } = useTranslation();
  const [ref] = useState<R | null>(() => {
    try {
      const stored = JSON.parse(window.localStorage.getItem('sharedMessage') ?? 'null') as Record<
        string,
        string
      > | null;
      return stored && matches(stored) ? stored : null;
    } catch {
      return null;
    }
  });
  const [open, setOpen] = useState(true);
  useEffect(() => {
    if (ref) window.localStorage.removeItem('sharedMessage');
  }, [ref]);
  const message = useQuery({ queryKey: [cacheKey, ref], queryFn: () => load(ref!), enabled: !!ref });
  if (!ref) return null;
  return (
    <Modal
      open={open}
      title={t('brokerScreens.sharedMessage')}
      footer={null}
      width={720}
      onCancel={() => setOpen(false)}
      destroyOnHidden
    >
      {message.isLoading ? (
        <Spin />
      ) : (
        <CodeViewer value={JSON.stringify(message.data ?? {}, null, 2)} minLines={10} height={320} />
      )}
    </Modal>
  );
}

// The message table's column settings, kept in the user's table settings under the table's kind.
export function useColumnSettings(kind: string) {
  const { tableSettings, updateSettings } = useSettings();
  const entry = tableSettings.find((e) => e.type === kind);
  const hidden = new Set((entry?.columns ?? []).filter((c) => c.isVisible === false).map((c) => c.name));
  const setVisible = (names: string[], visible: Set<string>) => {
    const others = tableSettings.filter((e) => e.type !== kind);
    void updateSettings({
      tableSettings: [
        ...others,
        {
          type: kind,
          columns: names.map((name) => {
            const width = entry?.columns?.find((c) => c.name === name)?.width;
            return { name, isVisible: visible.has(name), ...(width ? { width } : {}) };
          }),
        },
      ],
    });
  };
  return { isVisible: (name: string) => !hidden.has(name), setVisible };
}

// The message table's columns as the user set them: the hidden ones left out, the others at
// their stored widths; the row menu column keeps its own width and is never hidden.
export function useMessageColumns<T>(kind: string, columns: DataColumn<T>[]) {
  const { isVisible } = useColumnSettings(kind);
  const { widthOf, headerCell } = useStoredColumnWidths(
    kind,
    columns.filter((c) => c.id !== 'menu'),
  );
  return {
    columns: columns
      .filter((c) => c.id === 'menu' || isVisible(c.id))
      .map((c) => (c.id === 'menu' ? c : { ...c, width: widthOf(c.id) })),
    resize: (id: string) => (id === 'menu' ? undefined : headerCell(id)),
  };
}

export function ColumnSettingsButton({ kind, columns }: { kind: string; columns: { id: string; label: string }[] }) {
  const { t } = useTranslation();
  const { isVisible, setVisible } = useColumnSettings(kind);
  const names = columns.map((c) => c.id);
  return (
    <Popover
      trigger="click"
      content={
        <Flex vertical gap={4} data-testid="message-table-settings">
          {columns.map((c) => (
            <Checkbox
              key={c.id}
              checked={isVisible(c.id)}
              onChange={(e) => {
                const visible = new Set(names.filter((n) => (n === c.id ? e.target.checked : isVisible(n))));
                setVisible(names, visible);
              }}
            >
              {c.label}
            </Checkbox>
          ))}
        </Flex>
      }
    >
      <Tooltip title={t('brokerScreens.messageTableSettings')}>
        <Button icon={<SettingOutlined />} aria-label={t('brokerScreens.messageTableSettings')} />
      </Tooltip>
    </Popover>
  );
}
