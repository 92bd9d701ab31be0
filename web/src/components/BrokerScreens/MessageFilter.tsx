// The filter bar's pieces of every broker's message table: the sort order, the "Фильтр" toggle and
// the extended filter by dates or sizes with the download of the shown page. The stream brokers
// (NATS, Redis) and the queue brokers (RabbitMQ, Artemis) show them in their own texts and layout,
// given as a look.
import { DownloadOutlined, DownOutlined, UpOutlined } from '@ant-design/icons';
import { Button, DatePicker, Flex, Form, InputNumber, Select, Typography } from 'antd';
import dayjs, { type Dayjs } from 'dayjs';
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { HintButton } from '../common/HintButton';
import {
  applyMessageFilter,
  clearMessageFilter,
  validateMessageFilter,
  type FilterKind,
  type MessageFilterValues,
} from './queueLogic';
import { dateErrors, queryToDate, sizeErrors, type RangeErrors } from './screenLogic';

export interface FilterLook {
  // Translation keys.
  texts: {
    sortOrder: string;
    newestFirst: string;
    oldestFirst: string;
    toggle: string;
    type: string;
    date: string;
    size: string;
    from: string;
    to: string;
    apply: string;
    clearAll: string;
    download: string;
  };
  // The sort order's label above its select, not beside it.
  sortLabelAbove: boolean;
  sortWidth: number;
  typeWidth: number;
  // The fields' accessible names tell the kind ("От date"); the stream brokers' say "От" only.
  namesWithKind: boolean;
  // The row's alignment and the empty label above the buttons that lines them up with the fields.
  align: 'flex-start' | 'flex-end';
  buttonsLabel?: string;
  className: string;
  testId: string;
  // The errors of the values, as translation keys of "От" and "До".
  errors: (v: MessageFilterValues) => RangeErrors;
}

export const STREAM_FILTER: FilterLook = {
  texts: {
    sortOrder: 'brokerScreens.sortOrder',
    newestFirst: 'brokerScreens.newestFirst',
    oldestFirst: 'brokerScreens.oldestFirst',
    toggle: 'brokerScreens.filter.title',
    type: 'brokerScreens.filter.type',
    date: 'brokerScreens.filter.date',
    size: 'brokerScreens.filter.size',
    from: 'brokerScreens.filter.from',
    to: 'brokerScreens.filter.to',
    apply: 'brokerScreens.filter.apply',
    clearAll: 'brokerScreens.filter.clearAll',
    download: 'brokerScreens.filter.download',
  },
  sortLabelAbove: true,
  sortWidth: 180,
  typeWidth: 140,
  namesWithKind: false,
  align: 'flex-end',
  className: 'vorn-extended-filter',
  testId: 'extended-filter',
  errors: (v) => (v.kind === 'SIZE' ? sizeErrors(v.fromSize, v.toSize) : dateErrors(v.fromDate, v.toDate)),
};

export const QUEUE_FILTER: FilterLook = {
  texts: {
    sortOrder: 'messageScreens.sortOrder',
    newestFirst: 'messageScreens.newestFirst',
    oldestFirst: 'messageScreens.oldestFirst',
    toggle: 'messageScreens.filter',
    type: 'messageScreens.searchType',
    date: 'messageScreens.byDate',
    size: 'messageScreens.bySize',
    from: 'messageScreens.from',
    to: 'messageScreens.to',
    apply: 'messageScreens.apply',
    clearAll: 'messageScreens.clearAll',
    download: 'messageScreens.download',
  },
  sortLabelAbove: false,
  sortWidth: 170,
  typeWidth: 130,
  namesWithKind: true,
  align: 'flex-start',
  buttonsLabel: ' ',
  className: 'vorn-message-filter',
  testId: 'message-filter',
  errors: (v) => {
    const e = validateMessageFilter(v);
    const key = (code: string | undefined) => code && `messageScreens.errors.${code}`;
    return { from: key(e.fromDate ?? e.fromSize), to: key(e.toDate ?? e.toSize) };
  },
};

export function SortSelect({
  look,
  value,
  onChange,
}: {
  look: FilterLook;
  value: string;
  onChange: (v: string) => void;
}) {
  const { t } = useTranslation();
  const label = t(look.texts.sortOrder);
  const heading = look.sortLabelAbove ? (
    <Typography.Text type="secondary">{label}</Typography.Text>
  ) : (
    <Typography.Text>{label}</Typography.Text>
  );
  return (
    <Flex
      vertical={look.sortLabelAbove}
      align={look.sortLabelAbove ? undefined : 'center'}
      gap={look.sortLabelAbove ? undefined : 6}
    >
      {heading}
      <Select
        aria-label={label}
        style={{ width: look.sortWidth }}
        value={value}
        onChange={onChange}
        options={[
          { value: 'NEWEST_FIRST', label: t(look.texts.newestFirst) },
          { value: 'OLDEST_FIRST', label: t(look.texts.oldestFirst) },
        ]}
      />
    </Flex>
  );
}

export function FilterToggle({ look, open, onClick }: { look: FilterLook; open: boolean; onClick: () => void }) {
  const { t } = useTranslation();
  return (
    <Button type="link" onClick={onClick}>
      {t(look.texts.toggle)} {open ? <UpOutlined /> : <DownOutlined />}
    </Button>
  );
}

// Saves text as a browser download.
export function saveText(fileName: string, text: string) {
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

const DATE_FORMAT = 'DD.MM.YYYY HH:mm:ss';
const EMPTY: MessageFilterValues = { kind: 'DATE', fromDate: null, toDate: null, fromSize: null, toSize: null };

function initialFilter(params: URLSearchParams): MessageFilterValues {
  const fromSize = params.get('fromSize');
  const toSize = params.get('toSize');
  return {
    kind: fromSize || toSize ? 'SIZE' : 'DATE',
    fromDate: queryToDate(params.get('fromDate')) ?? null,
    toDate: queryToDate(params.get('toDate')) ?? null,
    fromSize: fromSize ? Number(fromSize) : null,
    toSize: toSize ? Number(toSize) : null,
  };
}

// The extended filter: "Применить" writes the chosen kind's bounds into the address (page 1),
// "Очистить всё" removes them; `onApply` and `onClear` may add to the address written.
export function ExtendedFilter({
  look,
  sizes = true,
  loading,
  onDownload,
  extra,
  onApply,
  onClear,
}: {
  look: FilterLook;
  // Whether a search by sizes is offered.
  sizes?: boolean;
  loading?: boolean;
  onDownload: () => void;
  extra?: ReactNode;
  onApply?: (next: URLSearchParams) => URLSearchParams;
  onClear?: (next: URLSearchParams) => URLSearchParams;
}) {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const [f, setF] = useState<MessageFilterValues>(() => initialFilter(params));
  const errors = look.errors(f);
  const valid = !errors.from && !errors.to;
  const day = (d: Date | null | undefined) => (d ? dayjs(d) : null);
  const name = (bound: 'from' | 'to') =>
    look.namesWithKind ? `${t(look.texts[bound])} ${f.kind === 'DATE' ? 'date' : 'size'}` : t(look.texts[bound]);
  const bound = (which: 'from' | 'to', field: ReactNode) => (
    <Form.Item
      label={t(look.texts[which])}
      validateStatus={errors[which] ? 'error' : ''}
      help={errors[which] && t(errors[which])}
    >
      {field}
    </Form.Item>
  );
  const date = (which: 'fromDate' | 'toDate', bound: 'from' | 'to') => (
    <DatePicker
      showTime
      format={DATE_FORMAT}
      aria-label={name(bound)}
      value={day(f[which])}
      onChange={(d: Dayjs | null) => setF({ ...f, [which]: d ? d.toDate() : null })}
    />
  );
  const size = (which: 'fromSize' | 'toSize', bound: 'from' | 'to') => (
    <InputNumber
      aria-label={name(bound)}
      value={f[which]}
      onChange={(v) => setF({ ...f, [which]: typeof v === 'number' ? v : null })}
    />
  );
  return (
    <Form layout="vertical" className={look.className} data-testid={look.testId}>
      <Flex gap={12} wrap align={look.align}>
        <Form.Item label={t(look.texts.type)}>
          <Select
            aria-label={t(look.texts.type)}
            style={{ width: look.typeWidth }}
            value={f.kind}
            onChange={(kind: FilterKind) => setF({ ...EMPTY, kind })}
            options={[
              { value: 'DATE', label: t(look.texts.date) },
              ...(sizes ? [{ value: 'SIZE', label: t(look.texts.size) }] : []),
            ]}
          />
        </Form.Item>
        {f.kind === 'DATE' ? (
          <>
            {bound('from', date('fromDate', 'from'))}
            {bound('to', date('toDate', 'to'))}
          </>
        ) : (
          <>
            {bound('from', size('fromSize', 'from'))}
            {bound('to', size('toSize', 'to'))}
          </>
        )}
        {extra}
        <Form.Item label={look.buttonsLabel}>
          <Flex gap={8}>
            <Button
              type="primary"
              disabled={!valid}
              onClick={() => {
                const next = applyMessageFilter(params, f);
                setParams(onApply ? onApply(next) : next);
              }}
            >
              {t(look.texts.apply)}
            </Button>
            <Button
              onClick={() => {
                setF(EMPTY);
                const next = clearMessageFilter(params);
                setParams(onClear ? onClear(next) : next);
              }}
            >
              {t(look.texts.clearAll)}
            </Button>
            <HintButton
              hint={t(look.texts.download)}
              icon={<DownloadOutlined />}
              disabled={loading}
              onClick={onDownload}
            />
          </Flex>
        </Form.Item>
      </Flex>
    </Form>
  );
}
