// Notifications pushed over the live connection while this page was open. The backend stores a
// notification that reached a live subscription as already read, so the unread list it answers
// does not hold them: the bell shows them from here until they are opened or all are read.
import { useSyncExternalStore } from 'react';
import type { Notification } from '../api/endpoints';

let live: Notification[] = [];
const listeners = new Set<() => void>();
const emit = () => listeners.forEach((l) => l());

// A pushed notification: the envelope {type "NOTIFICATION", timestamp, payload {notificationId,
// notificationType, notificationSubType, sender, messageArgs}} as an unread entry sent at its
// time stamp (or `now`); anything else is none.
export function pushedNotification(body: string, now: Date): Notification | null {
  try {
    const e = JSON.parse(body) as {
      type?: string;
      timestamp?: string;
      payload?: {
        notificationId?: number;
        notificationType?: string;
        notificationSubType?: string;
        sender?: string;
        messageArgs?: Record<string, unknown>;
      };
    };
    const p = e?.payload;
    if (!p || typeof p !== 'object' || !p.notificationSubType) return null;
    return {
      id: p.notificationId,
      sender: p.sender,
      sentDate: e.timestamp ?? now.toISOString(),
      unread: true,
      type: p.notificationType,
      subType: p.notificationSubType,
      messageArgs: p.messageArgs ?? {},
    };
  } catch {
    return null;
  }
}

export const liveUnread = {
  push(n: Notification) {
    live = [n, ...live.filter((x) => x.id === undefined || x.id !== n.id)];
    emit();
  },
  drop(id: number | undefined) {
    live = live.filter((x) => x.id !== id);
    emit();
  },
  clear() {
    live = [];
    emit();
  },
  has: (id: number | undefined) => live.some((x) => x.id === id),
  subscribe(l: () => void) {
    listeners.add(l);
    return () => {
      listeners.delete(l);
    };
  },
  snapshot: () => live,
};

// The live ones first (newest first), then the fetched ones not among them.
export function mergeUnread(fetched: Notification[], pushed: Notification[]): Notification[] {
  const ids = new Set(pushed.map((n) => n.id));
  return [...pushed, ...fetched.filter((n) => !ids.has(n.id))];
}

export function useLiveUnread(): Notification[] {
  return useSyncExternalStore(liveUnread.subscribe, liveUnread.snapshot, liveUnread.snapshot);
}
