// The select of the step cards: a label above a searchable list 150 px high that opens inside the
// canvas, busy while loading. A list given in pages asks for page 1 of 10 and then for the next
// page when scrolled to its end, while the answer's page count exceeds the pages loaded; its
// search goes to the loader 500 ms after the last keystroke. The node's stored value is shown
// first when the options lack it.
import { useInfiniteQuery } from '@tanstack/react-query';
import { Flex, Select, Typography } from 'antd';
import { useMemo, useState, type ReactNode, type UIEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useSettled } from '../../../../components/Templates/TemplateDrawers';
import {
  joinPages,
  matchesSearch,
  nextPageNumber,
  STEP_LIST_HEIGHT,
  STEP_PAGE_SIZE,
  STEP_SEARCH_DELAY_MS,
  withStoredValue,
  type StepOption,
  type StepPage,
  type StepValue,
} from './stepSelectLogic';

export interface StepPages<V extends StepValue> {
  // What identifies the list (the operation and what it depends on); the search is added here.
  key: readonly unknown[];
  load: (request: { page: number; perPage: number; search: string }) => Promise<StepPage<V>>;
  enabled?: boolean;
}

export interface StepSelectProps<V extends StepValue> {
  label: string;
  value: V | null | undefined;
  onChange: (value: V | undefined, option?: StepOption<V>) => void;
  // A whole list loaded by the owner, searched here.
  options?: StepOption<V>[];
  // Or a list loaded here page by page, searched by the loader.
  pages?: StepPages<V>;
  loading?: boolean;
  // How the stored value is labelled when the options lack it (a fetched name), and whether it is
  // offered disabled (its broker is gone).
  storedLabel?: ReactNode;
  storedDisabled?: boolean;
  disabled?: boolean;
  placeholder?: string;
  allowClear?: boolean;
  // Shown beside the label (a warning icon).
  extra?: ReactNode;
}

const CANVAS_CLASSES = 'nodrag nowheel nopan';

// Lists open inside the canvas, so they move and clip with it.
export const insideCanvas = (trigger: HTMLElement): HTMLElement =>
  (trigger.closest('.react-flow') as HTMLElement | null) ?? document.body;

export function StepField({ label, extra, children }: { label: string; extra?: ReactNode; children: ReactNode }) {
  return (
    <div className={`vorn-step-field ${CANVAS_CLASSES}`} style={{ marginBottom: 8 }}>
      <Flex align="center" gap={6}>
        <Typography.Text style={{ fontSize: 12 }}>{label}</Typography.Text>
        {extra}
      </Flex>
      {children}
    </div>
  );
}

function usePagedOptions<V extends StepValue>(pages: StepPages<V> | undefined, search: string) {
  const settled = useSettled(search, STEP_SEARCH_DELAY_MS);
  const query = useInfiniteQuery({
    queryKey: ['stepSelect', ...(pages?.key ?? []), settled],
    queryFn: ({ pageParam }) => pages!.load({ page: pageParam, perPage: STEP_PAGE_SIZE, search: settled }),
    initialPageParam: 1,
    getNextPageParam: (last, all) => nextPageNumber(last.pageCount, all.length),
    enabled: !!pages && pages.enabled !== false,
    placeholderData: (previous) => previous,
  });
  const options = useMemo(() => joinPages(query.data?.pages ?? []), [query.data]);
  return { query, options };
}

export function StepSelect<V extends StepValue>({
  label,
  value,
  onChange,
  options,
  pages,
  loading,
  storedLabel,
  storedDisabled,
  disabled,
  placeholder,
  allowClear,
  extra,
}: StepSelectProps<V>) {
  const { t } = useTranslation();
  const [search, setSearch] = useState('');
  const paged = usePagedOptions(pages, search);
  const loaded = pages ? paged.options : (options ?? []);
  const shown = useMemo(
    () => withStoredValue(loaded, value, storedLabel, storedDisabled),
    [loaded, value, storedLabel, storedDisabled],
  );
  const busy = !!loading || paged.query.isFetching;
  const onScroll = (e: UIEvent<HTMLDivElement>) => {
    const list = e.currentTarget;
    if (list.scrollTop + list.clientHeight < list.scrollHeight - 4) return;
    if (paged.query.hasNextPage && !paged.query.isFetchingNextPage) void paged.query.fetchNextPage();
  };
  return (
    <StepField label={label} extra={extra}>
      <Select<V>
        aria-label={label}
        style={{ width: '100%' }}
        size="small"
        value={value === null || value === '' ? undefined : value}
        placeholder={placeholder ?? label}
        disabled={disabled}
        allowClear={allowClear}
        loading={busy}
        listHeight={STEP_LIST_HEIGHT}
        getPopupContainer={insideCanvas}
        classNames={{ popup: { root: CANVAS_CLASSES } }}
        notFoundContent={busy ? undefined : t('common.nothingFound')}
        showSearch={{
          searchValue: search,
          onSearch: setSearch,
          filterOption: pages ? false : (input, option) => !!option && matchesSearch(option as StepOption, input),
        }}
        onOpenChange={(open) => !open && setSearch('')}
        onPopupScroll={onScroll}
        options={shown.map((o) => ({ value: o.value, label: o.label, disabled: o.disabled, text: o.text }))}
        onChange={(next) => {
          setSearch('');
          onChange(
            next ?? undefined,
            shown.find((o) => o.value === next),
          );
        }}
      />
    </StepField>
  );
}
