// The notifications page: search, filter form in the address query, the server-paged table whose
// expanded rows show the text (expanding an unread one marks it read), the row menu, and the view
// dialog for a notification opened from the bell.
import { MoreOutlined } from '@ant-design/icons';
import { Button, Dropdown, Flex, Input, Modal, Typography } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate, useSearchParams } from 'react-router';
import { DataTable } from '../../components/common/DataTable';
import { withFilter } from '../../components/common/tableState';
import { PageHeading } from '../../components/common/PageHeading';
import { HistoryFilterForm } from '../../components/History/HistoryFilterForm';
import { NotificationMessage, NotificationTitle } from '../../components/History/HistoryText';
import { clearHistoryFilter, writeHistoryFilter } from '../../components/History/historyQuery';
import { useHistoryQuery } from '../../components/History/useHistoryQuery';
import { NOTIFICATION_TYPES } from '../../components/History/historyTexts';
import { useConfirm } from '../../contexts/confirm';
import { endpoints, type Notification } from '../../lib/api/endpoints';
import { useApiMutation, useEndpointQuery } from '../../lib/api/queryClient';
import { useFeature } from '../../lib/features';
import { toast } from '../../lib/toast';
import { formatDateTime } from '../../lib/utils/format';
import { paths } from '../../routes/paths';
import { liveUnread, mergeUnread, useLiveUnread } from '../../lib/stomp/liveUnread';
import { NOTIFICATION_QUERIES } from '../../components/HeaderNavBar/NotificationsPopover';

const DEFAULTS = { perPage: '10', page: '1', unreadOnly: 'false', oldestFirst: 'false' };

export function useNotificationChanges() {
  const read = useApiMutation((id: number) => endpoints.markNotificationAsReadById(id), NOTIFICATION_QUERIES);
  const unread = useApiMutation((id: number) => endpoints.markNotificationAsUnreadById(id), NOTIFICATION_QUERIES);
  const remove = useApiMutation((id: number) => endpoints.deleteNotificationById(id), NOTIFICATION_QUERIES);
  const readAll = useApiMutation(() => endpoints.markAllUnreadNotificationAsRead(), NOTIFICATION_QUERIES, {
    onSuccess: () => liveUnread.clear(),
  });
  return { read, unread, remove, readAll };
}

function SearchField() {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const [text, setText] = useState(params.get('q') ?? '');
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const change = (v: string) => {
    setText(v);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      setParams((p) => withFilter(p, 'q', v.trim()));
    }, 500);
  };
  return (
    <Input.Search
      value={text}
      placeholder={t('history.search')}
      aria-label={t('history.search')}
      allowClear
      onChange={(e) => change(e.target.value)}
      style={{ width: 280 }}
    />
  );
}

export default function Notifications() {
  const { t } = useTranslation();
  const { params, setParams, request, filter } = useHistoryQuery(DEFAULTS, true);
  const location = useLocation();
  const navigate = useNavigate();
  const confirm = useConfirm();
  const profileOn = useFeature('userInfo.profile');
  const [showFilter, setShowFilter] = useState(false);
  const changes = useNotificationChanges();
  const list = useEndpointQuery('getNotifications', [request], { placeholderData: (prev) => prev });
  const unread = useEndpointQuery('getUnreadNotifications', [], { meta: { silent: true } });
  const users = useEndpointQuery('getAllUsers', [undefined], { enabled: profileOn, meta: { silent: true } });
  const userIds = new Map((users.data ?? []).map((u) => [u.login, u.id]));

  // A notification opened from the bell (its id comes in the navigation state, which the
  // address updates of this page drop, so it is kept here).
  const stateId = (location.state as { notificationId?: number } | null)?.notificationId;
  const [viewId, setViewId] = useState<number | undefined>(stateId);
  useEffect(() => {
    if (stateId !== undefined) setViewId(stateId);
  }, [stateId, location.key]);
  const pushed = useLiveUnread();
  const unreadList = mergeUnread(Array.isArray(unread.data) ? unread.data : [], pushed);
  const viewed = viewId === undefined ? undefined : unreadList.find((n) => n.id === viewId);
  const closeView = () => {
    // One that arrived live is stored read already.
    if (liveUnread.has(viewId)) liveUnread.drop(viewId);
    else if (viewId !== undefined && viewed?.unread !== false) changes.read.mutate(viewId);
    setViewId(undefined);
  };

  const hasUnread = unreadList.length > 0;
  const menu = (n: Notification) => ({
    items: [
      {
        key: 'mark',
        disabled: changes.read.isPending || changes.unread.isPending,
        label: t('notificationsPage.markAs', {
          status: n.unread ? t('notificationsPage.read') : t('notificationsPage.unread'),
        }),
      },
      { key: 'delete', danger: true, label: t('notificationsPage.remove') },
    ],
    onClick: ({ key, domEvent }: { key: string; domEvent: { stopPropagation(): void } }) => {
      domEvent.stopPropagation();
      if (n.id === undefined) return;
      const id = n.id;
      if (key === 'mark') (n.unread ? changes.read : changes.unread).mutate(id);
      else
        confirm(t('notificationsPage.removeConfirm'), () =>
          changes.remove.mutateAsync(id).then(() => toast.success(t('notificationsPage.removed'))),
        );
    },
  });

  return (
    <>
      <PageHeading title={t('notificationsPage.title')} />
      <Flex gap={16} align="center" className="vorn-list-toolbar" wrap="wrap">
        <SearchField />
        <Typography.Link onClick={() => setShowFilter((s) => !s)}>{t('history.filter')}</Typography.Link>
        {hasUnread && (
          <Button
            onClick={() =>
              changes.readAll.mutate(undefined, { onSuccess: () => toast.success(t('notificationsPage.allRead')) })
            }
          >
            {t('notificationsPage.readAll')}
          </Button>
        )}
      </Flex>
      {showFilter && (
        <HistoryFilterForm
          initial={filter}
          types={NOTIFICATION_TYPES}
          withUnread
          onlyWhenChanged
          onSearch={(f) =>
            setParams(writeHistoryFilter(params, { ...f, q: filter.q }, { flagsAlways: true, withUnread: true }))
          }
          onClear={() => setParams(clearHistoryFilter(params))}
        />
      )}
      <DataTable<Notification>
        serverSide
        alwaysShowPager
        loading={list.isLoading}
        rows={list.data?.notifications ?? []}
        pageCount={list.data?.pageCount ?? 1}
        rowKey={(n) => n.id ?? `${n.sentDate}-${n.subType}`}
        isBold={(n) => n.unread === true}
        onExpand={(n, open) => {
          if (open && n.unread && n.id !== undefined) changes.read.mutate(n.id);
        }}
        renderExpanded={(n) => <NotificationMessage n={n} />}
        columns={[
          { id: 'sentDate', header: t('history.columns.date'), cell: (n) => formatDateTime(n.sentDate), width: 180 },
          { id: 'type', header: t('history.columns.type'), cell: (n) => t(`notificationTypes.${n.type}`), width: 160 },
          ...(profileOn
            ? [
                {
                  id: 'sender',
                  header: t('history.columns.author'),
                  width: 160,
                  cell: (n: Notification) =>
                    n.sender && userIds.has(n.sender) ? (
                      <a onClick={(e) => (e.stopPropagation(), navigate(paths.profile(userIds.get(n.sender))))}>
                        {n.sender}
                      </a>
                    ) : (
                      (n.sender ?? '')
                    ),
                },
              ]
            : []),
          { id: 'subType', header: t('history.columns.title'), cell: (n) => <NotificationTitle n={n} /> },
          {
            id: 'menu',
            header: '',
            width: 48,
            cell: (n) => (
              <Dropdown menu={menu(n)} trigger={['click']}>
                <Button
                  type="text"
                  icon={<MoreOutlined />}
                  aria-label="menu"
                  onClick={(e) => e.stopPropagation()}
                  data-testid={`notification-menu-${n.id}`}
                />
              </Dropdown>
            ),
          },
        ]}
      />
      <Modal
        open={viewId !== undefined}
        title={t('notificationsPage.view')}
        onCancel={closeView}
        footer={<Button onClick={closeView}>{t('notificationsPage.close')}</Button>}
      >
        {viewed && (
          <>
            <Typography.Paragraph type="secondary">
              {t('notificationsPage.received', {
                sentDate: formatDateTime(viewed.sentDate).replace(' ', t('notificationsPage.at')),
              })}
            </Typography.Paragraph>
            <NotificationMessage n={viewed} />
          </>
        )}
      </Modal>
    </>
  );
}
