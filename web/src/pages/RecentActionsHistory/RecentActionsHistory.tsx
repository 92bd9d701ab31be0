// The user's own action history: an always shown filter form and the server-paged table.
import { useTranslation } from 'react-i18next';
import { PageHeading } from '../../components/common/PageHeading';
import { HistoryFilterForm } from '../../components/History/HistoryFilterForm';
import { clearHistoryFilter, writeHistoryFilter } from '../../components/History/historyQuery';
import { useHistoryQuery } from '../../components/History/useHistoryQuery';
import { ACTION_TYPES } from '../../components/History/historyTexts';
import { useEndpointQuery } from '../../lib/api/queryClient';
import { ActionsTable } from './ActionsTable';

const DEFAULTS = { perPage: '10', page: '1' };

export default function RecentActionsHistory() {
  const { t } = useTranslation();
  const { params, setParams, request, filter } = useHistoryQuery(DEFAULTS);
  const list = useEndpointQuery('getActions', [request], { placeholderData: (prev) => prev });
  return (
    <>
      <PageHeading title={t('recentActions.title')} />
      <HistoryFilterForm
        initial={filter}
        types={ACTION_TYPES}
        searchField="search"
        onSearch={(f) => setParams(writeHistoryFilter(params, f, { withQ: true }))}
        onClear={() => setParams(clearHistoryFilter(params, true))}
      />
      <ActionsTable rows={list.data?.actions ?? []} pageCount={list.data?.pageCount ?? 1} loading={list.isLoading} />
    </>
  );
}
