// The table of audit actions shared by the user's own history and every user's history.
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router';
import { DataTable } from '../../components/common/DataTable';
import { ActionComment, ActionTitle } from '../../components/History/HistoryText';
import type { Action, ShortUser } from '../../lib/api/endpoints';
import { formatDateTime } from '../../lib/utils/format';
import { paths } from '../../routes/paths';

export function ActionsTable({
  rows,
  pageCount,
  loading,
  users,
  admin,
}: {
  rows: Action[];
  pageCount: number;
  loading: boolean;
  users?: ShortUser[];
  admin?: boolean;
}) {
  const { t } = useTranslation();
  const ids = new Map((users ?? []).map((u) => [u.login, u.id]));
  return (
    <DataTable<Action>
      serverSide
      alwaysShowPager
      loading={loading}
      rows={rows}
      pageCount={pageCount}
      rowKey={(a) => a.id ?? `${a.creationDate}-${a.subType}`}
      columns={[
        {
          id: 'creationDate',
          header: t('history.columns.date'),
          cell: (a) => formatDateTime(a.creationDate),
          width: 180,
        },
        ...(users
          ? [
              {
                id: 'login',
                header: t('history.columns.user'),
                width: 160,
                cell: (a: Action) =>
                  ids.has(a.login) ? <Link to={paths.profile(ids.get(a.login))}>{a.login}</Link> : (a.login ?? ''),
              },
            ]
          : []),
        { id: 'type', header: t('history.columns.type'), cell: (a) => t(`actionTypes.${a.type}`), width: 160 },
        { id: 'subType', header: t('history.columns.description'), cell: (a) => <ActionTitle a={a} />, width: 260 },
        { id: 'comment', header: t('history.columns.comment'), cell: (a) => <ActionComment a={a} admin={!!admin} /> },
      ]}
    />
  );
}
