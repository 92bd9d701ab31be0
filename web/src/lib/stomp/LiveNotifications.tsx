// Keeps the frame's notification data live: subscribes to the user's notification and
// broker-status destinations and refetches what they affect when an event arrives.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from '../toast';
import { liveUnread, pushedNotification } from './liveUnread';
import { useLiveConnection } from './useLiveConnection';

export const NOTIFICATIONS_DESTINATION = '/user/queue/notifications';
export const BROKER_STATUS_DESTINATION = '/user/queue/broker-status';

export function LiveNotifications() {
  const client = useQueryClient();
  const { t } = useTranslation();
  // The handlers outlive renders: they read the current translation through this ref.
  const tRef = useRef(t);
  tRef.current = t;
  const live = useLiveConnection();
  const { connected, connect, subscribe } = live;

  useEffect(() => {
    connect();
    // connect once for the frame's life; the connection reconnects by itself
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!connected) return;
    subscribe(NOTIFICATIONS_DESTINATION, (message) => {
      const n = pushedNotification(message.body, new Date());
      if (n) liveUnread.push(n);
      void client.invalidateQueries({ queryKey: ['getUnreadNotifications'] });
      void client.invalidateQueries({ queryKey: ['getNotifications'] });
      toast.info(
        tRef.current('notifications.new'),
        n ? tRef.current(`notificationSubTypes.${n.subType}.title`) : undefined,
      );
    });
    subscribe(BROKER_STATUS_DESTINATION, () => {
      void client.invalidateQueries({ queryKey: ['getBrokers'] });
    });
    // subscriptions are made again by the connection after a reconnect
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [connected]);
  return null;
}
