// The bell of the page header: a red dot while unread notifications exist, and a panel with the
// first five of them, "read all", and a link to the notifications page.
import { BellOutlined, CheckOutlined, CloseOutlined } from '@ant-design/icons';
import { Badge, Button, Empty, Flex, List, Popover, Tooltip, Typography } from 'antd';
import dayjs from 'dayjs';
import relativeTime from 'dayjs/plugin/relativeTime';
import 'dayjs/locale/ru';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate } from 'react-router';
import { endpoints } from '../../lib/api/endpoints';
import { useApiMutation, useEndpointQuery } from '../../lib/api/queryClient';
import { liveUnread, mergeUnread, useLiveUnread } from '../../lib/stomp/liveUnread';
import { toast } from '../../lib/toast';
import { paths } from '../../routes/paths';

dayjs.extend(relativeTime);

// Every change to notifications refreshes these reads.
export const NOTIFICATION_QUERIES = ['getNotifications', 'getUnreadNotifications'];
export const BELL_LIMIT = 5;

export function sentAgo(date: string | undefined, language: string): string {
  if (!date) return '';
  return dayjs(date)
    .locale(language.startsWith('ru') ? 'ru' : 'en')
    .fromNow();
}

export function NotificationsPopover() {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const unread = useEndpointQuery('getUnreadNotifications', [], { meta: { silent: true } });
  const readAll = useApiMutation(() => endpoints.markAllUnreadNotificationAsRead(), NOTIFICATION_QUERIES, {
    onSuccess: () => liveUnread.clear(),
  });
  const pushed = useLiveUnread();
  if (!unread.data) return null;
  const items = mergeUnread(Array.isArray(unread.data) ? unread.data : [], pushed);
  const content = (
    <div className="vorn-bell-panel" data-testid="notifications-panel">
      <Flex justify="space-between" align="center" gap={8}>
        <Typography.Title level={5} style={{ margin: 0 }}>
          {t('notificationsPage.title')}
        </Typography.Title>
        <Flex gap={4}>
          {items.length > 0 && (
            <Tooltip title={t('notificationsPage.readAll')}>
              <Button
                type="text"
                size="small"
                icon={<CheckOutlined />}
                aria-label={t('notificationsPage.readAll')}
                onClick={() =>
                  readAll.mutate(undefined, { onSuccess: () => toast.success(t('notificationsPage.allRead')) })
                }
              />
            </Tooltip>
          )}
          <Button
            type="text"
            size="small"
            icon={<CloseOutlined />}
            aria-label={t('notificationsPage.close')}
            onClick={() => setOpen(false)}
          />
        </Flex>
      </Flex>
      {items.length === 0 ? (
        <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} description={t('notificationsPage.noUnread')} />
      ) : (
        <>
          <List
            size="small"
            dataSource={items.slice(0, BELL_LIMIT)}
            renderItem={(n) => (
              <List.Item
                className="vorn-bell-item"
                onClick={() => {
                  setOpen(false);
                  navigate(paths.notifications(), { state: { notificationId: n.id } });
                }}
              >
                <Flex gap={8} align="center" style={{ width: '100%' }}>
                  <Badge status="processing" />
                  <span style={{ flex: 1 }}>{t(`notificationSubTypes.${n.subType}.title`)}</span>
                  <Typography.Text type="secondary" style={{ fontSize: 12 }}>
                    {sentAgo(n.sentDate, i18n.language)}
                  </Typography.Text>
                </Flex>
              </List.Item>
            )}
          />
          <Link to={paths.notifications()} onClick={() => setOpen(false)}>
            {t('notificationsPage.showAll')}
          </Link>
        </>
      )}
    </div>
  );
  return (
    <Popover
      open={open}
      onOpenChange={setOpen}
      trigger="click"
      placement="bottomRight"
      arrow={false}
      align={{ offset: [0, 10] }}
      content={content}
    >
      <Badge dot={items.length > 0} data-testid="notifications-count">
        <Button type="text" icon={<BellOutlined />} aria-label={t('notificationsPage.title')} />
      </Badge>
    </Popover>
  );
}
