// Every user's action history (the management area's tab): a filter form shown on demand; hiding
// it drops the filter from the address query but keeps the search text.
import { Flex, Typography } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { PageHeading } from '../../components/common/PageHeading';
import { HistoryFilterForm } from '../../components/History/HistoryFilterForm';
import { clearHistoryFilter, writeHistoryFilter } from '../../components/History/historyQuery';
import { useHistoryQuery } from '../../components/History/useHistoryQuery';
import { ACTION_TYPES } from '../../components/History/historyTexts';
import { useEndpointQuery } from '../../lib/api/queryClient';
import { useFeature } from '../../lib/features';
import { ActionsTable } from './ActionsTable';

const DEFAULTS = { perPage: '20', page: '1' };

export default function AllActionsHistory() {
  const { t } = useTranslation();
  const { params, setParams, request, filter } = useHistoryQuery(DEFAULTS);
  const [showFilter, setShowFilter] = useState(false);
  const profileOn = useFeature('userInfo.profile');
  // Whenever the form is hidden (also on opening) the filter leaves the query; the search stays.
  useEffect(() => {
    if (!showFilter) setParams((p) => clearHistoryFilter(p), { replace: true });
  }, [showFilter, setParams]);

  const users = useEndpointQuery('getAllUsers', [undefined], { meta: { silent: true } });
  const chosen = (users.data ?? [])
    .filter((u) => filter.users?.includes(u.login ?? ''))
    .map((u) => ({ id: typeof u.id === 'number' ? u.id : Number(u.id), login: u.login }));
  const list = useEndpointQuery('getAllActions', [request, chosen], { placeholderData: (prev) => prev });
  return (
    <>
      <PageHeading title={t('managementArea.title')} />
      <Flex className="vorn-list-toolbar">
        <Typography.Link onClick={() => setShowFilter((s) => !s)}>{t('history.filter')}</Typography.Link>
      </Flex>
      {showFilter && (
        <HistoryFilterForm
          initial={filter}
          types={ACTION_TYPES}
          users={profileOn ? (users.data ?? []).map((u) => u.login ?? '').filter(Boolean) : undefined}
          searchField="comment"
          onSearch={(f) => setParams(writeHistoryFilter(params, f, { withQ: true }))}
          onClear={() => setParams(clearHistoryFilter(params))}
        />
      )}
      <ActionsTable
        rows={list.data?.actions ?? []}
        pageCount={list.data?.pageCount ?? 1}
        loading={list.isLoading}
        users={profileOn ? (users.data ?? []).map((u) => ({ id: Number(u.id), login: u.login })) : undefined}
        admin={profileOn}
      />
    </>
  );
}
