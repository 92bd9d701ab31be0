// The user's own action history: an always shown filter form and the server-paged table.
import { useEffect, useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { PageHeading } from '../../components/common/PageHeading';
import { HistoryFilterForm } from '../../components/History/HistoryFilterForm';
import {
  clearHistoryFilter,
  historyRequest,
  readHistoryFilter,
  withDefaults,
  writeHistoryFilter,
} from '../../components/History/historyQuery';
import { ACTION_TYPE_FILTER } from '../../components/History/historyTexts';
import { useEndpointQuery } from '../../lib/api/queryClient';
import { ActionsTable } from './ActionsTable';

export default function RecentActionsHistory() {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const queryText = params.toString();
  useEffect(() => {
    const next = withDefaults(params, { perPage: '10', page: '1' });
    if (next) setParams(next, { replace: true });
  }, [params, setParams]);
  const request = useMemo(() => historyRequest(new URLSearchParams(queryText), 10), [queryText]);
  const filter = useMemo(() => readHistoryFilter(new URLSearchParams(queryText)), [queryText]);
  const list = useEndpointQuery('getActions', [request], { placeholderData: (prev) => prev });
  return (
    <>
      <PageHeading title={t('recentActions.title')} />
      <HistoryFilterForm
        initial={filter}
        typeOptions={ACTION_TYPE_FILTER}
        typeTextKey="actionTypes"
        typeLabelKey="history.actionType"
        searchField="search"
        onSearch={(f) => setParams(writeHistoryFilter(params, f, { withQ: true }))}
        onClear={() => setParams(clearHistoryFilter(params, true))}
      />
      <ActionsTable rows={list.data?.actions ?? []} pageCount={list.data?.pageCount ?? 1} loading={list.isLoading} />
    </>
  );
}
