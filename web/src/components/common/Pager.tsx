import { Button, InputNumber, Select, Space, Typography } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import {
  DEFAULT_PAGE_SIZE,
  goToPageTarget,
  PAGER_PAGE_SIZES,
  pageSizeOptions,
  readTableQuery,
  writeTableQuery,
} from './tableState';

export const GO_TO_PAGE_DEBOUNCE_MS = 500;

export interface PagerViewProps {
  page: number;
  pageCount: number;
  perPage: number;
  sizes: number[];
  showSizes?: boolean;
  onPage(page: number): void;
  onPerPage(size: number): void;
}

export function PagerView({ page, pageCount, perPage, sizes, showSizes = true, onPage, onPerPage }: PagerViewProps) {
  const { t } = useTranslation();
  const [entry, setEntry] = useState<string>('');
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const last = Math.max(1, pageCount);
  return (
    <Space className="vorn-pager" wrap>
      <Button size="small" disabled={page <= 1} onClick={() => onPage(1)} aria-label="first">
        ⇤
      </Button>
      <Button size="small" disabled={page <= 1} onClick={() => onPage(page - 1)}>
        ← {t('pager.previous')}
      </Button>
      <Button size="small" disabled={page >= last} onClick={() => onPage(page + 1)}>
        {t('pager.next')} →
      </Button>
      <Button size="small" disabled={page >= last} onClick={() => onPage(last)} aria-label="last">
        ⇥
      </Button>
      {showSizes && (
        <Space size={4}>
          <Typography.Text>{t('pager.show')}</Typography.Text>
          <Select
            size="small"
            value={perPage}
            onChange={onPerPage}
            options={pageSizeOptions(sizes, perPage).map((s) => ({ value: s, label: s }))}
          />
        </Space>
      )}
      <Space size={4}>
        <Typography.Text>{t('pager.goToPage')}:</Typography.Text>
        <InputNumber
          size="small"
          min={1}
          value={entry === '' ? null : Number(entry)}
          aria-label={t('pager.goToPage')}
          onChange={(v) => {
            const text = v === null ? '' : String(v);
            setEntry(text);
            clearTimeout(timer.current);
            timer.current = setTimeout(() => onPage(goToPageTarget(text, last)), GO_TO_PAGE_DEBOUNCE_MS);
          }}
        />
      </Space>
      <Typography.Text>
        {t('pager.page')} {page} {t('pager.of')} {last}
      </Typography.Text>
    </Space>
  );
}

// The standalone pager for lists paged by the backend; its state lives in "page" and "perPage".
export function Pager({
  pageCount = 1,
  defaultPageSize = DEFAULT_PAGE_SIZE,
  sizes = PAGER_PAGE_SIZES,
}: {
  pageCount?: number;
  defaultPageSize?: number;
  sizes?: number[];
}) {
  const [params, setParams] = useSearchParams();
  const state = readTableQuery(params, defaultPageSize);
  return (
    <PagerView
      page={state.page}
      pageCount={pageCount}
      perPage={state.perPage}
      sizes={sizes}
      onPage={(page) => setParams(writeTableQuery(params, { page }))}
      onPerPage={(perPage) => setParams(writeTableQuery(params, { perPage, page: 1 }))}
    />
  );
}
