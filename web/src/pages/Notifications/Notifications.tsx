import { Tag } from 'antd';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { CodeViewer } from '../../components/common/CodeEditor/CodeEditor';
import { DataTable } from '../../components/common/DataTable';
import { PageHeading } from '../../components/common/PageHeading';
import { readTableQuery } from '../../components/common/tableState';
import type { Notification } from '../../lib/api/endpoints';
import { useEndpointQuery } from '../../lib/api/queryClient';
import { formatDateTime } from '../../lib/utils/format';

export default function Notifications() {
  const { t } = useTranslation();
  const [params] = useSearchParams();
  const { page, perPage } = readTableQuery(params);
  const search = params.get('search') ?? undefined;
  const list = useEndpointQuery('getNotifications', [{ page, perPage, search }]);
  return (
    <>
      <PageHeading title={t('notifications.label')} />
      <DataTable<Notification>
        serverSide
        loading={list.isLoading}
        rows={list.data?.notifications ?? []}
        pageCount={list.data?.pageCount ?? 1}
        rowKey={(n) => n.id ?? `${n.sentDate}-${n.subType}`}
        isBold={(n) => n.unread === true}
        renderExpanded={(n) => <CodeViewer value={n.messageArgs ?? {}} language="json" fixedHeight maxLines={12} />}
        columns={[
          {
            id: 'sentDate',
            header: t('notifications.columns.date'),
            cell: (n) => formatDateTime(n.sentDate),
            width: 180,
          },
          { id: 'sender', header: t('notifications.columns.sender'), width: 160 },
          { id: 'type', header: t('notifications.columns.type'), cell: (n) => <Tag>{n.type}</Tag>, width: 160 },
          { id: 'subType', header: t('notifications.columns.subType') },
        ]}
      />
    </>
  );
}
